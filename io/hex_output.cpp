#include "io/hex_output.h"

#include <array>

namespace hexlink {

namespace {

// The digit of a nibble, as to_hex_char gives it.
inline uint8_t digit(uint32_t nibble) {
  return static_cast<uint8_t>("0123456789abcdef"[nibble]);
}

}  // namespace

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
  const uint8_t digits[2] = {digit((n >> 4) & 0xf), digit(n & 0xf)};
  write_bytes_buffered(f, digits, digits + 2);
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

// The digits go out through the buffer in runs of up to 16, which writes them
// exactly as one at a time would.
void write_int32_hex_bits_buffered(buffered_file& f, uint32_t n, int32_t bits) {
  uint8_t text[16];
  int32_t k = 0;
  for (int32_t shift = bits - 4; shift >= 0; shift -= 4) {
    text[k++] = digit(shift < 32 ? (n >> shift) & 0xf : 0);
    if (k == sizeof text) {
      write_bytes_buffered(f, text, text + k);
      k = 0;
    }
  }
  write_bytes_buffered(f, text, text + k);
}

// The shift is logical: past the fourth byte every byte is "00 ", whatever
// the sign of the value. The text goes out in runs of up to eight bytes'
// worth, which the buffer writes exactly as it would write them one by one.
void emit_hex(buffered_file& f, uint32_t n, int32_t width) {
  constexpr int32_t Run = 8;
  uint8_t text[3 * Run];
  for (int64_t i = 0; i < width; i += Run) {
    const auto count = static_cast<int32_t>(width - i < Run ? width - i : Run);
    write_bytes_buffered(f, text, put_hex_bytes(text, n, count));
  }
}

void emit_hex_array(buffered_file& f, const string& a) {
  int32_t count = a.size;
  const uint8_t* bytes = a.data();
  for (int32_t i = 0; i < count; ++i) emit_hex(f, bytes[i], 1);
}

}  // namespace hexlink
