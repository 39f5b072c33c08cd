// Words: the runs of non-whitespace bytes of a line, as slices into it. A word
// that begins with '#' is a comment and runs to the end of the line.
#pragma once

#include <cstdint>
#include <cstring>

#include "io/stream.h"
#include "text/scanners.h"
#include "text/slice.h"

namespace hexlink {

// The next word of the line, or the null slice when none is left. Inline:
// every word of every line comes through it, more than once. It makes the
// scans of skip-chars-matching-whitespace and of its opposite over the line's
// indices; a comment runs to the newline that ends the line, which stays
// unread.
inline void next_word(stream& line, slice& out) {
  int32_t r = line.read;
  const int32_t w = line.write;
  const uint8_t* data = line.data();
  while (r < w && is_whitespace(data[r])) ++r;
  if (r >= w) {
    line.read = r;
    out = slice{};
    return;
  }
  out.start = data + r;
  if (data[r] == '#') {
    const void* newline = std::memchr(data + r, '\n', static_cast<size_t>(w - r));
    r = newline == nullptr ? w : static_cast<int32_t>(static_cast<const uint8_t*>(newline) - data);
  } else {
    // Eight bytes at a time: every whitespace byte lies below 33, so the word
    // runs on to the first such byte that is whitespace. The last few bytes
    // of a line of eight or more are taken from its last eight.
    while (true) {
      const int32_t left = w - r;
      int32_t k;
      if (left >= 8) {
        k = first_byte_below(load64(data + r), 33);
      } else if (w >= 8 && left > 0) {
        k = first_byte_below(load64(data + w - 8) >> (8 * (8 - left)), 33);
        if (k > left) k = left;
      } else {
        while (r < w && !is_whitespace(data[r])) ++r;
        break;
      }
      r += k;
      if (r >= w || is_whitespace(data[r])) break;
      if (k < 8) ++r;  // a control byte, part of the word
    }
  }
  line.read = r;
  out.end = data + r;
}
// Like next_word, but a string literal in double quotes (with any metadata
// behind it) is one word; skips spaces only, and a comment takes the rest of
// the line, newline included.
void next_word_or_string(stream& line, slice& out);
// From the opening quote at `read`, moves `read` past the closing quote, or to
// `write`.
void skip_string(stream& line);
// The address past the closing quote of the literal that opens at start, or
// end.
const uint8_t* skip_string_in_slice(const uint8_t* start, const uint8_t* end);
// Moves `read` from the byte after it to the first ')', or to `write`.
void skip_until_close_paren(stream& line);
// The address of the first ')' after start, or end.
const uint8_t* skip_until_close_paren_in_slice(const uint8_t* start, const uint8_t* end);

}  // namespace hexlink
