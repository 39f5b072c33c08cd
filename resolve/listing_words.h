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
