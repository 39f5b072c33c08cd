// Built-in tests: not yet written.
#include "selftest/run_list.h"

namespace hexlink {

void test_write_int32_decimal() {}
void test_write_int32_decimal_zero() {}
void test_write_int32_decimal_multiple_digits() {}
void test_write_int32_decimal_negative() {}
void test_write_int32_decimal_negative_multiple_digits() {}
void test_decimal_digit_below_0() {}
void test_decimal_digit_at_0_and_9() {}
void test_decimal_digit_above_9() {}

}  // namespace hexlink
