#include "io/decimal.h"

#include "io/failure.h"

namespace hexlink {

void write_int32_decimal(stream& s, int32_t n) {
  // A sign and at most ten digits, least significant digit last in the
  // scratch so that the text is copied front to back.
  uint8_t text[11];
  int32_t first = 11;
  // The magnitude is taken unsigned, so -2147483648 needs no special case.
  uint32_t magnitude = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  do {
    text[--first] = static_cast<uint8_t>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (n < 0) text[--first] = '-';

  int32_t w = s.write;
  int32_t size = s.size;
  uint8_t* data = s.data();
  for (int32_t i = first; i < 11; ++i) {
    if (w >= size) fatal("write-int32-decimal: out of space\n"_s);
    data[w++] = text[i];
  }
  s.write = w;
}

bool is_decimal_digit(int32_t c) {
  return c >= '0' && c <= '9';
}

// Unlike the hex digits, everything goes through Stderr: bytes already
// waiting there come out ahead of the message.
int32_t to_decimal_digit(int32_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  die(via(Stderr, "to-decimal-digit: not a digit character: "_s),
      via_hex32(Stderr, static_cast<uint32_t>(c)), via(Stderr, Newline), flushed(Stderr));
}

}  // namespace hexlink
