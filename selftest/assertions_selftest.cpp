// Built-in tests of the comparisons that the assertions and start-up rest on.
#include "selftest/assertions.h"
#include "selftest/fixtures.h"
#include "selftest/run_list.h"

namespace hexlink {

namespace {

// The input fixture, cleared and then written with `text`.
stream& input_holding(const string& text) {
  // The stream is shared by many tests, so it is refilled for each comparison; returning it lets
  // the call stand inside the assertion.
  return refill(_test_input_stream, text);
}

}  // namespace

void test_compare_null_kernel_string_with_empty_array() {
  assert_equal(kernel_string_matches(_test_empty_kernel_string, _test_empty_string), 1,
               "F - test-compare-null-kernel-string-with-empty-array"_s);
}

void test_compare_null_kernel_string_with_non_empty_array() {
  assert_equal(kernel_string_matches(_test_empty_kernel_string, "Abc"_s), 0,
               "F - test-compare-null-kernel-string-with-non-empty-array"_s);
}

void test_compare_kernel_string_with_equal_array() {
  assert_equal(kernel_string_matches(_test_Abc_kernel_string, "Abc"_s), 1,
               "F - test-compare-kernel-string-with-equal-array"_s);
}

// Same length, one byte different.
void test_compare_kernel_string_with_equal_array_2() {
  // Only the middle byte differs, so a comparison of the lengths or of the end bytes alone would
  // wrongly succeed.
  assert_equal(kernel_string_matches(_test_Abc_kernel_string, "Adc"_s), 0,
               "F - test-compare-kernel-string-with-equal-array"_s);
}

void test_compare_kernel_string_with_equal_array_3() {
  assert_equal(kernel_string_matches(_test_Abc_kernel_string, _test_empty_string), 0,
               "F - test-compare-kernel-string-with-equal-array"_s);
}

void test_compare_kernel_string_with_shorter_array() {
  // The array ends while the kernel string still has "c" left. A comparison bounded by the array's
  // size alone would accept this prefix.
  assert_equal(kernel_string_matches(_test_Abc_kernel_string, "Ab"_s), 0,
               "F - test-compare-kernel-string-with-shorter-array"_s);
}

void test_compare_kernel_string_with_longer_array() {
  // The reverse case: the kernel string ends at index 3, where the array still holds "d".
  assert_equal(kernel_string_matches(_test_Abc_kernel_string, "Abcd"_s), 0,
               "F - test-compare-kernel-string-with-longer-array"_s);
}

void test_compare_empty_with_empty_string() {
  assert_equal(strings_equal(_test_empty_string, ""_s), 1,
               "F - test-compare-empty-with-empty-string"_s);
}

void test_compare_empty_with_non_empty_string() {
  assert_equal(strings_equal(_test_empty_string, "Abc"_s), 0,
               "F - test-compare-empty-with-non-empty-string"_s);
}

void test_compare_equal_strings() {
  assert_equal(strings_equal("Abc"_s, "Abc"_s), 1, "F - test-compare-equal-strings"_s);
}

void test_compare_inequal_strings_equal_sizes() {
  // Both sizes are 3, so the answer has to come from the bytes.
  assert_equal(strings_equal("Abc"_s, "Adc"_s), 0,
               "F - test-compare-inequal-strings-equal-sizes"_s);
}

void test_assert_strings_equal() {
  // Covers the passing path only, since a failing assertion would itself raise Failure_count and
  // fail the run.
  assert_strings_equal("Abc"_s, "Abc"_s, "F - test-assert-strings-equal"_s);
}

void test_stream_data_equal() {
  // The stream has room for 16 bytes but its write is 3; the comparison goes by write, so the
  // unused room does not count.
  assert_equal(stream_data_equal(input_holding("Abc"_s), "Abc"_s), 1,
               "F - test-stream-data-equal"_s);
}

void test_stream_data_equal_2() {
  // The difference is in the last byte, so the comparison has to reach index 2.
  assert_equal(stream_data_equal(input_holding("Abc"_s), "Abd"_s), 0,
               "F - test-stream-data-equal-2"_s);
}

// A string that begins with the stream's bytes but is longer.
void test_stream_data_equal_size_check() {
  // Here write is 3 and the string's size 4, so the result is false before a byte is compared.
  assert_equal(stream_data_equal(input_holding("Abc"_s), "Abcd"_s), 0,
               "F - test-stream-data-equal-size-check"_s);
}

void test_next_stream_line_equal_stops_at_newline() {
  // Three bytes match, then the newline at index 3 ends the loop with the whole string used up.
  assert_equal(next_stream_line_equal(input_holding("Abc\ndef"_s), "Abc"_s), 1,
               "F - test-next-stream-line-equal-stops-at-newline"_s);
}

// The next line is "Abc", so the one after it does not match.
void test_next_stream_line_equal_stops_at_newline_2() {
  // Fails at the first byte, "A" against "d"; the comparison does not search ahead for a matching
  // line.
  assert_equal(next_stream_line_equal(input_holding("Abc\ndef"_s), "def"_s), 0,
               "F - test-next-stream-line-equal-stops-at-newline-2"_s);
}

// The first comparison consumes "Abc" and its newline.
void test_next_stream_line_equal_skips_newline() {
  stream& s = input_holding("Abc\ndef\n"_s);
  // Moves read from 0 to 4, the index of "d". The result can be ignored: had this comparison
  // failed, read would still be at "Abc" and the assertion below would fail.
  next_stream_line_equal(s, "Abc"_s);
  assert_equal(next_stream_line_equal(s, "def"_s), 1,
               "F - test-next-stream-line-equal-skips-newline"_s);
}

// The same, with a last line that has no newline.
void test_next_stream_line_equal_skips_newline_2() {
  stream& s = input_holding("Abc\ndef"_s);
  next_stream_line_equal(s, "Abc"_s);
  // The loop now stops because i reaches write, 7, and not at a newline; the line still counts as
  // complete.
  assert_equal(next_stream_line_equal(s, "def"_s), 1,
               "F - test-next-stream-line-equal-skips-newline"_s);
}

// An empty stream has an empty next line, again and again.
void test_next_stream_line_equal_always_fails_after_Eof() {
  clear_stream(_test_input_stream);
  // With nothing written the loop does not run and no expected byte is left over, so the
  // comparison succeeds and still moves read one past write.
  assert_next_stream_line_equal(_test_input_stream, ""_s,
                                "F - test-next-stream-line-equal-always-fails-after-Eof"_s);
  // Starts with read already beyond write. The loop condition compares with "less than", so this
  // is again an empty line and no byte is read.
  assert_next_stream_line_equal(_test_input_stream, ""_s,
                                "F - test-next-stream-line-equal-always-fails-after-Eof/2"_s);
}

}  // namespace hexlink
