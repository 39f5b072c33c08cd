// Built-in tests: not yet written.
#include "selftest/run_list.h"

namespace hexlink {

void test_compute_width() {}
void test_num_bytes_handles_empty_string() {}
void test_num_bytes_ignores_comments() {}
void test_num_bytes_ignores_labels() {}
void test_num_bytes_ignores_segment_headers() {}
void test_num_bytes_counts_words_by_default() {}
void test_num_bytes_ignores_trailing_comment() {}
void test_num_bytes_handles_imm32() {}

}  // namespace hexlink
