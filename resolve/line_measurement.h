// Line measurement: how many bytes a line of the listing occupies in the
// image, known before the line is written.
#pragma once

#include <cstdint>

#include "io/stream.h"
#include "io/string.h"
#include "platform/word.h"
#include "resolve/listing_words.h"
#include "text/scanners.h"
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

// The count itself, for every reader of a listing's lines: the line of the
// bytes [begin, end) (a newline, if any, only at its end), from its start,
// each word that scan_word takes handed to `keep` with its kind and field
// metadata (the null word for the end of the line), and the widths of the
// words before the first one that ends the count summed. `past` is left just
// past the last word taken, so that after a segment header's "==" the
// header's own words come next, and after a definition the words it drops.
template <class Keep>
int32_t measure_line(const uint8_t* begin, const uint8_t* end, const uint8_t*& past, Keep&& keep) {
  uint32_t total = 0;
  const uint8_t* p = begin;
  while (true) {
    while (address(p) < address(end) && is_whitespace(*p)) ++p;
    if (address(p) >= address(end)) {
      past = p;
      keep(slice{}, word_kind::end_of_line, 0);
      break;
    }
    const scanned_word word = scan_word(p, end, begin);
    const slice taken{p, word.end};
    p = word.end;
    past = p;
    keep(taken, word.kind, word.carried);
    // Nothing after a comment, a label definition or a segment header is
    // part of the image.
    if (word.kind != word_kind::byte && word.kind != word_kind::reference) break;
    total += static_cast<uint32_t>(counted_width(word.carried));
  }
  return static_cast<int32_t>(total);
}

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
