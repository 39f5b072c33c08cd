// Built-in tests: not yet written.
#include "selftest/run_list.h"

namespace hexlink {

// The bodies from here down are empty: a call makes no assertion and leaves the shared fixtures as
// it found them, so these names passing through a run shows nothing about how hex text is parsed.
void test_hex_int() {}
void test_hex_int_handles_letters() {}
void test_hex_int_with_trailing_char() {}
void test_hex_int_with_leading_char() {}
void test_hex_int_empty() {}
void test_hex_int_handles_0x_prefix() {}
void test_hex_int_handles_negative() {}
void test_hex_int_handles_negative_0x_prefix() {}
void test_parse_hex_int_from_slice_single_digit() {}
void test_parse_hex_int_from_slice_multi_digit() {}
void test_parse_hex_int_from_slice_0x_prefix() {}
void test_parse_hex_int_from_slice_zero() {}
void test_parse_hex_int_from_slice_0_prefix() {}
void test_parse_hex_int_from_slice_negative() {}
void test_hex_below_0() {}
void test_hex_at_0_and_9() {}
void test_hex_above_9_to_a() {}
void test_hex_at_a_and_f() {}
void test_hex_above_f() {}

}  // namespace hexlink
