// Decimal numbers: the text of the extremes, the room check before every
// byte, and the failure of a character that is not a digit.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "io/buffered_file.h"
#include "io/decimal.h"
#include "io/stream.h"
#include "tests/support/child.h"
#include "tests/support/values.h"

namespace hexlink::testing {
namespace {

// Checks the decimal writer and the digit conversion against fixed tables and block streams of
// chosen sizes. Cases that succeed run in the test process and compare the stream's bytes; those
// that end the program run through run_in_child, which hands back output, error text and exit
// status to compare as one outcome.
struct decimal_case {
  int32_t value;
  std::string_view text;
};

// The values sit where the digit count or the sign changes, such as 9 and 10. INT32_MIN is the
// hard one: its magnitude, 2147483648, does not fit in an int32_t, so negating it first would
// overflow.
constexpr decimal_case DecimalCases[] = {
    {9, "9"},
    {0, "0"},
    {10, "10"},
    {-9, "-9"},
    {-10, "-10"},
    {-1, "-1"},
    {100, "100"},
    {1000000000, "1000000000"},
    {INT32_MAX, "2147483647"},
    {INT32_MIN, "-2147483648"},
    {INT32_MIN + 1, "-2147483647"},
};

TEST(Decimal, WritesTheSignAndDigits) {
  for (const decimal_case& c : DecimalCases) {
    SCOPED_TRACE(c.value);
    stream_block<16> s;
    write_int32_decimal(*s, c.value);
    EXPECT_EQ(written(*s), c.text);
    // Writing a number must leave the read position at the start.
    EXPECT_EQ(s->read, 0);
  }
}

TEST(Decimal, AppendsAfterWhatTheStreamHolds) {
  stream_block<16> s;
  write(*s, "ab"_s);
  write_int32_decimal(*s, -5);
  write_int32_decimal(*s, 42);
  // No separator is put between numbers: -5 and then 42 give "-542".
  EXPECT_EQ(written(*s), "ab-542");
}

// Eleven bytes fit into exactly eleven; so does a number that fills the rest
// of a stream that already holds something.
TEST(Decimal, TextThatExactlyFillsTheStreamIsWrittenWhole) {
  stream_block<11> s;
  write_int32_decimal(*s, INT32_MIN);
  EXPECT_EQ(written(*s), "-2147483648");

  stream_block<5> t;
  write(*t, "ab"_s);
  write_int32_decimal(*t, 123);
  EXPECT_EQ(written(*t), "ab123");
}

TEST(Decimal, OneByteTooLittleRoomIsFatal) {
  struct room_case {
    std::string_view name;
    std::function<void()> body;
  };
  // Each stream is exactly one byte short; INT32_MIN, for example, needs eleven bytes and gets
  // ten. The last two cases show that a lone zero and a minus sign need room too.
  const room_case cases[] = {
      {"most negative into ten bytes",
       [] {
         stream_block<10> s;
         write_int32_decimal(*s, INT32_MIN);
       }},
      {"largest into nine bytes",
       [] {
         stream_block<9> s;
         write_int32_decimal(*s, INT32_MAX);
       }},
      {"three digits after two bytes in four",
       [] {
         stream_block<4> s;
         write(*s, "ab"_s);
         write_int32_decimal(*s, 123);
       }},
      {"one digit into a full stream",
       [] {
         stream_block<2> s;
         write(*s, "ab"_s);
         write_int32_decimal(*s, 0);
       }},
      {"a sign into a full stream",
       [] {
         stream_block<1> s;
         write(*s, "a"_s);
         write_int32_decimal(*s, -1);
       }},
  };
  for (const room_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run_in_child(c.body), (outcome{"", "write-int32-decimal: out of space\n", 1}));
  }
}

TEST(Decimal, DigitsAreExactlyZeroToNine) {
  for (int32_t c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    bool digit = c >= '0' && c <= '9';
    EXPECT_EQ(is_decimal_digit(c), digit);
    // Other characters would end the test process here, so they are tried in a child below.
    if (digit) {
      EXPECT_EQ(to_decimal_digit(c), c - '0');
    }
  }
  // The low byte of 0x130 is 0x30, the code of '0', so a check that looked at one byte only would
  // accept it.
  for (int32_t c : {-1, INT32_MIN, 0x130}) EXPECT_FALSE(is_decimal_digit(c));
}

struct not_digit_case {
  int32_t c;
  std::string_view code;
};

// '/' and ':' are the neighbours of '0' and '9'. The code is printed as eight hex digits of the
// 32-bit value, which makes -1 0xffffffff.
constexpr not_digit_case NotDigitCases[] = {
    {'/', "0x0000002f"},  {':', "0x0000003a"}, {'a', "0x00000061"},
    {0xff, "0x000000ff"}, {-1, "0xffffffff"},  {0x130, "0x00000130"},
};

TEST(Decimal, NotADigitIsFatalWithItsCode) {
  for (const not_digit_case& c : NotDigitCases) {
    SCOPED_TRACE(c.c);
    outcome o = run_in_child([&] { to_decimal_digit(c.c); });
    EXPECT_EQ(
        o,
        (outcome{"", "to-decimal-digit: not a digit character: " + std::string(c.code) + "\n", 1}));
  }
}

// The whole message goes through Stderr, so what already waits there comes
// out first; what waits in Stdout is lost.
TEST(Decimal, NotADigitLetsWaitingStderrBytesOutFirst) {
  outcome o = run_in_child([] {
    write_buffered(Stderr, "abc"_s);
    write_buffered(Stdout, "out"_s);
    to_decimal_digit('x');
  });
  // The message follows "abc" directly, with no newline between; 'x' is 0x78.
  EXPECT_EQ(o, (outcome{"", "abcto-decimal-digit: not a digit character: 0x00000078\n", 1}));
}

}  // namespace
}  // namespace hexlink::testing
