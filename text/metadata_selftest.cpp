// Built-in tests of word metadata, names, label definitions and emit.
#include "selftest/assertions.h"
#include "selftest/fixtures.h"
#include "selftest/run_list.h"
#include "text/metadata.h"

namespace hexlink {

namespace {

// emit of the word through the output fixture, both cleared first and the
// buffered-file flushed after.
void emit_to_output(const string& word, int32_t width) {
  clear_stream(_test_output_stream);
  clear_stream(_test_output_buffered_file.buffer);
  emit(_test_output_buffered_file, slice_of(word), width);
  flush(_test_output_buffered_file);
}

}  // namespace

void test_has_metadata_true() {
  assert_equal(has_metadata(slice_of("ab/imm32"_s), "imm32"_s), 1, "F - test-has-metadata-true"_s);
}

void test_has_metadata_false() {
  assert_equal(has_metadata(slice_of("ab/c"_s), "d"_s), 0, "F - test-has-metadata-false"_s);
}

// The datum is never taken for metadata.
void test_has_metadata_ignore_name() {
  assert_equal(has_metadata(slice_of("a/b"_s), "a"_s), 0, "F - test-has-metadata-ignore-name"_s);
}

void test_has_metadata_multiple_true() {
  assert_equal(has_metadata(slice_of("a/b/c"_s), "c"_s), 1,
               "F - test-has-metadata-multiple-true"_s);
}

void test_has_metadata_multiple_false() {
  assert_equal(has_metadata(slice_of("a/b/c"_s), "d"_s), 0,
               "F - test-has-metadata-multiple-false"_s);
}

void test_valid_name_digit_prefix() {
  assert_equal(is_valid_name(slice_of("34"_s)), 0, "F - test-valid-name-digit-prefix"_s);
}

void test_valid_name_negative_prefix() {
  assert_equal(is_valid_name(slice_of("-0x34"_s)), 0, "F - test-valid-name-negative-prefix"_s);
}

void test_valid_name_0x_prefix() {
  assert_equal(is_valid_name(slice_of("0x34"_s)), 0, "F - test-valid-name-0x-prefix"_s);
}

// '/' is the byte just below '0'.
void test_valid_name_starts_with_pre_digit() {
  assert_equal(is_valid_name(slice_of("/03"_s)), 1, "F - test-valid-name-starts-with-pre-digit"_s);
}

void test_valid_name_starts_with_post_digit() {
  assert_equal(is_valid_name(slice_of("q34"_s)), 1, "F - test-valid-name-starts-with-post-digit"_s);
}

void test_valid_name_starts_with_digit() {
  assert_equal(is_valid_name(slice_of("0x34"_s)), 0, "F - test-valid-name-starts-with-digit"_s);
}

void test_is_label() {
  assert_equal(is_label(slice_of("AAA:"_s)), 1, "F - test-label?:true"_s);
  assert_equal(is_label(slice_of("AAA"_s)), 0, "F - test-label?:false"_s);
}

void test_emit_number() {
  emit_to_output("30"_s, 1);
  assert_stream_equal(_test_output_stream, "30 "_s, "F - test-emit-number/1"_s);
}

void test_emit_number_2() {
  emit_to_output("-2"_s, 2);
  assert_stream_equal(_test_output_stream, "fe ff "_s, "F - test-emit-number/1"_s);
}

// The metadata of a number are dropped.
void test_emit_number_with_metadata() {
  emit_to_output("-2/foo"_s, 2);
  assert_stream_equal(_test_output_stream, "fe ff "_s, "F - test-emit-number-with-metadata"_s);
}

void test_emit_non_number() {
  emit_to_output("xyz"_s, 2);
  assert_stream_equal(_test_output_stream, "xyz "_s, "F - test-emit-non-number"_s);
}

// A name is written whole, its trailing '/' included.
void test_emit_non_number_with_metadata() {
  emit_to_output("xyz/"_s, 2);
  assert_stream_equal(_test_output_stream, "xyz/ "_s, "F - test-emit-non-number-with-metadata"_s);
}

// Four hex digits that start with a letter still make a name.
void test_emit_non_number_with_all_hex_digits() {
  emit_to_output("abcd/xyz"_s, 2);
  assert_stream_equal(_test_output_stream, "abcd/xyz "_s,
                      "F - test-emit-non-number-with-all-hex-digits"_s);
}

}  // namespace hexlink
