#include "io/hex_output.h"

namespace hexlink {

uint32_t to_hex_char(uint32_t n) {
  // Callers pass a masked nibble; the comparison is signed, as for every
  // digit value.
  if (static_cast<int32_t>(n) <= 9) return n + '0';
  return n - 10 + 'a';
}

void append_byte_hex(stream& s, uint32_t n) {
  append_byte(s, to_hex_char((n >> 4) & 0xf));
  append_byte(s, to_hex_char(n & 0xf));
}

void write_byte_hex_buffered(buffered_file& f, uint32_t n) {
  write_byte_buffered(f, to_hex_char((n >> 4) & 0xf));
  write_byte_buffered(f, to_hex_char(n & 0xf));
}

void write_int32_hex(stream& s, uint32_t n) {
  write(s, "0x"_s);
  write_int32_hex_bits(s, n, 32);
}

void write_int32_hex_buffered(buffered_file& f, uint32_t n) {
  write_buffered(f, "0x"_s);
  write_int32_hex_bits_buffered(f, n, 32);
}

// The shift stays below 32 for every bit count up to 32; a larger count would
// ask for a shift the language leaves undefined, so its high digits are zeros.
void write_int32_hex_bits(stream& s, uint32_t n, int32_t bits) {
  for (int32_t shift = bits - 4; shift >= 0; shift -= 4) {
    uint32_t digit = shift < 32 ? (n >> shift) & 0xf : 0;
    append_byte(s, to_hex_char(digit));
  }
}

void write_int32_hex_bits_buffered(buffered_file& f, uint32_t n, int32_t bits) {
  for (int32_t shift = bits - 4; shift >= 0; shift -= 4) {
    uint32_t digit = shift < 32 ? (n >> shift) & 0xf : 0;
    write_byte_buffered(f, to_hex_char(digit));
  }
}

// The shift is logical: past the fourth byte every byte is "00 ", whatever
// the sign of the value.
void emit_hex(buffered_file& f, uint32_t n, int32_t width) {
  for (int32_t i = 0; i < width; ++i) {
    write_byte_hex_buffered(f, n);
    write_byte_buffered(f, ' ');
    n >>= 8;
  }
}

void emit_hex_array(buffered_file& f, const string& a) {
  int32_t count = a.size;
  const uint8_t* bytes = a.data();
  for (int32_t i = 0; i < count; ++i) emit_hex(f, bytes[i], 1);
}

}  // namespace hexlink
