// Built-in tests of slices.
#include <cstring>

#include "selftest/assertions.h"
#include "selftest/fixtures.h"
#include "selftest/run_list.h"
#include "text/slice.h"

namespace hexlink {

namespace {
// A slice over the characters of a C literal. Its bytes lie apart from those
// of any "..."_s string, so a comparison really reads both sides.
slice over(const char* text) {
  // The length comes from strlen, so the closing zero byte is not part of the slice.
  auto p = reinterpret_cast<const uint8_t*>(text);
  return {p, p + std::strlen(text)};
}
}  // namespace

// The addresses in this and the next two tests are made up; slice_empty compares them and never
// reads the bytes there.
void test_slice_empty_true() {
  slice s{at_address(0x34), at_address(0x34)};
  assert_equal(slice_empty(s), 1, "F - test-slice-empty-true"_s);
}

void test_slice_empty_false() {
  slice s{at_address(0x32), at_address(0x34)};
  assert_equal(slice_empty(s), 0, "F - test-slice-empty-false"_s);
}

// A reversed slice counts as empty because the comparison is >=; a plain test for equal addresses
// would miss it.
void test_slice_empty_if_start_greater_than_end() {
  slice s{at_address(0x34), at_address(0x32)};
  assert_equal(slice_empty(s), 1, "F - test-slice-empty-if-start-greater-than-end"_s);
}

void test_slice_equal() {
  assert_equal(slice_equal(over("Abc"), "Abc"_s), 1, "F - test-slice-equal"_s);
}

// Both sides have three bytes, so the length check passes and the bytes themselves must decide.
void test_slice_equal_false() {
  assert_equal(slice_equal(over("bcd"), "Abc"_s), 0, "F - test-slice-equal-false"_s);
}

// The first three bytes agree, but the lengths 4 and 3 differ, which settles it before any byte is
// compared.
void test_slice_equal_too_long() {
  assert_equal(slice_equal(over("Abcd"), "Abc"_s), 0, "F - test-slice-equal-too-long"_s);
}

void test_slice_equal_too_short() {
  assert_equal(slice_equal(over("A"), "Abc"_s), 0, "F - test-slice-equal-too-short"_s);
}

// The null slice has length 0 against 3, so the call returns before its null start could be read.
void test_slice_equal_empty() {
  assert_equal(slice_equal(slice{}, "Abc"_s), 0, "F - test-slice-equal-empty"_s);
}

void test_slice_equal_with_empty() {
  assert_equal(slice_equal(over("Ab"), _test_empty_string), 0, "F - test-slice-equal-with-empty"_s);
}

void test_slice_equal_empty_with_empty() {
  assert_equal(slice_equal(slice{}, _test_empty_string), 1,
               "F - test-slice-equal-empty-with-empty"_s);
}

// nullptr selects the pointer form of slice_equal, where the null string equals only a slice of
// length 0; this one has length 2.
void test_slice_equal_with_null() {
  assert_equal(slice_equal(over("Ab"), nullptr), 0, "F - test-slice-equal-with-null"_s);
}

void test_slice_starts_with_single_character() {
  assert_equal(slice_starts_with(over("Abc"), "A"_s), 1,
               "F - test-slice-starts-with-single-character"_s);
}

void test_slice_starts_with_empty_string() {
  assert_equal(slice_starts_with(over("Abc"), _test_empty_string), 1,
               "F - test-slice-starts-with-empty-string"_s);
}

void test_slice_starts_with_multiple_characters() {
  assert_equal(slice_starts_with(over("Abc"), "Ab"_s), 1,
               "F - test-slice-starts-with-multiple-characters"_s);
}

// Size equal to length is the boundary: only a string longer than the slice is refused before the
// comparison.
void test_slice_starts_with_entire_string() {
  assert_equal(slice_starts_with(over("Abc"), "Abc"_s), 1,
               "F - test-slice-starts-with-entire-string"_s);
}

// The strings part at the last byte, 'c' against 'd', so all three must be compared.
void test_slice_starts_with_fails() {
  assert_equal(slice_starts_with(over("Abc"), "Abd"_s), 0, "F - test-slice-starts-with-fails"_s);
}

void test_slice_starts_with_fails_2() {
  assert_equal(slice_starts_with(over("Abc"), "Ac"_s), 0, "F - test-slice-starts-with-fails-2"_s);
}

// write_slice appends at `write`, so the stream is cleared first; otherwise earlier bytes would
// stand before "Abc".
void test_write_slice() {
  clear_stream(_test_input_stream);
  write_slice(_test_input_stream, over("Abc"));
  assert_stream_equal(_test_input_stream, "Abc"_s, "F - test-write-slice"_s);
}

void test_write_slice_buffered() {
  clear_stream(_test_input_stream);
  // The buffer is shared between tests as well; bytes left in it would be flushed ahead of "Abc".
  clear_stream(_test_input_buffered_file.buffer);
  write_slice_buffered(_test_input_buffered_file, over("Abc"));
  // write_slice_buffered flushes only to make room, so the bytes may still sit in the buffer until
  // this call.
  flush(_test_input_buffered_file);
  assert_stream_equal(_test_input_stream, "Abc"_s, "F - test-write-slice-buffered"_s);
}

}  // namespace hexlink
