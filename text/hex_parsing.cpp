#include "text/hex_parsing.h"

#include "io/failure.h"

namespace hexlink {

namespace {

// The parse of [p, end): an optional '-', an optional "0" with an optional
// "x" after it, then digits. Nothing at or past end is read.
int32_t parse_hex_range(const uint8_t* p, const uint8_t* end) {
  bool negative = false;
  if (address(p) < address(end) && *p == '-') {
    negative = true;
    ++p;
  }
  if (address(p) < address(end) && *p == '0') {
    ++p;
    if (address(p) >= address(end)) return 0;
    if (*p == 'x') ++p;
  }
  // Accumulated unsigned: digits beyond the eighth push the high ones out.
  uint32_t value = 0;
  for (; address(p) < address(end); ++p) {
    value = value * 16 + static_cast<uint32_t>(from_hex_char(*p));
  }
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

}  // namespace

int32_t parse_hex_int_from_slice(const slice& s) {
  return parse_hex_range(s.start, s.end);
}

int32_t parse_hex_int(const string& s) {
  return parse_hex_range(s.data(), s.end());
}

bool is_hex_int(const slice& s) {
  const uint8_t* p = s.start;
  const uint8_t* end = s.end;
  if (address(p) >= address(end)) return false;
  if (*p == '-') ++p;
  if (address(p) < address(end) && *p == '0') {
    ++p;
    if (address(p) >= address(end)) return true;
    if (*p == 'x') ++p;
  }
  for (; address(p) < address(end); ++p) {
    if (!is_hex_digit(*p)) return false;
  }
  return true;
}

bool is_hex_digit(int32_t c) {
  if (c < '0') return false;
  if (c <= '9') return true;
  if (c > 'f') return false;
  if (c >= 'a') return true;
  return false;
}

// The code of a bad character is printed through Stderr, whose buffer is
// emptied first so that nothing unrelated comes out inside the message.
int32_t from_hex_char(int32_t c) {
  if (c >= '0' && c <= 'f') {
    if (c <= '9') return c - '0';
    if (c >= 'a') return c - 'a' + 10;
  }
  die(to_fd2("invalid hex char: "_s), dropped(Stderr), via_hex32(Stderr, static_cast<uint32_t>(c)),
      flushed(Stderr), to_fd2(Newline));
}

}  // namespace hexlink
