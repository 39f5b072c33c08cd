#include "resolve/line_measurement.h"

#include "text/metadata.h"
#include "text/words.h"

namespace hexlink {

namespace {

// A word that ends the count: nothing after it on the line is part of the
// image (a comment, a label definition, a segment header).
bool ends_count(const slice& word) {
  if (*word.start == '#') return true;
  if (word.end[-1] == ':') return true;
  return slice_equal(word, "=="_s);
}

}  // namespace

int32_t num_bytes(stream& line) {
  rewind_stream(line);
  uint32_t total = 0;
  slice word;
  while (true) {
    next_word(line, word);
    if (slice_empty(word) || ends_count(word)) break;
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
