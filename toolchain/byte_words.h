// The bytes of a listing as an image holds them, and the hex digits that
// spell them: a word of two hex digits,
// in either case, is the byte they spell. hexlink copies a two-character
// word as it is; the image, the checks and the suggestions read it here.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "text/slice.h"

namespace hexlink {

// The lowercase hex digits, by their values: every hex number the toolchain
// writes takes its digits here.
inline constexpr char Hex_digits[] = "0123456789abcdef";

// The value of every byte as a hex digit (either case), or 0xff.
inline constexpr auto Hex_values = [] {
  std::array<uint8_t, 256> v{};
  for (auto& x : v) x = 0xff;
  for (int c = '0'; c <= '9'; ++c) v[c] = static_cast<uint8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) v[c] = static_cast<uint8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) v[c] = static_cast<uint8_t>(c - 'A' + 10);
  return v;
}();

// The value of a byte word of two hex digits (either case), or -1.
inline int32_t byte_value(const slice& word) {
  const uint8_t high = Hex_values[word.start[0]];
  const uint8_t low = Hex_values[word.start[1]];
  return high == 0xff || low == 0xff ? -1 : high << 4 | low;
}

// Whether a word is two hex digits (either case).
inline bool is_hex_pair(std::string_view w) {
  return w.size() == 2 && Hex_values[static_cast<uint8_t>(w[0])] != 0xff &&
         Hex_values[static_cast<uint8_t>(w[1])] != 0xff;
}

// An ASCII letter in lowercase; any other byte as it is.
inline char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace hexlink
