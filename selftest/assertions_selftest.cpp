// Built-in tests: not yet written.
#include "selftest/run_list.h"

namespace hexlink {

void test_compare_null_kernel_string_with_empty_array() {}
void test_compare_null_kernel_string_with_non_empty_array() {}
void test_compare_kernel_string_with_equal_array() {}
void test_compare_kernel_string_with_equal_array_2() {}
void test_compare_kernel_string_with_equal_array_3() {}
void test_compare_kernel_string_with_shorter_array() {}
void test_compare_kernel_string_with_longer_array() {}
void test_compare_empty_with_empty_string() {}
void test_compare_empty_with_non_empty_string() {}
void test_compare_equal_strings() {}
void test_compare_inequal_strings_equal_sizes() {}
void test_assert_strings_equal() {}
void test_stream_data_equal() {}
void test_stream_data_equal_2() {}
void test_stream_data_equal_size_check() {}
void test_next_stream_line_equal_stops_at_newline() {}
void test_next_stream_line_equal_stops_at_newline_2() {}
void test_next_stream_line_equal_skips_newline() {}
void test_next_stream_line_equal_skips_newline_2() {}
void test_next_stream_line_equal_always_fails_after_Eof() {}

}  // namespace hexlink
