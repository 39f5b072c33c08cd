// Built-in tests of the decimal numbers: one number written into the cleared
// input fixture, then compared with what the stream holds.
#include "io/decimal.h"
#include "selftest/assertions.h"
#include "selftest/fixtures.h"
#include "selftest/run_list.h"

namespace hexlink {

namespace {

// The clear comes first because write_int32_decimal appends at the stream's `write`: digits left
// by an earlier check would otherwise stand ahead of the expected text.
void check_decimal(int32_t n, const string& expected, const string& message) {
  clear_stream(_test_input_stream);
  write_int32_decimal(_test_input_stream, n);
  assert_stream_equal(_test_input_stream, expected, message);
}

}  // namespace

void test_write_int32_decimal() {
  check_decimal(9, "9"_s, "F - test-write-int32-decimal"_s);
}

void test_write_int32_decimal_zero() {
  // Zero still gives one digit, because the digit loop tests the magnitude only after storing.
  check_decimal(0, "0"_s, "F - test-write-int32-decimal-zero"_s);
}

void test_write_int32_decimal_multiple_digits() {
  // 10 stores '0' at the scratch's end, then '1' in front of it.
  check_decimal(10, "10"_s, "F - test-write-int32-decimal-multiple-digits"_s);
}

void test_write_int32_decimal_negative() {
  check_decimal(-9, "-9"_s, "F - test-write-int32-decimal-negative"_s);
}

void test_write_int32_decimal_negative_multiple_digits() {
  // The magnitude 10 is written first, and the sign is put before its digits last.
  check_decimal(-10, "-10"_s, "F - test-write-int32-decimal-negative-multiple-digits"_s);
}

void test_decimal_digit_below_0() {
  // '/' is the character just before '0'; the bool result converts to 0 for the comparison.
  assert_equal(is_decimal_digit('/'), 0, "F - test-decimal-digit-below-0"_s);
}

void test_decimal_digit_at_0_and_9() {
  assert_equal(is_decimal_digit('0'), 1, "F - test-decimal-digit-at-0"_s);
  assert_equal(is_decimal_digit('9'), 1, "F - test-decimal-digit-at-9"_s);
}

void test_decimal_digit_above_9() {
  // ':' directly follows '9', so this pins the upper bound.
  assert_equal(is_decimal_digit(':'), 0, "F - test-decimal-digit-above-9"_s);
}

}  // namespace hexlink
