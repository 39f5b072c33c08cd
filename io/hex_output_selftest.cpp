// Built-in tests of the hex formatters, through the shared fixtures.
#include "io/hex_output.h"
#include "selftest/assertions.h"
#include "selftest/fixtures.h"
#include "selftest/run_list.h"

namespace hexlink {

namespace {

// Empties the output stream and the buffer in front of it.
void clear_output() {
  clear_stream(_test_output_stream);
  clear_stream(_test_output_buffered_file.buffer);
}

// emit_hex through the output fixture, flushed.
void emit_hex_to_output(uint32_t n, int32_t width) {
  clear_output();
  emit_hex(_test_output_buffered_file, n, width);
  flush(_test_output_buffered_file);
}

}  // namespace

void test_append_byte_hex() {
  clear_stream(_test_input_stream);
  append_byte_hex(_test_input_stream, 0xa);
  assert_stream_equal(_test_input_stream, "0a"_s, "F - test-append-byte-hex"_s);
}

void test_write_byte_hex_buffered() {
  clear_stream(_test_input_stream);
  clear_stream(_test_input_buffered_file.buffer);
  write_byte_hex_buffered(_test_input_buffered_file, 0xa);
  flush(_test_input_buffered_file);
  assert_stream_equal(_test_input_stream, "0a"_s, "F - test-write-byte-hex-buffered"_s);
}

void test_write_int32_hex() {
  clear_stream(_test_input_stream);
  write_int32_hex(_test_input_stream, 0x8899aa);
  assert_stream_equal(_test_input_stream, "0x008899aa"_s, "F - test-write-int32-hex"_s);
}

// Ten bytes through a six-byte buffer: the writing flushes once on the way.
void test_write_int32_hex_buffered() {
  clear_stream(_test_input_stream);
  clear_stream(_test_input_buffered_file.buffer);
  write_int32_hex_buffered(_test_input_buffered_file, 0x8899aa);
  flush(_test_input_buffered_file);
  assert_stream_equal(_test_input_stream, "0x008899aa"_s, "F - test-write-int32-hex-buffered"_s);
}

// The first data word: "a", "b", space, then the zero byte after them.
void test_emit_hex_single_byte() {
  emit_hex_to_output(0xab, 1);
  assert_equal(static_cast<int32_t>(load32(_test_output_stream.data())), 0x206261,
               "F - test-emit-hex-single-byte"_s);
}

void test_emit_hex_multiple_byte() {
  emit_hex_to_output(0x1234, 2);
  assert_stream_equal(_test_output_stream, "34 12 "_s, "F - test-emit-hex-multiple-byte/1"_s);
}

void test_emit_hex_zero_pad() {
  emit_hex_to_output(0xab, 2);
  assert_stream_equal(_test_output_stream, "ab 00 "_s, "F - test-emit-hex-zero-pad/1"_s);
}

void test_emit_hex_negative() {
  emit_hex_to_output(0xffffffff, 2);
  assert_stream_equal(_test_output_stream, "ff ff "_s, "F - test-emit-hex-negative/1"_s);
}

void test_emit_hex_array() {
  clear_output();
  emit_hex_array(_test_output_buffered_file, "\x01\x02\x03"_s);
  flush(_test_output_buffered_file);
  assert_next_stream_line_equal(_test_output_stream, "01 02 03 "_s, "F - test-emit-hex-array"_s);
}

}  // namespace hexlink
