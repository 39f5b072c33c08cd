// Built-in tests: not yet written.
#include "selftest/run_list.h"

namespace hexlink {

void test_next_token() {}
void test_next_token_Eof() {}
void test_next_token_from_slice() {}
void test_next_token_from_slice_Eof() {}
void test_next_token_from_slice_Eof_2() {}
void test_skip_chars_matching() {}
void test_skip_chars_matching_none() {}
void test_skip_chars_matching_whitespace() {}
void test_skip_chars_not_matching() {}
void test_skip_chars_not_matching_none() {}
void test_skip_chars_not_matching_all() {}
void test_skip_chars_not_matching_whitespace() {}
void test_skip_chars_matching_in_slice() {}
void test_skip_chars_matching_in_slice_none() {}
void test_skip_chars_matching_whitespace_in_slice() {}
void test_skip_chars_not_matching_in_slice() {}
void test_skip_chars_not_matching_in_slice_none() {}
void test_skip_chars_not_matching_in_slice_all() {}
void test_skip_chars_not_matching_whitespace_in_slice() {}

}  // namespace hexlink
