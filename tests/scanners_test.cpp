// Character scanners and tokens: the stream forms move `read` over the unread
// bytes, the range forms return where they stopped; neither looks past its end.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "io/stream.h"
#include "text/scanners.h"
#include "text/slice.h"

namespace hexlink::testing {
namespace {

// A stream holding `text`, its `read` at `read`.
struct line {
  stream_block<64> s;
  line(std::string_view text, int32_t read = 0) {
    std::memcpy(s->data(), text.data(), text.size());
    s->write = static_cast<int32_t>(text.size());
    s->read = read;
  }
  int32_t offset(const uint8_t* p) const {
    return static_cast<int32_t>(p - reinterpret_cast<const uint8_t*>(&s.header));
  }
};

enum class op { matching, not_matching, matching_whitespace, not_matching_whitespace };

const char* name(op o) {
  switch (o) {
    case op::matching:
      return "matching";
    case op::not_matching:
      return "not-matching";
    case op::matching_whitespace:
      return "matching-whitespace";
    case op::not_matching_whitespace:
      return "not-matching-whitespace";
  }
  return "?";
}

void skip(op o, stream& s, uint32_t d) {
  switch (o) {
    case op::matching:
      return skip_chars_matching(s, d);
    case op::not_matching:
      return skip_chars_not_matching(s, d);
    case op::matching_whitespace:
      return skip_chars_matching_whitespace(s);
    case op::not_matching_whitespace:
      return skip_chars_not_matching_whitespace(s);
  }
}

const uint8_t* skip_in_slice(op o, const uint8_t* a, const uint8_t* b, uint32_t d) {
  switch (o) {
    case op::matching:
      return skip_chars_matching_in_slice(a, b, d);
    case op::not_matching:
      return skip_chars_not_matching_in_slice(a, b, d);
    case op::matching_whitespace:
      return skip_chars_matching_whitespace_in_slice(a, b);
    case op::not_matching_whitespace:
      return skip_chars_not_matching_whitespace_in_slice(a, b);
  }
  return nullptr;
}

TEST(Whitespace, ExactlySpaceNewlineTabCarriageReturn) {
  std::string set;
  for (uint32_t c = 0; c < 256; ++c)
    if (is_whitespace(c)) set += static_cast<char>(c);
  EXPECT_EQ(set, "\t\n\r ");
  // Form feed, vertical tab and NUL are not whitespace.
  EXPECT_FALSE(is_whitespace('\f'));
  EXPECT_FALSE(is_whitespace('\v'));
  EXPECT_FALSE(is_whitespace(0));
}

// Every whitespace scanner, stream and range form, over every byte value.
TEST(Whitespace, EveryScannerAgreesOnEveryByte) {
  for (uint32_t c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    const bool ws = c == ' ' || c == '\n' || c == '\t' || c == '\r';
    const std::string text(1, static_cast<char>(c));
    line a(text);
    skip_chars_matching_whitespace(*a.s);
    EXPECT_EQ(static_cast<int32_t>(a.s->read), ws ? 1 : 0);
    line b(text);
    skip_chars_not_matching_whitespace(*b.s);
    EXPECT_EQ(static_cast<int32_t>(b.s->read), ws ? 0 : 1);
    auto p = reinterpret_cast<const uint8_t*>(text.data());
    EXPECT_EQ(skip_chars_matching_whitespace_in_slice(p, p + 1) - p, ws ? 1 : 0);
    EXPECT_EQ(skip_chars_not_matching_whitespace_in_slice(p, p + 1) - p, ws ? 0 : 1);
  }
}

struct scan_case {
  op o;
  std::string_view text;
  int32_t length;  // the range, or the stream's `write`; the rest lies beyond
  uint32_t delimiter;
  int32_t stop;  // where the scan ends, counted from the text's first byte
};

// Each text goes on past `length` with bytes that would continue the scan, so
// a scanner that looked beyond the end would stop somewhere else.
const scan_case ScanCases[] = {
    {op::matching, "  ab", 4, ' ', 2},
    {op::matching, "ab", 2, ' ', 0},
    {op::matching, "    ", 2, ' ', 2},
    {op::matching, "", 0, ' ', 0},
    {op::matching, "xxxy", 4, 'x', 3},
    {op::matching, "\t\tx", 3, ' ', 0},  // only the delimiter itself
    {op::matching, std::string_view("\0\0a", 3), 3, 0, 2},
    {op::matching, "\xff\xff\x7f", 3, 0xff, 2},
    {op::matching, "   ", 3, 0x120, 0},  // outside 0..255: matches no byte
    {op::not_matching, "ab ", 3, ' ', 2},
    {op::not_matching, " ab", 3, ' ', 0},
    {op::not_matching, "ab", 2, ' ', 2},
    {op::not_matching, "abcd ", 2, ' ', 2},
    {op::not_matching, "a\tb\n c", 6, ' ', 4},
    {op::not_matching, "ab ", 3, 0x120, 3},
    {op::matching_whitespace, " \nab", 4, 0, 2},
    {op::matching_whitespace, "\t\r \nx", 5, 0, 4},
    {op::matching_whitespace, "\r\t", 2, 0, 2},
    {op::matching_whitespace, " \t\r\n  ", 3, 0, 3},
    {op::matching_whitespace, "\f\v", 2, 0, 0},
    {op::matching_whitespace, "", 0, 0, 0},
    {op::not_matching_whitespace, "ab\n", 3, 0, 2},
    {op::not_matching_whitespace, "ab\tc", 4, 0, 2},
    {op::not_matching_whitespace, "ab\rc", 4, 0, 2},
    {op::not_matching_whitespace, "a\fb c", 5, 0, 3},
    {op::not_matching_whitespace, "abcdef", 3, 0, 3},
    {op::not_matching_whitespace, " ab", 3, 0, 0},
};

TEST(Scanners, StreamFormsMoveReadOverTheUnreadBytes) {
  for (const scan_case& c : ScanCases) {
    for (int32_t from = 0; from <= c.stop; ++from) {
      SCOPED_TRACE(::testing::Message()
                   << name(c.o) << " over " << ::testing::PrintToString(std::string(c.text))
                   << " from " << from);
      line l(c.text, from);
      l.s->write = c.length;
      skip(c.o, *l.s, c.delimiter);
      EXPECT_EQ(static_cast<int32_t>(l.s->read), c.stop);
      EXPECT_EQ(static_cast<int32_t>(l.s->write), c.length);
    }
  }
}

TEST(Scanners, RangeFormsReturnWhereTheyStopped) {
  for (const scan_case& c : ScanCases) {
    SCOPED_TRACE(::testing::Message()
                 << name(c.o) << " over " << ::testing::PrintToString(std::string(c.text)));
    auto a = reinterpret_cast<const uint8_t*>(c.text.data());
    EXPECT_EQ(skip_in_slice(c.o, a, a + c.length, c.delimiter) - a, c.stop);
  }
}

// An empty range gives back its start, also a reversed one; the bytes under
// it are never read.
TEST(Scanners, RangeFormsGivenAnEmptyRange) {
  const std::string_view text = "    ";
  auto a = reinterpret_cast<const uint8_t*>(text.data());
  for (op o :
       {op::matching, op::not_matching, op::matching_whitespace, op::not_matching_whitespace}) {
    SCOPED_TRACE(name(o));
    EXPECT_EQ(skip_in_slice(o, a + 2, a + 2, ' '), a + 2);
    EXPECT_EQ(skip_in_slice(o, a + 3, a + 1, ' '), a + 3);
    EXPECT_EQ(skip_in_slice(o, nullptr, nullptr, ' '), nullptr);
  }
}

// `read` beyond `write` means that nothing is left: no scan moves it.
TEST(Scanners, StreamFormsWithNothingLeft) {
  for (op o :
       {op::matching, op::not_matching, op::matching_whitespace, op::not_matching_whitespace}) {
    SCOPED_TRACE(name(o));
    line l("ab  ", 3);
    l.s->write = 2;
    skip(o, *l.s, ' ');
    EXPECT_EQ(static_cast<int32_t>(l.s->read), 3);
  }
}

struct token_case {
  std::string_view text;
  int32_t read;  // where the stream's `read` starts
  uint32_t delimiter;
  int32_t start, end;  // of the token, counted from the text's first byte
};

const token_case TokenCases[] = {
    {"  ab", 0, ' ', 2, 4},        {"ab", 0, ' ', 0, 2},           {"ab  cd", 0, ' ', 0, 2},
    {"ab  cd", 2, ' ', 4, 6},      {"ab  cd", 3, ' ', 4, 6},       {"", 0, ' ', 0, 0},
    {"    ", 0, ' ', 4, 4},  // no token: empty, at the end
    {"imm32/disp8", 0, '/', 0, 5}, {"imm32/disp8", 5, '/', 6, 11}, {"//a//", 0, '/', 2, 3},
    {"a b\tc", 0, ' ', 0, 1},      {"\tb c", 0, ' ', 0, 2},  // a tab is no delimiter here
};

TEST(Tokens, NextTokenLeavesTheEndingDelimiterUnread) {
  for (const token_case& c : TokenCases) {
    SCOPED_TRACE(::testing::Message()
                 << ::testing::PrintToString(std::string(c.text)) << " from " << c.read);
    line l(c.text, c.read);
    slice t{};
    next_token(*l.s, c.delimiter, t);
    EXPECT_EQ(l.offset(t.start), 12 + c.start);
    EXPECT_EQ(l.offset(t.end), 12 + c.end);
    EXPECT_EQ(static_cast<int32_t>(l.s->read), c.end);
  }
}

TEST(Tokens, NextTokenFromSliceChangesNothingButTheToken) {
  for (const token_case& c : TokenCases) {
    SCOPED_TRACE(::testing::Message()
                 << ::testing::PrintToString(std::string(c.text)) << " from " << c.read);
    auto a = reinterpret_cast<const uint8_t*>(c.text.data());
    auto b = a + c.text.size();
    slice t{};
    next_token_from_slice(a + c.read, b, c.delimiter, t);
    EXPECT_EQ(t.start - a, c.start);
    EXPECT_EQ(t.end - a, c.end);
  }
}

TEST(Tokens, NoTokenLeftIsAnEmptySliceAtTheEnd) {
  line empty("");
  slice t{};
  next_token(*empty.s, ' ', t);
  EXPECT_EQ(empty.offset(t.start), 12);
  EXPECT_EQ(empty.offset(t.end), 12);

  // Even with `read` beyond `write`, the token sits at data offset `write`.
  line beyond("ab  ", 3);
  beyond.s->write = 2;
  next_token(*beyond.s, ' ', t);
  EXPECT_EQ(beyond.offset(t.start), 14);
  EXPECT_EQ(beyond.offset(t.end), 14);

  next_token_from_slice(nullptr, nullptr, ' ', t);
  EXPECT_EQ(t.start, nullptr);
  EXPECT_EQ(t.end, nullptr);

  // The range's end lies within a longer text; nothing past it is read.
  const std::string_view text = "    ab";
  auto a = reinterpret_cast<const uint8_t*>(text.data());
  next_token_from_slice(a, a + 4, ' ', t);
  EXPECT_EQ(t.start, a + 4);
  EXPECT_EQ(t.end, a + 4);
  next_token_from_slice(a, a + 5, ' ', t);
  EXPECT_EQ(t.start, a + 4);
  EXPECT_EQ(t.end, a + 5);
}

}  // namespace
}  // namespace hexlink::testing
