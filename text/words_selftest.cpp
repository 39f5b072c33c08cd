// Built-in tests of the word readers and the skipping of string literals and
// parenthesised expressions. next_word reads _test_input_stream; the others
// read _test_long_input_stream. Offsets of addresses in a stream count from
// the stream's own address, so data byte k lies at offset 12 + k.
#include "selftest/assertions.h"
#include "selftest/fixtures.h"
#include "selftest/run_list.h"
#include "text/words.h"

namespace hexlink {

namespace {
stream& line(const string& text) {
  return refill(_test_input_stream, text);
}
stream& long_line(const string& text) {
  return refill(_test_long_input_stream, text);
}

// The unread bytes of a stream, as a range.
const uint8_t* unread_start(const stream& s) {
  // The address of the next unread byte; it equals unread_end when the stream has been read to its
  // end.
  return s.data() + static_cast<int32_t>(s.read);
}
const uint8_t* unread_end(const stream& s) {
  return s.data() + static_cast<int32_t>(s.write);
}

// How far the range form's result lies before the end of the stream's bytes.
int32_t before_end(const uint8_t* p, const stream& s) {
  // A result of 0 means the scan reached the end of the written bytes.
  return static_cast<int32_t>(unread_end(s) - p);
}
}  // namespace

// The quotes are at 0 and 4, and `read` must land one past the closing one, at 5.
void test_skip_string() {
  stream& s = long_line("\"abc\" def"_s);
  // The expected value further down is an absolute index, so it holds only if the scan starts at
  // 0.
  assert_equal(s.read, 0, "F - test-skip-string/precondition"_s);
  skip_string(s);
  assert_equal(s.read, 5, "F - test-skip-string"_s);
}

// The space at index 2 is inside the literal and must not end it; the closing quote is at 4.
void test_skip_string_ignores_spaces() {
  stream& s = long_line("\"a b\"/yz"_s);
  assert_equal(s.read, 0, "F - test-skip-string-ignores-spaces/precondition"_s);
  skip_string(s);
  assert_equal(s.read, 5, "F - test-skip-string-ignores-spaces"_s);
}

// In memory the literal is "a\"b", with the backslash at 2 and the escaped quote at 3. The
// backslash step jumps from 2 to 4, so the quote at 5 closes the literal and `read` becomes 6;
// without the escape rule it would stop at 4.
void test_skip_string_ignores_escapes() {
  stream& s = long_line("\"a\\\"b\"/yz"_s);
  assert_equal(s.read, 0, "F - test-skip-string-ignores-escapes/precondition"_s);
  skip_string(s);
  assert_equal(s.read, 6, "F - test-skip-string-ignores-escapes"_s);
}

// The same literal begins at 2, so `read` ends at 2 + 6 = 8. The scan takes the byte at `read` for
// the opening quote, so `read` must be set on it first.
void test_skip_string_works_from_mid_stream() {
  stream& s = long_line("0 \"a\\\"b\"/yz"_s);
  s.read = 2;
  skip_string(s);
  assert_equal(s.read, 8, "F - test-skip-string-works-from-mid-stream"_s);
}

// The text has 9 bytes and the scan ends at 5, leaving 9 - 5 = 4.
void test_skip_string_in_slice() {
  stream& s = long_line("\"abc\" def"_s);
  assert_equal(before_end(skip_string_in_slice(unread_start(s), unread_end(s)), s), 4,
               "F - test-skip-string-in-slice"_s);
}

void test_skip_string_in_slice_ignores_spaces() {
  stream& s = long_line("\"a b\"/yz"_s);
  assert_equal(before_end(skip_string_in_slice(unread_start(s), unread_end(s)), s), 3,
               "F - test-skip-string-in-slice-ignores-spaces"_s);
}

// Of 9 bytes, 6 belong to the literal with its escaped quote, leaving "/yz".
void test_skip_string_in_slice_ignores_escapes() {
  stream& s = long_line("\"a\\\"b\"/yz"_s);
  assert_equal(before_end(skip_string_in_slice(unread_start(s), unread_end(s)), s), 3,
               "F - test-skip-string-in-slice-ignores-escapes"_s);
}

// No closing quote follows, so the result is the end of the range itself.
void test_skip_string_in_slice_stops_at_end() {
  stream& s = long_line("\"abc"_s);
  assert_equal(before_end(skip_string_in_slice(unread_start(s), unread_end(s)), s), 0,
               "F - test-skip-string-in-slice-stops-at-end"_s);
}

// The ')' is at index 5 and `read` stops on it, unlike skip_string, which moves past the closing
// quote.
void test_skip_until_close_paren() {
  stream& s = long_line("*(abc) def"_s);
  assert_equal(s.read, 0, "F - test-skip-until-close-paren/precondition"_s);
  skip_until_close_paren(s);
  assert_equal(s.read, 5, "F - test-skip-until-close-paren"_s);
}

void test_skip_until_close_paren_ignores_spaces() {
  stream& s = long_line("*(a b)/yz"_s);
  assert_equal(s.read, 0, "F - test-skip-until-close-paren-ignores-spaces/precondition"_s);
  skip_until_close_paren(s);
  assert_equal(s.read, 5, "F - test-skip-until-close-paren-ignores-spaces"_s);
}

// Starting at 2, the ')' lies five bytes on, at 7.
void test_skip_until_close_paren_works_from_mid_stream() {
  stream& s = long_line("0 *(a b)/yz"_s);
  s.read = 2;
  skip_until_close_paren(s);
  assert_equal(s.read, 7, "F - test-skip-until-close-paren-works-from-mid-stream"_s);
}

// The result points at the ')' itself, so the bytes left are ") def", five of them.
void test_skip_until_close_paren_in_slice() {
  stream& s = long_line("*(abc) def"_s);
  assert_equal(before_end(skip_until_close_paren_in_slice(unread_start(s), unread_end(s)), s), 5,
               "F - test-skip-until-close-paren-in-slice"_s);
}

void test_skip_until_close_paren_in_slice_ignores_spaces() {
  stream& s = long_line("*(a b)/yz"_s);
  assert_equal(before_end(skip_until_close_paren_in_slice(unread_start(s), unread_end(s)), s), 4,
               "F - test-skip-until-close-paren-in-slice-ignores-spaces"_s);
}

// Without a ')' the scan runs through all five bytes and returns the end.
void test_skip_until_close_paren_in_slice_stops_at_end() {
  stream& s = long_line("*(abc"_s);
  assert_equal(before_end(skip_until_close_paren_in_slice(unread_start(s), unread_end(s)), s), 0,
               "F - test-skip-until-close-paren-in-slice-stops-at-end"_s);
}

// Four bytes in all are too few for an eight-byte load, so word_end finds the end here in its
// byte-by-byte loop.
void test_next_word() {
  stream& s = line("  ab"_s);
  slice w{};
  next_word(s, w);
  assert_equal(offset_from(s, w.start), 0xe, "F - test-next-word: start"_s);
  assert_equal(offset_from(s, w.end), 0x10, "F - test-next-word: end"_s);
}

// The '#' at index 2 makes the rest one word, inner space included. No newline follows, so it ends
// at `write`: 12 + 5 = 0x11.
void test_next_word_returns_whole_comment() {
  stream& s = line("  # a"_s);
  slice w{};
  next_word(s, w);
  assert_equal(offset_from(s, w.start), 0xe, "F - test-next-word-returns-whole-comment: start"_s);
  assert_equal(offset_from(s, w.end), 0x11, "F - test-next-word-returns-whole-comment: end"_s);
}

void test_next_word_returns_empty_string_on_eof() {
  stream& s = line(""_s);
  slice w{};
  next_word(s, w);
  assert_equal(static_cast<int32_t>(slice_length(w)), 0,
               "F - test-next-word-returns-empty-string-on-eof"_s);
}

// next_word skips the newline along with the spaces, finds nothing left and gives the null slice.
void test_next_word_returns_empty_string_on_newline() {
  stream& s = line("  \n"_s);
  slice w{};
  next_word(s, w);
  assert_equal(static_cast<int32_t>(slice_length(w)), 0,
               "F - test-next-word-returns-empty-string-on-newline"_s);
}

// Besides the slice, `read` is checked: it must equal the word's end, index 4, as the next call
// continues from there.
void test_next_word_or_string() {
  stream& s = long_line("  ab"_s);
  slice w{};
  next_word_or_string(s, w);
  assert_equal(s.read, 4, "F - test-next-word-or-string/updates-stream-read-correctly"_s);
  assert_equal(offset_from(s, w.start), 0xe, "F - test-next-word-or-string: start"_s);
  assert_equal(offset_from(s, w.end), 0x10, "F - test-next-word-or-string: end"_s);
}

// A comment takes all unread bytes, so `read` moves to `write`, which is 5.
void test_next_word_or_string_returns_whole_comment() {
  stream& s = long_line("  # a"_s);
  slice w{};
  next_word_or_string(s, w);
  assert_equal(
      s.read, 5,
      "F - test-next-word-or-string-returns-whole-comment/updates-stream-read-correctly"_s);
  assert_equal(offset_from(s, w.start), 0xe,
               "F - test-next-word-or-string-returns-whole-comment: start"_s);
  assert_equal(offset_from(s, w.end), 0x11,
               "F - test-next-word-or-string-returns-whole-comment: end"_s);
}

// `read` is not below `write` from the start, so the null slice is returned before any byte is
// looked at.
void test_next_word_or_string_returns_empty_string_on_eof() {
  stream& s = long_line(""_s);
  slice w{};
  next_word_or_string(s, w);
  assert_equal(static_cast<int32_t>(slice_length(w)), 0,
               "F - test-next-word-or-string-returns-empty-string-on-eof"_s);
}

// The literal opens at 1 and closes at 5, and the metadata behind it runs to the space at 12. The
// word is therefore 12 + 1 = 0xd to 12 + 12 = 0x18; the space inside the quotes does not split it.
void test_next_word_or_string_returns_string_literal() {
  stream& s = long_line(" \"a b\"/imm32 "_s);
  slice w{};
  next_word_or_string(s, w);
  assert_equal(offset_from(s, w.start), 0xd,
               "F - test-next-word-or-string-returns-string-literal: start"_s);
  assert_equal(offset_from(s, w.end), 0x18,
               "F - test-next-word-or-string-returns-string-literal: end"_s);
}

// The escaped quote at 4 does not close the literal, the one at 6 does, and "/x" follows up to
// `write` at 9. The end is 12 + 9 = 0x15.
void test_next_word_or_string_returns_string_with_escapes() {
  stream& s = long_line(" \"a\\\"b\"/x"_s);
  slice w{};
  next_word_or_string(s, w);
  assert_equal(offset_from(s, w.start), 0xd,
               "F - test-next-word-or-string-returns-string-with-escapes: start"_s);
  assert_equal(offset_from(s, w.end), 0x15,
               "F - test-next-word-or-string-returns-string-with-escapes: end"_s);
}

}  // namespace hexlink
