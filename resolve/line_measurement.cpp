#include "resolve/line_measurement.h"

#include "resolve/listing_words.h"
#include "text/metadata.h"
#include "text/words.h"

namespace hexlink {

namespace {

// The count itself, for num_bytes and cut_line alike: from the line's start,
// each word taken is classified and handed to `keep` with its field
// metadata, and the widths of the words before the first one that ends the
// count are summed.
template <class Keep>
int32_t measure(stream& line, Keep keep) {
  rewind_stream(line);
  uint32_t total = 0;
  slice word;
  const int32_t w = line.write;
  const uint8_t* const data = line.data();
  while (true) {
    // Most words are bytes: two bytes that are neither whitespace, nor '#'
    // first, ':' last or "==", followed by whitespace or the line's end.
    // next_word and classify_word would cut and classify them so; here they
    // are taken without either.
    int32_t r = line.read;
    while (r < w && is_whitespace(data[r])) ++r;
    if (w - r >= 2) {
      const uint8_t a = data[r];
      const uint8_t b = data[r + 1];
      if (!is_whitespace(a) && !is_whitespace(b) && (w - r == 2 || is_whitespace(data[r + 2])) &&
          a != '#' && b != ':' && !(a == '=' && b == '=')) {
        line.read = r + 2;
        keep(slice{data + r, data + r + 2}, word_kind::byte, 0);
        total += 1;
        continue;
      }
    }
    line.read = r;
    next_word(line, word);
    const word_kind kind = classify_word(word);
    // Nothing after a comment, a label definition or a segment header is
    // part of the image.
    if (kind != word_kind::byte && kind != word_kind::reference) {
      keep(word, kind, 0);
      break;
    }
    // A byte word is two bytes long: too short for a metadata (a byte of
    // datum, a '/' and a byte of its own), so it carries none.
    const uint32_t carried = kind == word_kind::byte ? 0 : field_metadata(word);
    keep(word, kind, carried);
    total += static_cast<uint32_t>(width_of_field_metadata(carried));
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
