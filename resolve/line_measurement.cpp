#include "resolve/line_measurement.h"

#include "resolve/listing_words.h"
#include "text/metadata.h"
#include "text/words.h"

namespace hexlink {

namespace {

// The line held by a stream, measured from its start; its `read` is left
// past the last word taken.
template <class Keep>
int32_t measure(stream& line, Keep keep) {
  const uint8_t* const data = line.data();
  const uint8_t* past = data;
  const int32_t size = measure_line(data, data + static_cast<int32_t>(line.write), past, keep);
  line.read = static_cast<int32_t>(past - data);
  return size;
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
