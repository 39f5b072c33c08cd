// Built-in tests of the hex parser and its character classes, over slices of
// literal strings.
#include "selftest/assertions.h"
#include "selftest/run_list.h"
#include "text/hex_parsing.h"

namespace hexlink {

void test_hex_int() {
  assert_equal(is_hex_int(slice_of("34"_s)), 1, "F - test-hex-int"_s);
}

// Only lowercase letters count as digits: "34A" would give false.
void test_hex_int_handles_letters() {
  assert_equal(is_hex_int(slice_of("34a"_s)), 1, "F - test-hex-int-handles-letters"_s);
}

// "34" passes the digit loop, which then fails at 'q': one bad byte anywhere rejects the whole
// slice.
void test_hex_int_with_trailing_char() {
  assert_equal(is_hex_int(slice_of("34q"_s)), 0, "F - test-hex-int-with-trailing-char"_s);
}

void test_hex_int_with_leading_char() {
  assert_equal(is_hex_int(slice_of("q34"_s)), 0, "F - test-hex-int-with-leading-char"_s);
}

// Both addresses 0: nothing is read.
void test_hex_int_empty() {
  assert_equal(is_hex_int(slice{}), 0, "F - test-hex-int-empty"_s);
}

// The "0" and the 'x' are stepped over before the digit loop, which would reject 'x'.
void test_hex_int_handles_0x_prefix() {
  assert_equal(is_hex_int(slice_of("0x3a"_s)), 1, "F - test-hex-int-handles-0x-prefix"_s);
}

void test_hex_int_handles_negative() {
  assert_equal(is_hex_int(slice_of("-34a"_s)), 1, "F - test-hex-int-handles-negative"_s);
}

// The sign is looked for before the prefix, so "0x-3a" would fail at its '-'.
void test_hex_int_handles_negative_0x_prefix() {
  assert_equal(is_hex_int(slice_of("-0x3a"_s)), 1, "F - test-hex-int-handles-negative-0x-prefix"_s);
}

// Letters count on from 10: 'a' - 'a' + 10 is 0xa.
void test_parse_hex_int_from_slice_single_digit() {
  assert_equal(parse_hex_int_from_slice(slice_of("a"_s)), 0xa,
               "F - test-parse-hex-int-from-slice-single-digit"_s);
}

// Each digit shifts the value by four bits: 3, then 0x34, then 0x34a.
void test_parse_hex_int_from_slice_multi_digit() {
  assert_equal(parse_hex_int_from_slice(slice_of("34a"_s)), 0x34a,
               "F - test-parse-hex-int-from-slice-multi-digit"_s);
}

// The 'x' has to be skipped, since from_hex_char ends the process on it.
void test_parse_hex_int_from_slice_0x_prefix() {
  assert_equal(parse_hex_int_from_slice(slice_of("0x34"_s)), 0x34,
               "F - test-parse-hex-int-from-slice-0x-prefix"_s);
}

// With nothing after the "0", the parse returns before its digit loop.
void test_parse_hex_int_from_slice_zero() {
  assert_equal(parse_hex_int_from_slice(slice_of("0"_s)), 0,
               "F - test-parse-hex-int-from-slice-zero"_s);
}

// A "0" without an "x" after it is skipped.
void test_parse_hex_int_from_slice_0_prefix() {
  assert_equal(parse_hex_int_from_slice(slice_of("03"_s)), 3,
               "F - test-parse-hex-int-from-slice-0-prefix"_s);
}

// The 3 is accumulated unsigned and negated last: 0 - 3 wraps to 0xfffffffd, which is -3 as
// int32_t.
void test_parse_hex_int_from_slice_negative() {
  assert_equal(parse_hex_int_from_slice(slice_of("-03"_s)), -3,
               "F - test-parse-hex-int-from-slice-negative"_s);
}

// '/' is the byte just below '0'.
void test_hex_below_0() {
  assert_equal(is_hex_digit('/'), 0, "F - test-hex-below-0"_s);
}

// Both ends of the decimal range are included.
void test_hex_at_0_and_9() {
  assert_equal(is_hex_digit('0'), 1, "F - test-hex-at-0"_s);
  assert_equal(is_hex_digit('9'), 1, "F - test-hex-at-9"_s);
}

// ':' is the byte just above '9'.
void test_hex_above_9_to_a() {
  assert_equal(is_hex_digit(':'), 0, "F - test-hex-above-9-to-a"_s);
}

// The letter range includes both its ends too.
void test_hex_at_a_and_f() {
  assert_equal(is_hex_digit('a'), 1, "F - test-hex-at-a"_s);
  assert_equal(is_hex_digit('f'), 1, "F - test-hex-at-f"_s);
}

// 'g' is the byte just above 'f'.
void test_hex_above_f() {
  assert_equal(is_hex_digit('g'), 0, "F - test-hex-above-f"_s);
}

}  // namespace hexlink
