// Built-in tests of moving bytes between targets and streams, and of buffered
// input and output, all in memory through the shared fixtures.
#include "io/buffered_file.h"
#include "selftest/assertions.h"
#include "selftest/fixtures.h"
#include "selftest/run_list.h"

namespace hexlink {

namespace {

// Empties the input fixture and the buffer of the buffered-file in front of it.
void clear_input() {
  clear_stream(_test_input_stream);
  clear_stream(_test_input_buffered_file.buffer);
}

}  // namespace

void test_read_single() {
  clear_stream(_test_input_stream);
  clear_stream(_test_tmp_stream);
  write(_test_input_stream, "Ab"_s);
  int32_t n = read(_test_input_stream, _test_tmp_stream);
  assert_equal(n, 2, "F - test-read-single: return value"_s);
  assert_stream_equal(_test_tmp_stream, "Ab"_s, "F - test-read-single"_s);
}

// The first read advanced the source, so the second moves only "D".
void test_read_is_stateful() {
  clear_stream(_test_input_stream);
  clear_stream(_test_tmp_stream);
  write(_test_input_stream, "C"_s);
  read(_test_input_stream, _test_tmp_stream);
  write(_test_input_stream, "D"_s);
  read(_test_input_stream, _test_tmp_stream);
  assert_stream_equal(_test_tmp_stream, "CD"_s, "F - test-read-is-stateful"_s);
}

void test_read_returns_0_on_end_of_file() {
  clear_stream(_test_input_stream);
  clear_stream(_test_tmp_stream);
  write(_test_input_stream, "Ab"_s);
  read(_test_input_stream, _test_tmp_stream);
  assert_equal(read(_test_input_stream, _test_tmp_stream), 0,
               "F - test-read-returns-0-on-end-of-file"_s);
}

void test_read_byte_buffered_single() {
  clear_input();
  write(_test_input_stream, "Ab"_s);
  assert_equal(static_cast<int32_t>(read_byte_buffered(_test_input_buffered_file)), 'A',
               "F - test-read-byte-buffered-single"_s);
}

void test_read_byte_buffered_multiple() {
  clear_input();
  write(_test_input_stream, "Ab"_s);
  read_byte_buffered(_test_input_buffered_file);
  assert_equal(static_cast<int32_t>(read_byte_buffered(_test_input_buffered_file)), 'b',
               "F - test-read-byte-buffered-multiple"_s);
}

void test_read_byte_buffered_end_of_file() {
  clear_input();
  assert_equal(static_cast<int32_t>(read_byte_buffered(_test_input_buffered_file)),
               static_cast<int32_t>(Eof), "F - test-read-byte-buffered-end-of-file"_s);
}

// A buffer whose `read` is past its `write` is used up: the next byte refills
// it from its start, six bytes at most, and "gh" stays in the source.
void test_read_byte_buffered_refills_buffer() {
  clear_input();
  write(_test_input_stream, "Abcdefgh"_s);
  _test_input_buffered_file.buffer.read = 6;
  assert_equal(static_cast<int32_t>(read_byte_buffered(_test_input_buffered_file)), 'A',
               "F - test-read-byte-buffered-refills-buffer"_s);
}

void test_write_stream_single() {
  clear_stream(_test_input_stream);
  clear_stream(_test_source_stream);
  write(_test_source_stream, "Ab"_s);
  write_stream(_test_input_stream, _test_source_stream);
  assert_stream_equal(_test_input_stream, "Ab"_s, "F - test-write-stream-single"_s);
}

// The first call advanced the source's `read`, so "C" is not written twice.
void test_write_stream_appends() {
  clear_stream(_test_input_stream);
  clear_stream(_test_source_stream);
  write(_test_source_stream, "C"_s);
  write_stream(_test_input_stream, _test_source_stream);
  write(_test_source_stream, "D"_s);
  write_stream(_test_input_stream, _test_source_stream);
  assert_stream_equal(_test_input_stream, "CD"_s, "F - test-write-stream-appends"_s);
}

void test_write_byte_buffered_single() {
  clear_input();
  write_byte_buffered(_test_input_buffered_file, 'A');
  flush(_test_input_buffered_file);
  assert_stream_equal(_test_input_stream, "A"_s, "F - test-write-byte-buffered-single"_s);
}

// The buffer is filled directly, so 'g' finds it full and flushes it first.
void test_write_byte_buffered_multiple_flushes() {
  clear_input();
  write(_test_input_buffered_file.buffer, "abcdef"_s);
  write_byte_buffered(_test_input_buffered_file, 'g');
  flush(_test_input_buffered_file);
  assert_stream_equal(_test_input_stream, "abcdefg"_s,
                      "F - test-write-byte-buffered-multiple-flushes"_s);
}

void test_write_buffered_single() {
  clear_input();
  write_buffered(_test_input_buffered_file, "Abc"_s);
  flush(_test_input_buffered_file);
  assert_stream_equal(_test_input_stream, "Abc"_s, "F - test-write-buffered-single"_s);
}

// Seven bytes through a six-byte buffer, no final flush: the seventh flushed
// the first six and waits alone in the buffer.
void test_write_buffered_with_intermediate_flush() {
  clear_input();
  write_buffered(_test_input_buffered_file, "Abcdefg"_s);
  assert_equal(_test_input_stream.write, 6,
               "F - test-write-buffered-with-intermediate-flush: flushed data"_s);
  assert_equal(_test_input_buffered_file.buffer.write, 1,
               "F - test-write-buffered-with-intermediate-flush: unflushed bytes"_s);
}

void test_write_stream_data() {
  clear_stream(_test_long_input_stream);
  clear_stream(_test_output_stream);
  clear_stream(_test_output_buffered_file.buffer);
  write(_test_long_input_stream, "abcd"_s);
  write_stream_data(_test_output_buffered_file, _test_long_input_stream);
  flush(_test_output_buffered_file);
  assert_stream_equal(_test_output_stream, "abcd"_s, "F - test-write-stream-data"_s);
}

}  // namespace hexlink
