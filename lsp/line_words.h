// The words of a line of a listing or of a labels file, each with what
// hexlink makes of it: the words are cut and told apart by the filter's
// own scan_word (resolve/listing_words.h), so that what the editor shows
// is what the toolchain reads.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "resolve/listing_words.h"

namespace hexlink::lsp {

enum class word_role : uint8_t {
  byte,           // a byte of the image
  definition,     // "name:", its name without the ':'
  reference,      // "name/metadata", its name before the first '/'
  comment,        // from '#' to the line's end
  header,         // "==", which begins a segment header
  segment_name,   // the word after "=="
  segment_start,  // the word after the segment's name
  dropped,        // a word hexlink drops: after a definition or a header's start
  address,        // a labels file's address, after its name
};

struct line_word {
  word_role role;
  uint32_t begin;  // its bytes on the line, from the line's start
  uint32_t end;
  uint32_t name_begin;  // of a definition or a reference, its name
  uint32_t name_end;
  field written = field::none;  // of a reference: the first field it carries
  bool relative = false;        // a reference measured from the end of its line
};

// The words of the line [begin, end) of a listing's text (end at its
// newline or at the text's end), into `out`, which is cleared first.
void listing_line_words(std::string_view text, size_t begin, size_t end,
                        std::vector<line_word>& out);
// The same for a line of a labels file: a name (role definition) and its
// address, the rest dropped, or a comment.
void labels_line_words(std::string_view text, size_t begin, size_t end,
                       std::vector<line_word>& out);

// The word at byte `at` of its line (or the one that ends there), or null.
const line_word* word_at(const std::vector<line_word>& words, uint32_t at);

}  // namespace hexlink::lsp
