// Hex output: digits, widths and byte order, into streams and through
// buffered-files that flush on the way.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "io/buffered_file.h"
#include "io/hex_output.h"
#include "io/stream.h"
#include "tests/support/child.h"
#include "tests/support/values.h"

namespace hexlink::testing {
namespace {

TEST(HexOutput, DigitOfEveryNibble) {
  std::string digits;
  for (uint32_t n = 0; n < 16; ++n) digits += static_cast<char>(to_hex_char(n));
  EXPECT_EQ(digits, "0123456789abcdef");
}

struct byte_case {
  uint32_t value;
  std::string_view text;
};

// Only the low byte counts, high nibble first.
constexpr byte_case ByteCases[] = {
    {0x0a, "0a"}, {0xa0, "a0"}, {0x00, "00"}, {0xff, "ff"}, {0x1ab, "ab"}, {0xffffff12, "12"},
};

TEST(HexOutput, ByteAsTwoDigitsToStreamAndBufferedFile) {
  for (const byte_case& c : ByteCases) {
    SCOPED_TRACE(c.value);
    stream_block<16> s;
    append_byte_hex(*s, c.value);
    EXPECT_EQ(written(*s), c.text);

    stream_block<16> out;
    buffered_file_block<6> f{*out};
    write_byte_hex_buffered(*f, c.value);
    flush(*f);
    EXPECT_EQ(written(*out), c.text);
  }
}

struct int32_case {
  uint32_t value;
  std::string_view text;
};

constexpr int32_case Int32Cases[] = {
    {0x8899aa, "0x008899aa"},   {0, "0x00000000"},          {0xffffffff, "0xffffffff"},
    {0x12345678, "0x12345678"}, {0x80000000, "0x80000000"}, {0xabcdef01, "0xabcdef01"},
    {0x0000000f, "0x0000000f"},
};

TEST(HexOutput, Int32AsPrefixAndEightDigits) {
  for (const int32_case& c : Int32Cases) {
    SCOPED_TRACE(c.value);
    stream_block<16> s;
    write_int32_hex(*s, c.value);
    EXPECT_EQ(written(*s), c.text);

    // Ten bytes through a six-byte buffer: one flush on the way, one after.
    stream_block<16> out;
    buffered_file_block<6> f{*out};
    write_int32_hex_buffered(*f, c.value);
    flush(*f);
    EXPECT_EQ(written(*out), c.text);
  }
}

TEST(HexOutput, Int32AppendsAfterWhatTheStreamHolds) {
  stream_block<16> s;
  write(*s, "ab"_s);
  write_int32_hex(*s, 0x1234);
  EXPECT_EQ(written(*s), "ab0x00001234");
}

TEST(HexOutput, BitsGiveOneDigitPerNibble) {
  stream_block<16> s;
  write_int32_hex_bits(*s, 0x12345678, 8);
  EXPECT_EQ(written(*s), "78");
  stream_block<16> none;
  write_int32_hex_bits(*none, 0x12345678, 0);
  EXPECT_EQ(written(*none), "");
  // Above 32 bits the value counts as zero-extended.
  stream_block<16> wide;
  write_int32_hex_bits(*wide, 0x12345678, 40);
  EXPECT_EQ(written(*wide), "0012345678");
}

TEST(HexOutput, Int32IntoAFullStreamIsFatal) {
  // No room for the prefix.
  outcome o = run_in_child([] {
    stream_block<1> s;
    write_int32_hex(*s, 0x1234);
  });
  EXPECT_EQ(o, (outcome{"", "stream overflow\n", 1}));
  // Room for the prefix and three digits.
  o = run_in_child([] {
    stream_block<5> s;
    write_int32_hex(*s, 0x1234);
  });
  EXPECT_EQ(o, (outcome{"", "append-byte: out of space\n", 1}));
}

struct emit_case {
  uint32_t value;
  int32_t width;
  std::string_view text;
};

constexpr emit_case EmitCases[] = {
    {0xab, 1, "ab "},
    {0x1234, 2, "34 12 "},
    {0xab, 2, "ab 00 "},
    {0xffffffff, 2, "ff ff "},
    {0x1234, 0, ""},
    {0x1234, -1, ""},
    {0x1234, INT32_MIN, ""},
    {0x1234, 4, "34 12 00 00 "},
    {0x1234, 5, "34 12 00 00 00 "},
    {0x12345678, 4, "78 56 34 12 "},
    // The shift is logical: beyond the fourth byte a negative value gives 00.
    {0xffffffff, 5, "ff ff ff ff 00 "},
    {0xfffffffe, 6, "fe ff ff ff 00 00 "},
    {0x80000000, 4, "00 00 00 80 "},
};

TEST(HexOutput, EmitHexWritesWidthBytesLowestFirst) {
  for (const emit_case& c : EmitCases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.value << " width " << std::dec << c.width);
    stream_block<64> out;
    buffered_file_block<6> f{*out};
    emit_hex(*f, c.value, c.width);
    flush(*f);
    EXPECT_EQ(written(*out), c.text);
  }
}

TEST(HexOutput, EmitHexDoesNotFlush) {
  stream_block<64> out;
  buffered_file_block<6> f{*out};
  emit_hex(*f, 0x1234, 2);
  // Six bytes fill the buffer exactly; nothing has reached the stream yet.
  EXPECT_EQ(written(*out), "");
  EXPECT_EQ(written(f->buffer), "34 12 ");
}

TEST(HexOutput, EmitHexArrayWritesEveryByteInOrder) {
  struct array_case {
    const string& array;
    std::string_view text;
  };
  const array_case cases[] = {
      {""_s, ""},
      {"\x01\x02\x03"_s, "01 02 03 "},
      {"\xff\x80\x00\x7f"_s, "ff 80 00 7f "},
  };
  for (const array_case& c : cases) {
    SCOPED_TRACE(c.text);
    stream_block<64> out;
    buffered_file_block<6> f{*out};
    emit_hex_array(*f, c.array);
    flush(*f);
    EXPECT_EQ(written(*out), c.text);
  }
}

}  // namespace
}  // namespace hexlink::testing
