#include "text/metadata.h"

#include "io/hex_output.h"
#include "text/hex_parsing.h"
#include "text/scanners.h"

namespace hexlink {

bool has_metadata(const slice& word, const string& s) {
  slice piece;
  // The first piece is the datum; it is passed over, never compared.
  next_token_from_slice(word.start, word.end, '/', piece);
  while (true) {
    next_token_from_slice(piece.end, word.end, '/', piece);
    if (slice_empty(piece)) return false;
    if (slice_equal(piece, s)) return true;
  }
}

bool is_valid_name(const slice& datum) {
  if (slice_empty(datum)) return false;
  if (slice_length(datum) == 2) return false;
  uint8_t first = *datum.start;
  if (first == '-') return false;
  if (first >= '0' && first <= '9') return false;
  return true;
}

bool is_label(const slice& word) {
  if (slice_empty(word)) return false;
  return word.end[-1] == ':';
}

void emit(buffered_file& out, const slice& word, int32_t width) {
  slice datum;
  next_token_from_slice(word.start, word.end, '/', datum);
  if (is_valid_name(datum)) {
    write_slice_buffered(out, word);
    write_buffered(out, Space);
    return;
  }
  emit_hex(out, static_cast<uint32_t>(parse_hex_int_from_slice(datum)), width);
}

}  // namespace hexlink
