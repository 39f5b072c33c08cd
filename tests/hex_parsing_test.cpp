// Hex parsing: the accepted shapes, 32-bit wrap-around, the bounds of the
// slice, and the exact failure for a character that is not a digit.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "io/buffered_file.h"
#include "io/string.h"
#include "tests/support/child.h"
#include "tests/support/values.h"
#include "text/hex_parsing.h"
#include "text/slice.h"

namespace hexlink::testing {
namespace {

struct parse_case {
  std::string_view text;
  int32_t value;
};

constexpr parse_case ParseCases[] = {
    {"", 0},
    {"-", 0},
    {"0", 0},
    {"-0", 0},
    {"0x", 0},
    {"-0x", 0},
    {"a", 0xa},
    {"34a", 0x34a},
    {"0x34", 0x34},
    {"03", 3},
    {"-03", -3},
    {"00", 0},
    {"0x0", 0},
    {"-0x3a", -0x3a},
    {"0123456789abcdef", static_cast<int32_t>(0x89abcdef)},
    // Beyond eight digits only the low 32 bits are kept.
    {"123456789", 0x23456789},
    {"ffffffff", -1},
    {"-1", -1},
    {"7fffffff", INT32_MAX},
    {"80000000", INT32_MIN},
    {"-80000000", INT32_MIN},
    {"-ffffffff", 1},
};

TEST(HexParsing, ParseTable) {
  for (const parse_case& c : ParseCases) {
    SCOPED_TRACE(c.text);
    bytes b(c.text);
    EXPECT_EQ(parse_hex_int_from_slice(b.as_slice()), c.value);
    owned_string s(c.text);
    EXPECT_EQ(parse_hex_int(*s), c.value);
  }
}

TEST(HexParsing, NullSliceParsesToZero) {
  EXPECT_EQ(parse_hex_int_from_slice(slice{}), 0);
}

// The slice covers only the front of the bytes; what follows its end would be
// fatal if it were read.
TEST(HexParsing, NothingAtOrPastTheEndIsRead) {
  struct bounded_case {
    std::string_view text;
    std::size_t length;
    int32_t value;
  };
  const bounded_case cases[] = {
      {"12zz", 2, 0x12}, {"0Xzz", 1, 0}, {"-zz", 1, 0}, {"0xzz", 2, 0}, {"abcZ", 3, 0xabc},
  };
  for (const bounded_case& c : cases) {
    SCOPED_TRACE(c.text);
    bytes b(c.text);
    slice whole = b.as_slice();
    EXPECT_EQ(parse_hex_int_from_slice(slice{whole.start, whole.start + c.length}), c.value);
    EXPECT_EQ(is_hex_int(slice{whole.start, whole.start + c.length}), true);
  }
}

struct invalid_case {
  std::string_view text;
  std::string_view code;
};

constexpr invalid_case InvalidCases[] = {
    {"--1", "0x0000002d"},   // the second '-' is taken for a digit
    {"3A", "0x00000041"},    // uppercase digits are not digits
    {"0X1", "0x00000058"},   // nor is an uppercase X
    {"0xx1", "0x00000078"},  // one x only, right after the 0
    {"x1", "0x00000078"},    // an x without a 0 in front
    {" 1", "0x00000020"},   {"1g", "0x00000067"},   {"1:", "0x0000003a"}, {"1/", "0x0000002f"},
    {"1`", "0x00000060"},   {"\xff", "0x000000ff"},  // bytes are zero-extended
};

TEST(HexParsing, InvalidCharacterIsFatalWithItsCode) {
  for (const invalid_case& c : InvalidCases) {
    SCOPED_TRACE(c.text);
    outcome o = run_in_child([&] {
      bytes b(c.text);
      parse_hex_int_from_slice(b.as_slice());
    });
    EXPECT_EQ(o, (outcome{"", "invalid hex char: " + std::string(c.code) + "\n", 1}));
    o = run_in_child([&] {
      owned_string s(c.text);
      parse_hex_int(*s);
    });
    EXPECT_EQ(o, (outcome{"", "invalid hex char: " + std::string(c.code) + "\n", 1}));
  }
}

// Bytes waiting in the buffer of Stderr are dropped, those in Stdout lost.
TEST(HexParsing, InvalidCharacterDropsWhatWaitsInStderrAndStdout) {
  outcome o = run_in_child([] {
    write_buffered(Stderr, "junk"_s);
    write_buffered(Stdout, "out"_s);
    from_hex_char('A');
  });
  EXPECT_EQ(o, (outcome{"", "invalid hex char: 0x00000041\n", 1}));
  // A full buffer as well: nothing of it comes out.
  o = run_in_child([] {
    write_buffered(Stderr, "12345678"_s);
    from_hex_char('G');
  });
  EXPECT_EQ(o, (outcome{"", "invalid hex char: 0x00000047\n", 1}));
}

TEST(HexParsing, CharacterCodesOutsideTheBytesAreInvalid) {
  for (int32_t c : {-1, INT32_MIN, 0x130, 0x161}) {
    SCOPED_TRACE(c);
    EXPECT_FALSE(is_hex_digit(c));
  }
  outcome o = run_in_child([] { from_hex_char(-1); });
  EXPECT_EQ(o, (outcome{"", "invalid hex char: 0xffffffff\n", 1}));
  o = run_in_child([] { from_hex_char(0x130); });
  EXPECT_EQ(o, (outcome{"", "invalid hex char: 0x00000130\n", 1}));
}

TEST(HexParsing, DigitsAreExactlyTheLowercaseOnes) {
  const std::string_view digits = "0123456789abcdef";
  for (int32_t c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    std::size_t at = digits.find(static_cast<char>(c));
    EXPECT_EQ(is_hex_digit(c), at != std::string_view::npos);
    if (at != std::string_view::npos) {
      EXPECT_EQ(from_hex_char(c), static_cast<int32_t>(at));
    }
  }
}

struct shape_case {
  std::string_view text;
  bool hex;
};

constexpr shape_case ShapeCases[] = {
    {"34", true},    {"34a", true},   {"34q", false}, {"q34", false},     {"0x3a", true},
    {"-34a", true},  {"-0x3a", true}, {"-", true},    {"0x", true},       {"-0x", true},
    {"0", true},     {"-0", true},    {"03", true},   {"ffffffff", true}, {"123456789", true},
    {"", false},     {"3A", false},   {"0X1", false}, {"--1", false},     {"0xx", false},
    {"x1", false},   {" 1", false},   {"1 ", false},  {"-x1", false},     {"00x1", false},
    {"0x-1", false}, {"1-", false},
};

TEST(HexParsing, HexIntShapes) {
  for (const shape_case& c : ShapeCases) {
    SCOPED_TRACE(c.text);
    bytes b(c.text);
    EXPECT_EQ(is_hex_int(b.as_slice()), c.hex);
  }
}

TEST(HexParsing, HexIntOfNullAndReversedSlices) {
  EXPECT_FALSE(is_hex_int(slice{}));
  bytes b("12");
  slice s = b.as_slice();
  EXPECT_FALSE(is_hex_int(slice{s.end, s.start}));
}

}  // namespace
}  // namespace hexlink::testing
