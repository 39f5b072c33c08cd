/*
 * Defines static blocks that hold a stream's header and its bytes together, and publishes them
 * through references typed as plain streams and buffered files. The stream blocks stand before the
 * file blocks built on them, because objects in one source file are initialized in order of
 * definition. The state is shared by the whole program, so a test that depends on a stream's
 * contents must refill or clear it first.
 */
#include "selftest/fixtures.h"

#include "platform/word.h"
#include "text/slice.h"

namespace hexlink {

namespace {
// A stream of N bytes whose first bytes and indices are given.
template <int32_t N>
stream_block<N> filled(int32_t write, int32_t read, const char* bytes) {
  stream_block<N> b;
  b.header.write = write;
  b.header.read = read;
  // Stops at the terminator or after N bytes: "AAAA\nAAA" fills all 8 bytes and its terminator is
  // not stored.
  for (int32_t i = 0; i < N && bytes[i] != '\0'; ++i) b.bytes[i] = static_cast<uint8_t>(bytes[i]);
  return b;
}

stream_block<16> input;
stream_block<8> tmp;
stream_block<1024> long_input;
stream_block<2048> output;
stream_block<256> error_output;
// With read at 1, the unread part is "BCD".
stream_block<8> source = filled<8>(4, 1, "ABCD");
stream_block<8> trace;
// The write index of 8 also counts the two bytes behind the newline, which form an unterminated
// second line.
stream_block<8> match = filled<8>(8, 0, "ABABA\n");
stream_block<8> empty;
stream_block<8> filled_with_a = filled<8>(8, 0, "AAAA\nAAA");

buffered_file_block<6> input_file{*input};
buffered_file_block<6> output_file{*output};
buffered_file_block<6> error_file{*error_output};
}  // namespace

stream& _test_input_stream = *input;
buffered_file& _test_input_buffered_file = *input_file;
stream& _test_tmp_stream = *tmp;
stream& _test_long_input_stream = *long_input;
stream& _test_output_stream = *output;
buffered_file& _test_output_buffered_file = *output_file;
stream& _test_error_stream = *error_output;
buffered_file& _test_error_buffered_file = *error_file;
stream& _test_source_stream = *source;
stream& _test_trace_stream = *trace;
stream& _test_match_stream = *match;
stream& _test_empty_stream = *empty;
stream& _test_filled_stream = *filled_with_a;
const kernel_string _test_empty_kernel_string = "";
const kernel_string _test_Abc_kernel_string = "Abc";
const string& _test_empty_string = ""_s;

stream& refill(stream& s, const string& text) {
  clear_stream(s);
  write(s, text);
  return s;
}

int32_t offset_from(const stream& s, const uint8_t* p) {
  return static_cast<int32_t>(address(p) - reinterpret_cast<uintptr_t>(&s));
}

int32_t first_data_word(const stream& s) {
  // The first byte is the lowest: "A", "b", newline, 0 gives 0x000a6241.
  return static_cast<int32_t>(load32(s.data()));
}

}  // namespace hexlink
