// Built-in tests of line-wise and whole-input reading. The source is
// _test_input_stream, read directly or through _test_input_buffered_file; the
// destination is the 8-byte _test_tmp_stream.
#include "io/lines.h"
#include "selftest/assertions.h"
#include "selftest/fixtures.h"
#include "selftest/run_list.h"

namespace hexlink {

namespace {
// Empties the source, the buffer in front of it and the destination, then
// puts `text` into the source.
void set_up(const string& text) {
  clear_stream(_test_input_stream);
  clear_stream(_test_input_buffered_file.buffer);
  clear_stream(_test_tmp_stream);
  write(_test_input_stream, text);
}
}  // namespace

void test_read_line_buffered() {
  set_up("ab\ncd"_s);
  read_line_buffered(_test_input_buffered_file, _test_tmp_stream);
  assert_next_stream_line_equal(_test_tmp_stream, "ab"_s, "F - test-read-line-buffered"_s);
}

void test_read_line_buffered_reads_final_line_until_Eof() {
  set_up("cd"_s);
  read_line_buffered(_test_input_buffered_file, _test_tmp_stream);
  assert_stream_equal(_test_tmp_stream, "cd"_s,
                      "F - test-read-line-buffered-reads-final-line-until-Eof"_s);
}

void test_read_line() {
  set_up("ab\ncd"_s);
  read_line(_test_input_stream, _test_tmp_stream);
  assert_next_stream_line_equal(_test_tmp_stream, "ab"_s, "F - test-read-line"_s);
}

void test_read_line_reads_final_line_until_Eof() {
  set_up("cd"_s);
  read_line(_test_input_stream, _test_tmp_stream);
  assert_stream_equal(_test_tmp_stream, "cd"_s, "F - test-read-line-reads-final-line-until-Eof"_s);
}

void test_slurp() {
  set_up("ab\ncd"_s);
  slurp(_test_input_buffered_file, _test_tmp_stream);
  assert_stream_equal(_test_tmp_stream, "ab\ncd"_s, "F - test-slurp"_s);
}

}  // namespace hexlink
