// The words of a line of a listing as the text walk (read_parts.cpp) takes
// them: the words, kinds, field metadata, size and end that measure_line
// (resolve/line_measurement.h), the filter's count, gives, with a word that
// ends within 31 bytes cut from two SSE2 loads: its end, its '/' bytes and
// its '#' bytes found by comparisons of the 32 at once rather than by a
// scan for each (on c, the scans of field_metadata and line_mistake_of took
// nearly a third of the walk's instructions; bench/README.md). A byte word
// is taken as scan_word takes it, and any other word (a comment, one of 31
// bytes or more or with a control byte, one too near the end of the text
// to load 32) by scan_word itself.
#pragma once

#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "resolve/listing_words.h"
#include "text/scanners.h"
#include "text/slice.h"

namespace hexlink {

// A word of a line as walk_line hands it on: what scan_word makes of it,
// and of a reference whether it may open a mistake of the rest of its line
// (line_mistake_of, toolchain/line_checks.h): false only when it cannot.
struct walked_word {
  word_kind kind;
  const uint8_t* end;
  uint32_t carried;
  bool may_open_mistake;
};

// A word as scan_word takes it: a reference may open a mistake.
inline walked_word from_scan(const scanned_word& w) {
  return {w.kind, w.end, w.carried, w.kind == word_kind::reference};
}

// The word that begins at p, a byte that is not whitespace, before `end`,
// the end of its line (`begin`, at or before p, is the first byte that may be
// read; `limit`, at or after end, the end of the text, the last that may).
// Inlined into the walk, as scan_word is into measure_line: a call for every
// word cost more than the word.
[[gnu::always_inline]] inline walked_word walk_word(const uint8_t* p, const uint8_t* end,
                                                    const uint8_t* limit, const uint8_t* begin) {
  const uint8_t a = p[0];
  const uintptr_t left = address(end) - address(p);
  // Most words are bytes, two bytes and then whitespace or the line's end,
  // taken as scan_word takes them, without a load of 32.
  if (a != '#' && left >= 2 && !is_whitespace(p[1]) && (left == 2 || is_whitespace(p[2]))) {
    const uint8_t b = p[1];
    if (b == ':') return {word_kind::label_definition, p + 2, 0, false};
    if (a == '=' && b == '=') return {word_kind::segment_header, p + 2, 0, false};
    return {word_kind::byte, p + 2, 0, false};
  }
#if defined(__SSE2__)
  if (a != '#' && address(limit) - address(p) >= 32) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const auto mask = [](__m128i l, __m128i h) {
      return static_cast<uint32_t>(_mm_movemask_epi8(l)) |
             static_cast<uint32_t>(_mm_movemask_epi8(h)) << 16;
    };
    // The bytes of the 32 equal to c, one bit each.
    const auto equal = [&](char c) {
      const __m128i b = _mm_set1_epi8(c);
      return mask(_mm_cmpeq_epi8(low, b), _mm_cmpeq_epi8(high, b));
    };
    // Those below 33, where every whitespace byte lies: the word ends at the
    // first, unless it is a control byte, which belongs to the word.
    const __m128i space = _mm_set1_epi8(' ');
    uint32_t stops = mask(_mm_cmpeq_epi8(_mm_min_epu8(low, space), low),
                          _mm_cmpeq_epi8(_mm_min_epu8(high, space), high));
    // A word also ends at the end of its line.
    if (left < 32) stops |= uint32_t{1} << left;
    const auto n = static_cast<uint32_t>(std::countr_zero(stops | (uint32_t{1} << 31)));
    if (n < 31 && (n == left || is_whitespace(p[n]))) {
      const uint8_t* const q = p + n;
      if (q[-1] == ':') return {word_kind::label_definition, q, 0, false};
      const uint32_t bytes = (uint32_t{1} << n) - 1;
      const uint32_t slashes = equal('/') & bytes;
      const uint32_t hashes = equal('#') & bytes;
      // The mistakes begin with ';', a byte order mark or "==", or hold a
      // '#' after their first byte.
      const bool may_open = a == ';' || a == 0xef || a == '=' || (hashes & ~uint32_t{1}) != 0;
      return {word_kind::reference, q, n < 3 ? 0 : field_metadata_of_separators(p, n, slashes),
              may_open};
    }
  }
#else
  (void)limit;
#endif
  return from_scan(scan_word(p, end, begin));
}

// measure_line's count of the line of the bytes [begin, end), in a text
// that ends at `limit`: each word handed to `keep` with its kind, its field
// metadata and whether it may open a mistake, the null word for the end of
// the line, the widths of the words before the first that ends the count
// summed, and `past` left just past the last word taken.
template <class Keep>
int32_t walk_line(const uint8_t* begin, const uint8_t* end, const uint8_t* limit,
                  const uint8_t*& past, Keep&& keep) {
  uint32_t total = 0;
  const uint8_t* p = begin;
  while (true) {
    while (address(p) < address(end) && is_whitespace(*p)) ++p;
    if (address(p) >= address(end)) {
      past = p;
      keep(slice{}, word_kind::end_of_line, 0, false);
      break;
    }
    const walked_word word = walk_word(p, end, limit, begin);
    const slice taken{p, word.end};
    p = word.end;
    past = p;
    keep(taken, word.kind, word.carried, word.may_open_mistake);
    // Nothing after a comment, a label definition or a segment header is
    // part of the image.
    if (word.kind != word_kind::byte && word.kind != word_kind::reference) break;
    total += static_cast<uint32_t>(counted_width(word.carried));
  }
  return static_cast<int32_t>(total);
}

}  // namespace hexlink
