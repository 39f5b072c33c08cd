// The built-in tests of the test mode, and the list that runs them in order.
#pragma once

namespace hexlink {

// Runs every built-in test once, in the fixed order of the list.
void run_test_list();

// selftest/assertions_selftest.cpp
void test_compare_null_kernel_string_with_empty_array();
void test_compare_null_kernel_string_with_non_empty_array();
void test_compare_kernel_string_with_equal_array();
void test_compare_kernel_string_with_equal_array_2();
void test_compare_kernel_string_with_equal_array_3();
void test_compare_kernel_string_with_shorter_array();
void test_compare_kernel_string_with_longer_array();
void test_compare_empty_with_empty_string();
void test_compare_empty_with_non_empty_string();
void test_compare_equal_strings();
void test_compare_inequal_strings_equal_sizes();
void test_assert_strings_equal();
void test_stream_data_equal();
void test_stream_data_equal_2();
void test_stream_data_equal_size_check();
void test_next_stream_line_equal_stops_at_newline();
void test_next_stream_line_equal_stops_at_newline_2();
void test_next_stream_line_equal_skips_newline();
void test_next_stream_line_equal_skips_newline_2();
void test_next_stream_line_equal_always_fails_after_Eof();

// selftest/trace_selftest.cpp
void test_trace_single();
void test_trace_appends();
void test_trace_empty_line();
void test_trace_scan_first();
void test_trace_scan_skips_lines_until_found();
void test_trace_second_scan_starts_where_first_left_off();
void test_trace_scan_failure_leaves_read_index_untouched();
void test_next_line_matches_no_match_1();
void test_next_line_matches_no_match_2();
void test_next_line_matches_no_match_3();
void test_next_line_matches_match();
void test_skip_next_line_empty();
void test_skip_next_line_filled();
void test_trace_slsls();

// io/stream_selftest.cpp
void test_write_single();
void test_write_appends();
void test_append_byte_single();

// io/exit_descriptor_selftest.cpp
void test_stop_skips_returns_on_exit();

// io/buffered_file_selftest.cpp
void test_read_single();
void test_read_is_stateful();
void test_read_returns_0_on_end_of_file();
void test_read_byte_buffered_single();
void test_read_byte_buffered_multiple();
void test_read_byte_buffered_end_of_file();
void test_read_byte_buffered_refills_buffer();
void test_write_stream_single();
void test_write_stream_appends();
void test_write_byte_buffered_single();
void test_write_byte_buffered_multiple_flushes();
void test_write_buffered_single();
void test_write_buffered_with_intermediate_flush();
void test_write_stream_data();

// io/hex_output_selftest.cpp
void test_append_byte_hex();
void test_write_byte_hex_buffered();
void test_write_int32_hex();
void test_write_int32_hex_buffered();
void test_emit_hex_single_byte();
void test_emit_hex_multiple_byte();
void test_emit_hex_zero_pad();
void test_emit_hex_negative();
void test_emit_hex_array();

// text/hex_parsing_selftest.cpp
void test_hex_int();
void test_hex_int_handles_letters();
void test_hex_int_with_trailing_char();
void test_hex_int_with_leading_char();
void test_hex_int_empty();
void test_hex_int_handles_0x_prefix();
void test_hex_int_handles_negative();
void test_hex_int_handles_negative_0x_prefix();
void test_parse_hex_int_from_slice_single_digit();
void test_parse_hex_int_from_slice_multi_digit();
void test_parse_hex_int_from_slice_0x_prefix();
void test_parse_hex_int_from_slice_zero();
void test_parse_hex_int_from_slice_0_prefix();
void test_parse_hex_int_from_slice_negative();
void test_hex_below_0();
void test_hex_at_0_and_9();
void test_hex_above_9_to_a();
void test_hex_at_a_and_f();
void test_hex_above_f();

// memory/arena_selftest.cpp
void test_allocate_raw_success();
void test_lookup_success();
void test_lookup_null_returns_null();
void test_allocate_array();
void test_copy_array();
void test_zero_out();
void test_new_stream();
void test_slice_to_string();
// Not in the run list: it ends the process with "lookup failed\n".
void test_lookup_failure();

// io/lines_selftest.cpp
void test_read_line_buffered();
void test_read_line_buffered_reads_final_line_until_Eof();
void test_read_line();
void test_read_line_reads_final_line_until_Eof();
void test_slurp();

// text/slice_selftest.cpp
void test_slice_empty_true();
void test_slice_empty_false();
void test_slice_empty_if_start_greater_than_end();
void test_slice_equal();
void test_slice_equal_false();
void test_slice_equal_too_long();
void test_slice_equal_too_short();
void test_slice_equal_empty();
void test_slice_equal_with_empty();
void test_slice_equal_empty_with_empty();
void test_slice_equal_with_null();
void test_slice_starts_with_single_character();
void test_slice_starts_with_empty_string();
void test_slice_starts_with_multiple_characters();
void test_slice_starts_with_entire_string();
void test_slice_starts_with_fails();
void test_slice_starts_with_fails_2();
void test_write_slice();
void test_write_slice_buffered();

// text/scanners_selftest.cpp
void test_next_token();
void test_next_token_Eof();
void test_next_token_from_slice();
void test_next_token_from_slice_Eof();
void test_next_token_from_slice_Eof_2();
void test_skip_chars_matching();
void test_skip_chars_matching_none();
void test_skip_chars_matching_whitespace();
void test_skip_chars_not_matching();
void test_skip_chars_not_matching_none();
void test_skip_chars_not_matching_all();
void test_skip_chars_not_matching_whitespace();
void test_skip_chars_matching_in_slice();
void test_skip_chars_matching_in_slice_none();
void test_skip_chars_matching_whitespace_in_slice();
void test_skip_chars_not_matching_in_slice();
void test_skip_chars_not_matching_in_slice_none();
void test_skip_chars_not_matching_in_slice_all();
void test_skip_chars_not_matching_whitespace_in_slice();

// text/words_selftest.cpp
void test_skip_string();
void test_skip_string_ignores_spaces();
void test_skip_string_ignores_escapes();
void test_skip_string_works_from_mid_stream();
void test_skip_string_in_slice();
void test_skip_string_in_slice_ignores_spaces();
void test_skip_string_in_slice_ignores_escapes();
void test_skip_string_in_slice_stops_at_end();
void test_skip_until_close_paren();
void test_skip_until_close_paren_ignores_spaces();
void test_skip_until_close_paren_works_from_mid_stream();
void test_skip_until_close_paren_in_slice();
void test_skip_until_close_paren_in_slice_ignores_spaces();
void test_skip_until_close_paren_in_slice_stops_at_end();
void test_next_word();
void test_next_word_returns_whole_comment();
void test_next_word_returns_empty_string_on_eof();
void test_next_word_returns_empty_string_on_newline();
void test_next_word_or_string();
void test_next_word_or_string_returns_whole_comment();
void test_next_word_or_string_returns_empty_string_on_eof();
void test_next_word_or_string_returns_string_literal();
void test_next_word_or_string_returns_string_with_escapes();

// io/decimal_selftest.cpp
void test_write_int32_decimal();
void test_write_int32_decimal_zero();
void test_write_int32_decimal_multiple_digits();
void test_write_int32_decimal_negative();
void test_write_int32_decimal_negative_multiple_digits();
void test_decimal_digit_below_0();
void test_decimal_digit_at_0_and_9();
void test_decimal_digit_above_9();

// text/metadata_selftest.cpp
void test_has_metadata_true();
void test_has_metadata_false();
void test_has_metadata_ignore_name();
void test_has_metadata_multiple_true();
void test_has_metadata_multiple_false();
void test_valid_name_digit_prefix();
void test_valid_name_negative_prefix();
void test_valid_name_0x_prefix();
void test_valid_name_starts_with_pre_digit();
void test_valid_name_starts_with_post_digit();
void test_valid_name_starts_with_digit();
void test_is_label();
void test_emit_number();
void test_emit_number_2();
void test_emit_number_with_metadata();
void test_emit_non_number();
void test_emit_non_number_with_metadata();
void test_emit_non_number_with_all_hex_digits();

// memory/table_selftest.cpp
void test_get();
void test_get_slice();
void test_get_or_insert();
void test_get_or_insert_handle();
void test_get_or_insert_slice();
void test_get_or_stop();
void test_get_slice_or_stop();
void test_maybe_get();
void test_maybe_get_slice();

// resolve/line_measurement_selftest.cpp
void test_compute_width();
void test_num_bytes_handles_empty_string();
void test_num_bytes_ignores_comments();
void test_num_bytes_ignores_labels();
void test_num_bytes_ignores_segment_headers();
void test_num_bytes_counts_words_by_default();
void test_num_bytes_ignores_trailing_comment();
void test_num_bytes_handles_imm32();

// resolve/emit_output_selftest.cpp
void test_emit_output_non_far_control_flow();
void test_emit_output_with_padding();
void test_emit_output_code_label();
void test_emit_output_code_label_absolute();

}  // namespace hexlink
