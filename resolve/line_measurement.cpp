#include "resolve/line_measurement.h"

#include "resolve/listing_words.h"
#include "text/metadata.h"
#include "text/words.h"

namespace hexlink {

int32_t num_bytes(stream& line) {
  rewind_stream(line);
  uint32_t total = 0;
  slice word;
  while (true) {
    next_word(line, word);
    // Nothing after a comment, a label definition or a segment header is
    // part of the image.
    const word_kind kind = classify_word(word);
    if (kind != word_kind::byte && kind != word_kind::reference) break;
    total += static_cast<uint32_t>(compute_width_of_slice(word));
  }
  rewind_stream(line);
  return static_cast<int32_t>(total);
}

int32_t compute_width_of_slice(const slice& word) {
  if (has_metadata(word, "imm32"_s)) return 4;
  if (has_metadata(word, "disp32"_s)) return 4;
  if (has_metadata(word, "imm16"_s)) return 2;
  if (has_metadata(word, "disp16"_s)) return 2;
  return 1;
}

int32_t compute_width(const string& word) {
  return compute_width_of_slice(slice_of(word));
}

}  // namespace hexlink
