// Hexadecimal output: lowercase, zero-padded digits.
#pragma once

#include <array>
#include <cstdint>

#include "io/buffered_file.h"
#include "io/stream.h"
#include "io/string.h"

namespace hexlink {

// The digit of a value 0..15.
uint32_t to_hex_char(uint32_t n);
// Two digits of the value's low byte.
void append_byte_hex(stream& s, uint32_t n);
void write_byte_hex_buffered(buffered_file& f, uint32_t n);
// "0x" and eight digits.
void write_int32_hex(stream& s, uint32_t n);
void write_int32_hex_buffered(buffered_file& f, uint32_t n);
// The digits of the value's low `bits` bits, most significant first.
void write_int32_hex_bits(stream& s, uint32_t n, int32_t bits);
void write_int32_hex_bits_buffered(buffered_file& f, uint32_t n, int32_t bits);
// `width` bytes of n, least significant first, each as two digits and a space.
void emit_hex(buffered_file& f, uint32_t n, int32_t width);
// The two digits of every byte value, "00" to "ff".
inline constexpr auto Byte_digits = [] {
  std::array<uint8_t, 512> t{};
  for (int b = 0; b < 256; ++b) {
    t[2 * b] = static_cast<uint8_t>("0123456789abcdef"[b >> 4]);
    t[2 * b + 1] = static_cast<uint8_t>("0123456789abcdef"[b & 0xf]);
  }
  return t;
}();
// The text that emit_hex writes for `count` bytes of n (count >= 0), stored
// at `to`: 3 x count bytes. Returns the address past them; n is left shifted
// past the bytes written (logically: past the fourth byte every byte is 0).
// Inline: emission formats every label reference with it, with a width known
// at the call.
inline uint8_t* put_hex_bytes(uint8_t* to, uint32_t& n, int32_t count) {
  for (int32_t k = 0; k < count; ++k) {
    const uint8_t* pair = &Byte_digits[2 * (n & 0xff)];
    to[0] = pair[0];
    to[1] = pair[1];
    to[2] = ' ';
    to += 3;
    n >>= 8;
  }
  return to;
}
// emit_hex of width 1 for each byte of the array (a string).
void emit_hex_array(buffered_file& f, const string& a);

}  // namespace hexlink
