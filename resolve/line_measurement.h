// Line measurement: how many bytes a line of the listing occupies in the
// image, known before the line is written.
#pragma once

#include <cstdint>

#include "io/stream.h"
#include "io/string.h"
#include "resolve/listing_words.h"
#include "text/slice.h"

namespace hexlink {

// A line cut into its words once: from the line's start, the words up to and
// including the first one that ends the count (the empty word at the line's
// end, a comment, a label definition or "=="), each with its kind, and the
// line's size. Emission writes a line from its words here, so that each line
// is cut once for measurement and emission alike, by the rules of num_bytes.
struct line_words {
  // A line of 512 bytes, the most a line buffer holds, has at most 256
  // words, and then the word that ends the count.
  static constexpr int32_t Max_words = 257;
  int32_t size = 0;  // the line's bytes in the image: what num_bytes gives
  int32_t kept = 0;  // words kept, the first Max_words of those taken
  slice words[Max_words];
  word_kind kinds[Max_words];
  // Of a byte or a reference, its field metadata (listing_words.h), found
  // once for its width and kept for emission; 0 for the word ending the count.
  uint32_t carried[Max_words];
};

// Cuts the line from its start: its `read` is set to 0 first and is left just
// past the last word taken, so that after a segment header's "==" the
// header's own words come next. Any stream may be cut; of a line longer than
// 512 bytes only the first Max_words words are kept, all are measured.
void cut_line(stream& line, line_words& out);
// The sum of the widths of the line's words, up to the first empty word,
// comment, label definition or "=="; the line's `read` is 0 afterwards.
int32_t num_bytes(stream& line);
// 4 for imm32 or disp32, 2 for imm16 or disp16, else 1.
int32_t compute_width_of_slice(const slice& word);
// The same width from the word's field metadata, carried_metadata(word,
// Field_metadata): the first of imm32, disp32, imm16 and disp16 it carries.
int32_t width_of_field_metadata(uint32_t carried);
int32_t compute_width(const string& word);

}  // namespace hexlink
