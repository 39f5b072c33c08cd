// Words: the runs of non-whitespace bytes of a line, as slices into it. A word
// that begins with '#' is a comment and runs to the end of the line.
#pragma once

#include <cstdint>
#include <cstring>

#include "io/stream.h"
#include "platform/word.h"
#include "text/scanners.h"
#include "text/slice.h"

namespace hexlink {

// How the end of a word is looked for: every byte read checked against the
// end, or none, where the caller knows that a newline comes first with at
// least eight bytes after it.
enum class scan { bounded, unbounded };

// The address of the first whitespace byte at or after p, or end: the end of
// the word that begins at p. The bytes from `begin` (at or before p) to end
// may be read. Eight bytes at a time: every whitespace byte lies below 33, and
// a control byte that is not whitespace belongs to the word; the last few
// bytes before end are taken from the last eight, when there are eight.
template <scan S = scan::bounded>
inline const uint8_t* word_end(const uint8_t* p, const uint8_t* end, const uint8_t* begin) {
  while (S == scan::unbounded || address(end) - address(p) >= 8) {
    const int32_t k = first_byte_below(load64(p), 33);
    p += k;
    if (k == 8) continue;
    if (is_whitespace(*p)) return p;
    ++p;  // a control byte, part of the word
  }
  auto left = static_cast<int32_t>(address(end) - address(p));
  if (left > 0 && address(end) - address(begin) >= 8) {
    // The bytes from p on, at the bottom of the last eight; zeros above them
    // stop the search at end.
    uint64_t x = load64(end - 8) >> (8 * (8 - left));
    while (true) {
      const int32_t k = first_byte_below(x, 33);
      if (k >= left) return end;
      p += k;
      if (is_whitespace(*p)) return p;
      ++p;
      x >>= 8 * (k + 1);
      left -= k + 1;
    }
  }
  while (address(p) < address(end) && !is_whitespace(*p)) ++p;
  return p;
}

// The next word of the bytes from p to end, the rest of one line (`begin`,
// at or before p, is the first byte that may be read), or the null slice
// when none is left; p is moved past it. A comment runs to the newline that
// ends the line, which stays unread. Inline: every word of every line comes
// through it or through next_word, which takes its words here.
inline slice next_word_in(const uint8_t*& p, const uint8_t* end, const uint8_t* begin) {
  while (address(p) < address(end) && is_whitespace(*p)) ++p;
  if (address(p) >= address(end)) return slice{};
  const uint8_t* const start = p;
  if (*p == '#') {
    const void* newline = std::memchr(p, '\n', address(end) - address(p));
    p = newline == nullptr ? end : static_cast<const uint8_t*>(newline);
  } else {
    p = word_end(p, end, begin);
  }
  return slice{start, p};
}

// The next word of the line, or the null slice when none is left. It makes
// the scans of skip-chars-matching-whitespace and of its opposite over the
// line's indices.
inline void next_word(stream& line, slice& out) {
  const uint8_t* const data = line.data();
  const uint8_t* p = data + static_cast<int32_t>(line.read);
  out = next_word_in(p, data + static_cast<int32_t>(line.write), data);
  line.read = static_cast<int32_t>(p - data);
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
