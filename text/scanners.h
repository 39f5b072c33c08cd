// Character scanners and tokens.
//
// Each scanner comes in two forms: the stream form advances over a stream's
// unread bytes and moves its `read`; the range form scans [start, end) and
// returns the address where it stopped, changing nothing. Whitespace is
// exactly space, newline, tab and carriage return. A delimiter outside 0..255
// matches no byte.
#pragma once

#include <cstdint>

#include "io/stream.h"
#include "text/slice.h"

namespace hexlink {

// One test of a bit in a mask of the four bytes, rather than four comparisons:
// every word of every line is bounded by it.
inline bool is_whitespace(uint32_t c) {
  constexpr uint64_t Whitespace =
      (uint64_t{1} << ' ') | (uint64_t{1} << '\n') | (uint64_t{1} << '\t') | (uint64_t{1} << '\r');
  return c < 64 && ((Whitespace >> c) & 1) != 0;
}

// Space, tab and carriage return: the whitespace that does not end a line.
inline bool is_inline_whitespace(uint8_t c) {
  return c != '\n' && is_whitespace(c);
}
void skip_chars_matching(stream& s, uint32_t delimiter);
void skip_chars_not_matching(stream& s, uint32_t delimiter);
void skip_chars_matching_whitespace(stream& s);
void skip_chars_not_matching_whitespace(stream& s);
const uint8_t* skip_chars_matching_in_slice(const uint8_t* start, const uint8_t* end,
                                            uint32_t delimiter);
const uint8_t* skip_chars_not_matching_in_slice(const uint8_t* start, const uint8_t* end,
                                                uint32_t delimiter);
const uint8_t* skip_chars_matching_whitespace_in_slice(const uint8_t* start, const uint8_t* end);
const uint8_t* skip_chars_not_matching_whitespace_in_slice(const uint8_t* start,
                                                           const uint8_t* end);

// Skips delimiters, then takes the token up to the next delimiter, which is
// left unread. No token left: an empty slice at data offset `write`.
void next_token(stream& s, uint32_t delimiter, slice& out);
// The same over [start, end). No token left: an empty slice at `end`.
// Inline: emission takes the datum of a line's first word and of every label
// reference with it.
inline void next_token_from_slice(const uint8_t* start, const uint8_t* end, uint32_t delimiter,
                                  slice& out) {
  const uint8_t* p = start;
  while (address(p) < address(end) && *p == delimiter) ++p;
  out.start = p;
  while (address(p) < address(end) && *p != delimiter) ++p;
  out.end = p;
}

}  // namespace hexlink
