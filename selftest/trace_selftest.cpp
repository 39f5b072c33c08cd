// Built-in tests: not yet written.
#include "selftest/run_list.h"

namespace hexlink {

void test_trace_single() {}
void test_trace_appends() {}
void test_trace_empty_line() {}
void test_trace_scan_first() {}
void test_trace_scan_skips_lines_until_found() {}
void test_trace_second_scan_starts_where_first_left_off() {}
void test_trace_scan_failure_leaves_read_index_untouched() {}
void test_next_line_matches_no_match_1() {}
void test_next_line_matches_no_match_2() {}
void test_next_line_matches_no_match_3() {}
void test_next_line_matches_match() {}
void test_skip_next_line_empty() {}
void test_skip_next_line_filled() {}
void test_trace_slsls() {}

}  // namespace hexlink
