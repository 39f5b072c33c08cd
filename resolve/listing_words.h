// The words of a listing: their kinds, and the start word of a segment header.
// Measurement, emission and the labels pass all read a line's words here, so
// they cannot disagree about one.
#pragma once

#include <bit>
#include <cstdint>

#include "platform/word.h"
#include "text/metadata.h"
#include "text/scanners.h"
#include "text/slice.h"
#include "text/words.h"

namespace hexlink {

enum class word_kind {
  end_of_line,       // the null or an empty word: the line has no further word
  comment,           // begins with '#'; runs to the end of the line
  label_definition,  // ends in ':'; the rest of its line is dropped
  segment_header,    // exactly "=="; its name and optional start follow
  byte,              // any other word of exactly two bytes, copied as it is
  reference,         // any other word: a label's name and its metadata
};

// The metadata of a listing's fields, which give a word its width and a
// label reference the bytes it is written as; bit i of carried_metadata(word,
// Field_metadata) stands for Field_metadata[i].
inline const string* const Field_metadata[] = {&"imm8"_s,  &"imm16"_s,  &"imm32"_s,
                                               &"disp8"_s, &"disp16"_s, &"disp32"_s};
inline constexpr uint32_t Imm8 = 1 << 0, Imm16 = 1 << 1, Imm32 = 1 << 2, Disp8 = 1 << 3,
                          Disp16 = 1 << 4, Disp32 = 1 << 5;

// The bit of Field_metadata that one metadata (never empty) stands for, or 0:
// its length picks the names it may be, and their bytes are compared as
// little-endian words.
inline uint32_t field_metadatum(const uint8_t* start, const uint8_t* end) {
  constexpr auto bytes4 = [](const char* s) {
    return uint32_t{uint8_t(s[0])} | uint32_t{uint8_t(s[1])} << 8 | uint32_t{uint8_t(s[2])} << 16 |
           uint32_t{uint8_t(s[3])} << 24;
  };
  const uintptr_t length = address(end) - address(start);
  if (length < 4 || length > 6) return 0;
  const uint32_t head = load32(start);
  if (length == 4) return head == bytes4("imm8") ? Imm8 : 0;
  if (length == 5) {
    const uint8_t last = start[4];
    if (head == bytes4("imm1")) return last == '6' ? Imm16 : 0;
    if (head == bytes4("imm3")) return last == '2' ? Imm32 : 0;
    if (head == bytes4("disp")) return last == '8' ? Disp8 : 0;
    return 0;
  }
  if (head != bytes4("disp")) return 0;
  if (start[4] == '1' && start[5] == '6') return Disp16;
  if (start[4] == '3' && start[5] == '2') return Disp32;
  return 0;
}

// Bit i set when byte i of the eight is '/': the exact test of each byte (no
// carry passes from one byte to the next), its flags gathered into the low
// byte by one multiplication.
inline uint64_t separator_bits(uint64_t x) {
  constexpr uint64_t Low7 = 0x7f7f7f7f7f7f7f7fULL;
  x ^= Every_byte_01 * '/';
  const uint64_t zero = ~(((x & Low7) + Low7) | x | Low7);
  return ((zero >> 7) * 0x0102040810204080ULL) >> 56;
}

// carried_metadata(word, Field_metadata), each metadata compared once by
// field_metadatum rather than with each of the six names in turn: every
// reference of every line is measured with it. A word of at most 64 bytes is
// cut at its '/' bytes from a mask of them, found eight bytes at a time; the
// pieces are those of any_metadata.
inline uint32_t field_metadata(const slice& word) {
  const uint8_t* const p = word.start;
  if (address(p) + 3 > address(word.end)) return 0;  // as in any_metadata
  const uintptr_t n = address(word.end) - address(p);
  uint32_t carried = 0;
  if (n > 64) {
    any_metadata(word, [&](const uint8_t* start, const uint8_t* end) {
      carried |= field_metadatum(start, end);
      return false;
    });
    return carried;
  }
  uint64_t separators = 0;
  if (n >= 8) {
    uintptr_t i = 0;
    for (; i + 8 <= n; i += 8) separators |= separator_bits(load64(p + i)) << i;
    if (i < n) separators |= separator_bits(load64(p + n - 8)) << (n - 8);
  } else {
    for (uintptr_t i = 0; i < n; ++i) {
      if (p[i] == '/') separators |= uint64_t{1} << i;
    }
  }
  const uint64_t bytes = n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
  const uint64_t others = bytes & ~separators;
  if (others == 0) return 0;
  // Past the '/' bytes before the datum, to the '/' that ends it.
  uint64_t after = separators & (~uint64_t{0} << std::countr_zero(others));
  while (after != 0) {
    const uint64_t rest = others & (~uint64_t{0} << std::countr_zero(after));
    if (rest == 0) break;
    const int32_t start = std::countr_zero(rest);
    after = separators & (~uint64_t{0} << start);
    const int32_t end = after == 0 ? static_cast<int32_t>(n) : std::countr_zero(after);
    carried |= field_metadatum(p + start, p + end);
  }
  return carried;
}

// The part of a word before its first '/' (after any '/' it starts with), as
// next-token-from-slice takes it: the name a label reference looks up. Eight
// bytes at a time while eight are left, every reference being cut here.
inline slice datum_of(const slice& word) {
  const uint8_t* p = word.start;
  const uint8_t* const end = word.end;
  while (address(p) < address(end) && *p == '/') ++p;
  const uint8_t* const start = p;
  while (address(p) < address(end) && address(end) - address(p) >= 8) {
    const int32_t k = first_byte_equal(load64(p), '/');
    if (k < 8) return {start, p + k};
    p += 8;
  }
  while (address(p) < address(end) && *p != '/') ++p;
  return {start, p};
}

// The kind of a word, by the first test it passes, in the order above.
inline word_kind classify_word(const slice& word) {
  if (slice_empty(word)) return word_kind::end_of_line;
  if (*word.start == '#') return word_kind::comment;
  if (is_label(word)) return word_kind::label_definition;
  if (slice_equal(word, "=="_s)) return word_kind::segment_header;
  if (slice_length(word) == 2) return word_kind::byte;
  return word_kind::reference;
}

// The word "==" has just been read from the line: skips the segment's name and
// returns the word that gives its start, empty when the header has none. Any
// words after it are not part of the header.
inline slice segment_start_word(stream& line) {
  slice word;
  next_word(line, word);  // the segment's name
  next_word(line, word);
  return word;
}

}  // namespace hexlink
