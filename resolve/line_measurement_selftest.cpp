/*
 * Checks the byte counts that line measurement gives, first for single words through
 * compute_width, then for whole lines through num_bytes. The line tests share one helper, which
 * refills the same stream for each line. They cover both what ends a count early and what adds to
 * it.
 */
#include "resolve/line_measurement.h"
#include "selftest/assertions.h"
#include "selftest/fixtures.h"
#include "selftest/run_list.h"

namespace hexlink {

void test_compute_width() {
  assert_equal(compute_width("0x2/imm8"_s), 1, "F - test-compute-width: 0x2/imm8"_s);
  assert_equal(compute_width("4/imm16"_s), 2, "F - test-compute-width: 4/imm16"_s);
  assert_equal(compute_width("4/imm32"_s), 4, "F - test-compute-width: 4/imm32"_s);
  assert_equal(compute_width("foo/disp8"_s), 1, "F - test-compute-width: foo/disp8"_s);
  assert_equal(compute_width("foo/disp16"_s), 2, "F - test-compute-width: foo/disp16"_s);
  assert_equal(compute_width("foo/disp32"_s), 4, "F - test-compute-width: foo/disp32"_s);
  assert_equal(compute_width("45"_s), 1, "F - test-compute-width: 45 (no metadata)"_s);
}

namespace {

// The line goes into _test_long_input_stream without a newline; one check.
void check_num_bytes(const string& line, int32_t expected, const string& message) {
  // num_bytes measures from the stream's first byte, so anything an earlier test left there would
  // be counted too.
  clear_stream(_test_long_input_stream);
  clear_stream(_test_output_stream);
  write(_test_long_input_stream, line);
  assert_equal(num_bytes(_test_long_input_stream), expected, message);
}

}  // namespace

void test_num_bytes_handles_empty_string() {
  check_num_bytes(""_s, 0, "F - test-num-bytes-handles-empty-string"_s);
}

void test_num_bytes_ignores_comments() {
  check_num_bytes("# abcd"_s, 0, "F - test-num-bytes-ignores-comments"_s);
}

void test_num_bytes_ignores_labels() {
  // The count ends at "ab:" itself, before the comment is reached.
  check_num_bytes("ab: # cd"_s, 0, "F - test-num-bytes-ignores-labels"_s);
}

void test_num_bytes_ignores_segment_headers() {
  // The words after "==" are the segment's name and start, not image bytes.
  check_num_bytes("== ab cd"_s, 0, "F - test-num-bytes-ignores-segment-headers"_s);
}

void test_num_bytes_counts_words_by_default() {
  check_num_bytes("ab cd ef"_s, 3, "F - test-num-bytes-counts-words-by-default"_s);
}

void test_num_bytes_ignores_trailing_comment() {
  check_num_bytes("ab cd # ef"_s, 2, "F - test-num-bytes-ignores-trailing-comment"_s);
}

void test_num_bytes_handles_imm32() {
  // 1 for ab, 4 for cd/imm32 and 1 for ef.
  check_num_bytes("ab cd/imm32 ef"_s, 6, "F - test-num-bytes-handles-imm32"_s);
}

}  // namespace hexlink
