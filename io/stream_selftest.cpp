// Built-in tests of writing into streams, through the shared input fixture.
#include "io/stream.h"
#include "selftest/assertions.h"
#include "selftest/fixtures.h"
#include "selftest/run_list.h"

namespace hexlink {

// 'A', 'b', then the two zero bytes that clearing left.
void test_write_single() {
  clear_stream(_test_input_stream);
  write(_test_input_stream, "Ab"_s);
  assert_equal(first_data_word(_test_input_stream), 0x6241, "F - test-write-single"_s);
}

// The second write lands right after the first.
void test_write_appends() {
  clear_stream(_test_input_stream);
  write(_test_input_stream, "C"_s);
  write(_test_input_stream, "D"_s);
  assert_equal(first_data_word(_test_input_stream), 0x4443, "F - test-write-appends"_s);
}

void test_append_byte_single() {
  clear_stream(_test_input_stream);
  append_byte(_test_input_stream, 'A');
  assert_stream_equal(_test_input_stream, "A"_s, "F - test-append-byte-single"_s);
}

}  // namespace hexlink
