#include "resolve/line_measurement.h"

#include "resolve/listing_words.h"
#include "text/metadata.h"
#include "text/words.h"

namespace hexlink {

namespace {

// The count itself, for num_bytes and cut_line alike: from the line's start,
// each word that scan_word takes is handed to `keep` with its kind and field
// metadata, and the widths of the words before the first one that ends the
// count are summed. The line's `read` follows the words taken.
template <class Keep>
int32_t measure(stream& line, Keep keep) {
  rewind_stream(line);
  uint32_t total = 0;
  const int32_t w = line.write;
  const uint8_t* const data = line.data();
  int32_t r = 0;
  while (true) {
    while (r < w && is_whitespace(data[r])) ++r;
    if (r >= w) {
      line.read = r;
      keep(slice{}, word_kind::end_of_line, 0);
      break;
    }
    const scanned_word word = scan_word(data + r, data + w, data);
    const slice taken{data + r, word.end};
    r = static_cast<int32_t>(word.end - data);
    line.read = r;
    keep(taken, word.kind, word.carried);
    // Nothing after a comment, a label definition or a segment header is
    // part of the image.
    if (word.kind != word_kind::byte && word.kind != word_kind::reference) break;
    total += static_cast<uint32_t>(counted_width(word.carried));
  }
  return static_cast<int32_t>(total);
}

}  // namespace

void cut_line(stream& line, line_words& out) {
  int32_t kept = 0;
  out.size = measure(line, [&](const slice& word, word_kind kind, uint32_t carried) {
    if (kept == line_words::Max_words) return;
    out.words[kept] = word;
    out.kinds[kept] = kind;
    out.carried[kept] = carried;
    ++kept;
  });
  out.kept = kept;
}

int32_t num_bytes(stream& line) {
  const int32_t size = measure(line, [](const slice&, word_kind, uint32_t) {});
  rewind_stream(line);
  return size;
}

// The first of imm32, disp32, imm16 and disp16 that the word carries decides,
// all found in one pass over the word.
int32_t compute_width_of_slice(const slice& word) {
  return width_of_field_metadata(field_metadata(word));
}

int32_t width_of_field_metadata(uint32_t carried) {
  return counted_width(carried);
}

int32_t compute_width(const string& word) {
  return compute_width_of_slice(slice_of(word));
}

}  // namespace hexlink
