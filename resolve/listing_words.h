// The words of a listing: their kinds, and the start word of a segment header.
// Measurement, emission and the labels pass all read a line's words here, so
// they cannot disagree about one.
#pragma once

#include "text/metadata.h"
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

// carried_metadata(word, Field_metadata), each metadata compared once by
// field_metadatum rather than with each of the six names in turn: every word
// of every line is measured with it.
inline uint32_t field_metadata(const slice& word) {
  uint32_t carried = 0;
  any_metadata(word, [&](const uint8_t* start, const uint8_t* end) {
    carried |= field_metadatum(start, end);
    return false;
  });
  return carried;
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
