/*
 * Tells names from numbers by length and first byte, and writes a word whole or as its parsed
 * datum.
 */
#include "text/metadata.h"

#include "io/hex_output.h"
#include "text/hex_parsing.h"
#include "text/scanners.h"

namespace hexlink {

bool is_valid_name(const slice& datum) {
  if (slice_empty(datum)) return false;
  // So "ab" is parsed as hex in emit, while "abcd" stays a name.
  if (slice_length(datum) == 2) return false;
  uint8_t first = *datum.start;
  if (first == '-') return false;
  if (first >= '0' && first <= '9') return false;
  return true;
}

void emit(buffered_file& out, const slice& word, int32_t width) {
  slice datum;
  next_token_from_slice(word.start, word.end, '/', datum);
  if (is_valid_name(datum)) {
    write_slice_buffered(out, word);
    write_buffered(out, Space);
    return;
  }
  // A datum like "3q" ends the process here.
  emit_hex(out, static_cast<uint32_t>(parse_hex_int_from_slice(datum)), width);
}

}  // namespace hexlink
