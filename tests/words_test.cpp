// Words: the two word readers, and the skipping of string literals and of
// parenthesised expressions, in their stream and range forms.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "io/stream.h"
#include "text/slice.h"
#include "text/words.h"

namespace hexlink::testing {
namespace {

// A line stream holding `text`, with `write` at `length` (the whole text by
// default) and `read` at `read`. Bytes of the text past `length` stay in the
// data, beyond the unread bytes.
struct line {
  stream_block<64> s;
  explicit line(std::string_view text, int32_t read = 0, int32_t length = -1) {
    std::memcpy(s->data(), text.data(), text.size());
    s->write = length < 0 ? static_cast<int32_t>(text.size()) : length;
    s->read = read;
  }
  // Data offset of p.
  int32_t at(const uint8_t* p) const { return static_cast<int32_t>(p - s.header.data()); }
  std::string text(const slice& w) const {
    return std::string(reinterpret_cast<const char*>(w.start), slice_length(w));
  }
};

bool is_null(const slice& w) {
  return w.start == nullptr && w.end == nullptr;
}

// A word as a reader returns it: where it starts (data offset; -1 for the
// null slice) and its bytes.
struct word {
  int32_t start;
  std::string text;
  bool operator==(const word&) const = default;
};
std::ostream& operator<<(std::ostream& os, const word& w) {
  return os << w.start << ":" << ::testing::PrintToString(w.text);
}

constexpr int32_t Null = -1;

using reader = void (*)(stream&, slice&);

std::vector<word> read_words(reader r, line& l, size_t calls) {
  std::vector<word> words;
  for (size_t i = 0; i < calls; ++i) {
    slice w{};
    w.start = w.end = at_address(1);  // overwritten by every call
    r(*l.s, w);
    if (is_null(w)) {
      words.push_back({Null, ""});
    } else {
      words.push_back({l.at(w.start), l.text(w)});
    }
  }
  return words;
}

struct words_case {
  std::string_view text;
  std::vector<word> words;  // the results of that many calls
};

const words_case NextWordCases[] = {
    {"  ab", {{2, "ab"}, {Null, ""}, {Null, ""}}},
    {"  # a", {{2, "# a"}, {Null, ""}}},
    {"", {{Null, ""}, {Null, ""}}},
    {"  \n", {{Null, ""}}},
    {"\r\n\t ", {{Null, ""}}},
    // The comment stops before the newline; the next call finds the word behind it.
    {"# c d\nword", {{0, "# c d"}, {6, "word"}, {Null, ""}}},
    {"a # b c\nd", {{0, "a"}, {2, "# b c"}, {8, "d"}, {Null, ""}}},
    {"#", {{0, "#"}, {Null, ""}}},
    // Tab and carriage return separate words like space and newline.
    {"ab cd\tef\r\ngh", {{0, "ab"}, {3, "cd"}, {6, "ef"}, {10, "gh"}, {Null, ""}}},
    {"\tab", {{1, "ab"}, {Null, ""}}},
    {"\rab\r", {{1, "ab"}, {Null, ""}}},
    // '#' inside a word, quotes and parentheses are ordinary bytes.
    {"ab#c d", {{0, "ab#c"}, {5, "d"}, {Null, ""}}},
    {" \"a b\"/imm32 ", {{1, "\"a"}, {4, "b\"/imm32"}, {Null, ""}}},
    {"*(a b)", {{0, "*(a"}, {4, "b)"}, {Null, ""}}},
    {"\f\v", {{0, "\f\v"}, {Null, ""}}},
};

TEST(NextWord, ReadsTheWordsOfALine) {
  for (const words_case& c : NextWordCases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
    line l(c.text);
    EXPECT_EQ(read_words(next_word, l, c.words.size()), c.words);
  }
}

TEST(NextWord, CommentLeavesReadOnTheNewline) {
  line l("# c\nword");
  slice w{};
  next_word(*l.s, w);
  EXPECT_EQ(l.text(w), "# c");
  EXPECT_EQ(static_cast<int32_t>(l.s->read), 3);
  next_word(*l.s, w);
  EXPECT_EQ(l.text(w), "word");
  EXPECT_EQ(static_cast<int32_t>(l.s->read), 8);
}

TEST(NextWord, WordEndsAtWhitespaceWhichStaysUnread) {
  for (std::string_view text : {"ab cd", "ab\tcd", "ab\rcd", "ab\ncd"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(text)));
    line l(text);
    slice w{};
    next_word(*l.s, w);
    EXPECT_EQ(l.text(w), "ab");
    EXPECT_EQ(static_cast<int32_t>(l.s->read), 2);
  }
}

// Only the unread bytes count: the words stop at `write`.
TEST(NextWord, StopsAtWrite) {
  line word_cut("abcd efgh", 0, 2);
  slice w{};
  next_word(*word_cut.s, w);
  EXPECT_EQ(word_cut.text(w), "ab");
  line comment_cut("# abc\n", 0, 3);
  next_word(*comment_cut.s, w);
  EXPECT_EQ(comment_cut.text(w), "# a");
  line beyond("ab cd", 6, 5);
  next_word(*beyond.s, w);
  EXPECT_TRUE(is_null(w));
}

// A control byte that is not whitespace (below 33, as every whitespace byte
// is) belongs to its word, wherever it stands: in the first eight bytes, in
// the last few of a line of eight and more, or in a line of fewer; and a word
// ends at the first whitespace byte, or at `write` when the line ends in it.
// Checked against the plain rule for every place of the control byte, every
// length of word, with and without whitespace after it.
TEST(NextWord, ControlBytesBelongToTheWordWhereverTheyStand) {
  const char controls[] = {'\x01', '\x0b', '\x0c', '\x1f', '\0'};
  for (char control : controls) {
    for (int length = 1; length <= 20; ++length) {
      for (int at = 0; at < length; ++at) {
        for (const char* after : {"", " ", "\n", "\tz"}) {
          std::string text = "  " + std::string(static_cast<size_t>(length), 'w') + after;
          text[static_cast<size_t>(2 + at)] = control;
          SCOPED_TRACE(::testing::Message() << "control " << int(control) << ", word of " << length
                                            << ", at " << at << ", then \"" << after << "\"");
          line l(text);
          slice w{};
          next_word(*l.s, w);
          EXPECT_EQ(l.at(w.start), 2);
          EXPECT_EQ(static_cast<int32_t>(slice_length(w)), length);
          EXPECT_EQ(static_cast<int32_t>(l.s->read), 2 + length);
        }
      }
    }
  }
}

const words_case NextWordOrStringCases[] = {
    {"  ab", {{2, "ab"}, {Null, ""}}},
    {"  # a", {{2, "# a"}, {Null, ""}}},
    {"", {{Null, ""}, {Null, ""}}},
    {"   ", {{Null, ""}}},
    // A comment takes the rest of the line, newline and all.
    {"# c\nword", {{0, "# c\nword"}, {Null, ""}}},
    {"a # b\n", {{0, "a"}, {2, "# b\n"}, {Null, ""}}},
    // A literal with its metadata is one word, spaces and escapes included.
    {" \"a b\"/imm32 ", {{1, "\"a b\"/imm32"}, {Null, ""}}},
    {" \"a\\\"b\"/x", {{1, "\"a\\\"b\"/x"}, {Null, ""}}},
    {"\"a\\\\\" b", {{0, "\"a\\\\\""}, {6, "b"}, {Null, ""}}},
    {"ab \"c d\" e", {{0, "ab"}, {3, "\"c d\""}, {9, "e"}, {Null, ""}}},
    {"\"a b\"x\"c d\"", {{0, "\"a b\"x\"c"}, {9, "d\""}, {Null, ""}}},
    // An open literal runs to the end of the line.
    {"\"a b", {{0, "\"a b"}, {Null, ""}}},
    {"\"a \\", {{0, "\"a \\"}, {Null, ""}}},
    // Only spaces are skipped: other whitespace gives an empty word on it.
    {"x\n", {{0, "x"}, {1, ""}, {1, ""}}},
    {"x\t y", {{0, "x"}, {1, ""}, {1, ""}}},
    {" \ry", {{1, ""}, {1, ""}}},
    // Parentheses are ordinary bytes.
    {"*(a b)", {{0, "*(a"}, {4, "b)"}, {Null, ""}}},
};

TEST(NextWordOrString, ReadsWordsAndLiterals) {
  for (const words_case& c : NextWordOrStringCases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
    line l(c.text);
    EXPECT_EQ(read_words(next_word_or_string, l, c.words.size()), c.words);
  }
}

TEST(NextWordOrString, LineBeginningWithATab) {
  line l("\tab cd");
  slice w{};
  next_word_or_string(*l.s, w);
  EXPECT_FALSE(is_null(w));
  EXPECT_EQ(l.at(w.start), 0);
  EXPECT_EQ(l.at(w.end), 0);
  EXPECT_EQ(static_cast<int32_t>(l.s->read), 0);
  // next_word skips the tab and finds the word behind it.
  next_word(*l.s, w);
  EXPECT_EQ(l.at(w.start), 1);
  EXPECT_EQ(l.text(w), "ab");
}

TEST(NextWordOrString, CommentUsesUpTheLine) {
  line l("# c\nword");
  slice w{};
  next_word_or_string(*l.s, w);
  EXPECT_EQ(l.text(w), "# c\nword");
  EXPECT_EQ(static_cast<int32_t>(l.s->read), 8);
  EXPECT_EQ(static_cast<int32_t>(l.s->write), 8);
}

TEST(NextWordOrString, LiteralStopsAtWrite) {
  // The closing quote lies beyond `write`.
  line l("\"ab\" cd", 0, 3);
  slice w{};
  next_word_or_string(*l.s, w);
  EXPECT_EQ(l.text(w), "\"ab");
  EXPECT_EQ(static_cast<int32_t>(l.s->read), 3);
}

struct skip_case {
  std::string_view text;
  int32_t read;    // where the scan starts
  int32_t length;  // the stream's `write` and the range's end; -1: the whole text
  int32_t stop;    // data offset where the scan ends
};

const skip_case SkipStringCases[] = {
    {"\"abc\" def", 0, -1, 5},
    {"\"a b\"/yz", 0, -1, 5},
    {"\"a\\\"b\"/yz", 0, -1, 6},
    {"0 \"a\\\"b\"/yz", 2, -1, 8},
    {"\"\" x", 0, -1, 2},
    {"\"a\\\\\"x", 0, -1, 5},      // two backslashes: the second is the escaped byte
    {"\"a\\\\\\\"\"x", 0, -1, 7},  // \\ then \" then the closing quote
    {"\"a\\xb\"", 0, -1, 6},       // any byte may be escaped
    // No closing quote: the end.
    {"\"abc", 0, -1, 4},
    {"\"", 0, -1, 1},
    {"\"ab\" c", 0, 3, 3},
    // A backslash as the last byte of an open literal: exactly the end, never
    // beyond, although the escaped byte and a closing quote lie past it.
    {"\"ab\\\"\"", 0, 4, 4},
    {"\"\\\"", 0, 2, 2},
    {"x\"a b\\", 1, -1, 6},
    // An empty range.
    {"\"ab\"", 0, 0, 0},
    {"x\"ab\"", 1, 1, 1},
};

const skip_case SkipParenCases[] = {
    {"*(abc) def", 0, -1, 5},
    {"*(a b)/yz", 0, -1, 5},
    {"0 *(a b)/yz", 2, -1, 7},
    {"*(abc", 0, -1, 5},
    {"*", 0, -1, 1},
    // The byte at the start is not examined.
    {")x)", 0, -1, 2},
    // Nesting is not counted.
    {"*((a)b)", 0, -1, 4},
    // The ')' lies beyond the end.
    {"*(ab)", 0, 4, 4},
    {"*(ab)", 0, 1, 1},
    // An empty range.
    {")", 0, 0, 0},
    {"x)", 1, 1, 1},
};

std::string describe(const skip_case& c) {
  return ::testing::PrintToString(std::string(c.text)) + " from " + std::to_string(c.read) +
         " to " + std::to_string(c.length);
}

void check_stream_form(const skip_case& c, void (*skip)(stream&)) {
  line l(c.text, c.read, c.length);
  skip(*l.s);
  EXPECT_EQ(static_cast<int32_t>(l.s->read), c.stop);
}

void check_range_form(const skip_case& c, const uint8_t* (*skip)(const uint8_t*, const uint8_t*)) {
  auto data = reinterpret_cast<const uint8_t*>(c.text.data());
  int32_t end = c.length < 0 ? static_cast<int32_t>(c.text.size()) : c.length;
  EXPECT_EQ(skip(data + c.read, data + end) - data, c.stop);
}

TEST(SkipString, StreamForm) {
  for (const skip_case& c : SkipStringCases) {
    SCOPED_TRACE(describe(c));
    check_stream_form(c, skip_string);
  }
}

TEST(SkipString, RangeForm) {
  for (const skip_case& c : SkipStringCases) {
    SCOPED_TRACE(describe(c));
    check_range_form(c, skip_string_in_slice);
  }
}

TEST(SkipUntilCloseParen, StreamForm) {
  for (const skip_case& c : SkipParenCases) {
    SCOPED_TRACE(describe(c));
    check_stream_form(c, skip_until_close_paren);
  }
}

TEST(SkipUntilCloseParen, RangeForm) {
  for (const skip_case& c : SkipParenCases) {
    SCOPED_TRACE(describe(c));
    check_range_form(c, skip_until_close_paren_in_slice);
  }
}

// A reversed range, or one at address 0, gives back its end.
TEST(Skipping, RangeFormsNeverReturnBeyondTheEnd) {
  const std::string_view text = "\"a)\"";
  auto a = reinterpret_cast<const uint8_t*>(text.data());
  EXPECT_EQ(skip_string_in_slice(a + 3, a + 1), a + 1);
  EXPECT_EQ(skip_until_close_paren_in_slice(a + 3, a + 1), a + 1);
  EXPECT_EQ(skip_string_in_slice(nullptr, nullptr), nullptr);
  EXPECT_EQ(skip_until_close_paren_in_slice(nullptr, nullptr), nullptr);
}

// With nothing unread, `read` ends at `write`.
TEST(Skipping, StreamFormsWithNothingLeft) {
  for (int32_t read : {3, 4}) {
    SCOPED_TRACE(read);
    line a("\"ab\"", read, 3);
    skip_string(*a.s);
    EXPECT_EQ(static_cast<int32_t>(a.s->read), 3);
    line b("(a))", read, 3);
    skip_until_close_paren(*b.s);
    EXPECT_EQ(static_cast<int32_t>(b.s->read), 3);
  }
}

}  // namespace
}  // namespace hexlink::testing
