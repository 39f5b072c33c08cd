// Built-in tests of the character scanners and token readers. The stream
// forms run over _test_input_stream; offsets of addresses in it count from
// the stream's own address, so data byte k lies at offset 12 + k.
#include <cstring>

#include "selftest/assertions.h"
#include "selftest/fixtures.h"
#include "selftest/run_list.h"
#include "text/scanners.h"

namespace hexlink {

namespace {
// Clears _test_input_stream and fills it with `text`.
stream& input(const string& text) {
  return refill(_test_input_stream, text);
}

// The range over the characters of a C literal.
struct range {
  // Half-open: `end` is one past the last character, so the literal's closing zero byte is outside
  // the range.
  const uint8_t* start;
  const uint8_t* end;
};
range over(const char* text) {
  auto p = reinterpret_cast<const uint8_t*>(text);
  return {p, p + std::strlen(text)};
}

// How far p lies before the range's end.
int32_t before_end(const uint8_t* p, const range& r) {
  // Counting back from the end keeps the expected numbers free of the literal's address: 0 means
  // the scan ran to the end, the full length that it did not move.
  return static_cast<int32_t>(r.end - p);
}
}  // namespace

// The word covers data bytes 2 to 4, so its start is 12 + 2 = 0xe and its end 12 + 4 = 0x10.
void test_next_token() {
  stream& s = input("  ab"_s);
  slice t{};
  next_token(s, ' ', t);
  assert_equal(offset_from(s, t.start), 0xe, "F - test-next-token: start"_s);
  assert_equal(offset_from(s, t.end), 0x10, "F - test-next-token: end"_s);
}

// Only the difference of the two offsets is checked, so the test leaves open where an empty token
// lies.
void test_next_token_Eof() {
  stream& s = input(""_s);
  slice t{};
  next_token(s, ' ', t);
  assert_equal(offset_from(s, t.end) - offset_from(s, t.start), 0, "F - test-next-token-Eof"_s);
}

// Offsets count from the first character here, with no 12 bytes of stream header: the same token
// is 2 to 4.
void test_next_token_from_slice() {
  range r = over("  ab");
  slice t{};
  next_token_from_slice(r.start, r.end, ' ', t);
  assert_equal(static_cast<int32_t>(t.start - r.start), 2,
               "F - test-next-token-from-slice: start"_s);
  assert_equal(static_cast<int32_t>(t.end - r.start), 4, "F - test-next-token-from-slice: end"_s);
}

// A null range has start equal to end, so the reader must give an empty token without reading a
// byte.
void test_next_token_from_slice_Eof() {
  slice t{};
  next_token_from_slice(nullptr, nullptr, ' ', t);
  assert_equal(static_cast<int32_t>(slice_length(t)), 0, "F - test-next-token-from-slice-Eof"_s);
}

// Here the range has bytes, but all are delimiters: skipping them uses up the range and leaves
// nothing for a token.
void test_next_token_from_slice_Eof_2() {
  range r = over("    ");
  slice t{};
  next_token_from_slice(r.start, r.end, ' ', t);
  assert_equal(static_cast<int32_t>(slice_length(t)), 0, "F - test-next-token-from-slice-Eof"_s);
}

void test_skip_chars_matching() {
  stream& s = input("  ab"_s);
  skip_chars_matching(s, ' ');
  assert_equal(s.read, 2, "F - test-skip-chars-matching"_s);
}

// The first byte already differs from the delimiter, so `read` must stay where it was.
void test_skip_chars_matching_none() {
  stream& s = input("ab"_s);
  skip_chars_matching(s, ' ');
  assert_equal(s.read, 0, "F - test-skip-chars-matching-none"_s);
}

// The newline counts as whitespace like the space, so both are passed and `read` stops on 'a'.
void test_skip_chars_matching_whitespace() {
  stream& s = input(" \nab"_s);
  skip_chars_matching_whitespace(s);
  assert_equal(s.read, 2, "F - test-skip-chars-matching-whitespace"_s);
}

// `read` stops on the delimiter at index 2 and does not consume it.
void test_skip_chars_not_matching() {
  stream& s = input("ab "_s);
  skip_chars_not_matching(s, ' ');
  assert_equal(s.read, 2, "F - test-skip-chars-not-matching"_s);
}

void test_skip_chars_not_matching_none() {
  stream& s = input(" ab"_s);
  skip_chars_not_matching(s, ' ');
  assert_equal(s.read, 0, "F - test-skip-chars-not-matching-none"_s);
}

// With no delimiter in the data the scan must stop at `write`, which is 2, and not run into the
// bytes behind it.
void test_skip_chars_not_matching_all() {
  stream& s = input("ab"_s);
  skip_chars_not_matching(s, ' ');
  assert_equal(s.read, 2, "F - test-skip-chars-not-matching-all"_s);
}

void test_skip_chars_not_matching_whitespace() {
  stream& s = input("ab\n"_s);
  skip_chars_not_matching_whitespace(s);
  assert_equal(s.read, 2, "F - test-skip-chars-not-matching-whitespace"_s);
}

// Two of the four bytes are skipped, so 4 - 2 = 2 remain.
void test_skip_chars_matching_in_slice() {
  range r = over("  ab");
  assert_equal(before_end(skip_chars_matching_in_slice(r.start, r.end, ' '), r), 2,
               "F - test-skip-chars-matching-in-slice"_s);
}

// The 2 here is the whole range: nothing was skipped.
void test_skip_chars_matching_in_slice_none() {
  range r = over("ab");
  assert_equal(before_end(skip_chars_matching_in_slice(r.start, r.end, ' '), r), 2,
               "F - test-skip-chars-matching-in-slice-none"_s);
}

void test_skip_chars_matching_whitespace_in_slice() {
  range r = over(" \nab");
  assert_equal(before_end(skip_chars_matching_whitespace_in_slice(r.start, r.end), r), 2,
               "F - test-skip-chars-matching-whitespace-in-slice"_s);
}

// The result points at the space itself, the one byte left before the end.
void test_skip_chars_not_matching_in_slice() {
  range r = over("ab ");
  assert_equal(before_end(skip_chars_not_matching_in_slice(r.start, r.end, ' '), r), 1,
               "F - test-skip-chars-not-matching-in-slice"_s);
}

// The delimiter comes first, so all three bytes are still ahead.
void test_skip_chars_not_matching_in_slice_none() {
  range r = over(" ab");
  assert_equal(before_end(skip_chars_not_matching_in_slice(r.start, r.end, ' '), r), 3,
               "F - test-skip-chars-not-matching-in-slice-none"_s);
}

// No delimiter is found, and the result is the range's end exactly.
void test_skip_chars_not_matching_in_slice_all() {
  range r = over("ab");
  assert_equal(before_end(skip_chars_not_matching_in_slice(r.start, r.end, ' '), r), 0,
               "F - test-skip-chars-not-matching-in-slice-all"_s);
}

// The newline ends the run as a space would, and it remains as the one byte before the end.
void test_skip_chars_not_matching_whitespace_in_slice() {
  range r = over("ab\n");
  assert_equal(before_end(skip_chars_not_matching_whitespace_in_slice(r.start, r.end), r), 1,
               "F - test-skip-chars-not-matching-whitespace-in-slice"_s);
}

}  // namespace hexlink
