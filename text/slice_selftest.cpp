// Built-in tests: not yet written.
#include "selftest/run_list.h"

namespace hexlink {

void test_slice_empty_true() {}
void test_slice_empty_false() {}
void test_slice_empty_if_start_greater_than_end() {}
void test_slice_equal() {}
void test_slice_equal_false() {}
void test_slice_equal_too_long() {}
void test_slice_equal_too_short() {}
void test_slice_equal_empty() {}
void test_slice_equal_with_empty() {}
void test_slice_equal_empty_with_empty() {}
void test_slice_equal_with_null() {}
void test_slice_starts_with_single_character() {}
void test_slice_starts_with_empty_string() {}
void test_slice_starts_with_multiple_characters() {}
void test_slice_starts_with_entire_string() {}
void test_slice_starts_with_fails() {}
void test_slice_starts_with_fails_2() {}
void test_write_slice() {}
void test_write_slice_buffered() {}
void test_slice_to_string() {}

}  // namespace hexlink
