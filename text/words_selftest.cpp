// Built-in tests: not yet written.
#include "selftest/run_list.h"

namespace hexlink {

void test_skip_string() {}
void test_skip_string_ignores_spaces() {}
void test_skip_string_ignores_escapes() {}
void test_skip_string_works_from_mid_stream() {}
void test_skip_string_in_slice() {}
void test_skip_string_in_slice_ignores_spaces() {}
void test_skip_string_in_slice_ignores_escapes() {}
void test_skip_string_in_slice_stops_at_end() {}
void test_skip_until_close_paren() {}
void test_skip_until_close_paren_ignores_spaces() {}
void test_skip_until_close_paren_works_from_mid_stream() {}
void test_skip_until_close_paren_in_slice() {}
void test_skip_until_close_paren_in_slice_ignores_spaces() {}
void test_skip_until_close_paren_in_slice_stops_at_end() {}
void test_next_word() {}
void test_next_word_returns_whole_comment() {}
void test_next_word_returns_empty_string_on_eof() {}
void test_next_word_returns_empty_string_on_newline() {}
void test_next_word_or_string() {}
void test_next_word_or_string_returns_whole_comment() {}
void test_next_word_or_string_returns_empty_string_on_eof() {}
void test_next_word_or_string_returns_string_literal() {}
void test_next_word_or_string_returns_string_with_escapes() {}

}  // namespace hexlink
