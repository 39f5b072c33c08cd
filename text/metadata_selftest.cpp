// Built-in tests: not yet written.
#include "selftest/run_list.h"

namespace hexlink {

void test_has_metadata_true() {}
void test_has_metadata_false() {}
void test_has_metadata_ignore_name() {}
void test_has_metadata_multiple_true() {}
void test_has_metadata_multiple_false() {}
void test_valid_name_digit_prefix() {}
void test_valid_name_negative_prefix() {}
void test_valid_name_0x_prefix() {}
void test_valid_name_starts_with_pre_digit() {}
void test_valid_name_starts_with_post_digit() {}
void test_valid_name_starts_with_digit() {}
void test_is_label() {}
void test_emit_number() {}
void test_emit_number_2() {}
void test_emit_number_with_metadata() {}
void test_emit_non_number() {}
void test_emit_non_number_with_metadata() {}
void test_emit_non_number_with_all_hex_digits() {}

}  // namespace hexlink
