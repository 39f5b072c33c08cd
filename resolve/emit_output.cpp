#include "resolve/emit_output.h"

#include "io/hex_output.h"
#include "text/hex_parsing.h"
#include "io/lines.h"
#include "platform/word.h"
#include "memory/table.h"
#include "resolve/label_index.h"
#include "resolve/line_measurement.h"
#include "resolve/listing_words.h"
#include "text/metadata.h"
#include "text/scanners.h"
#include "text/slice.h"
#include "text/words.h"

namespace hexlink {

namespace {

constexpr int32_t Line_size = 0x200;

// The part of a word before its first '/'.
slice datum_of(const slice& word) {
  slice datum;
  next_token_from_slice(word.start, word.end, '/', datum);
  return datum;
}

// "# 0x" and the address's eight digits, on a line of their own.
void write_address_comment(buffered_file& out, uint32_t address) {
  write_buffered(out, "# "_s);
  write_int32_hex_buffered(out, address);
  write_buffered(out, Newline);
}

// The word "==" has just been read: the segment's name, then its optional
// start. Fill bytes take the running address up to the start, never back.
void emit_segment_header(stream& line, buffered_file& out, uint32_t& address) {
  const slice word = segment_start_word(line);
  if (slice_empty(word)) {
    write_address_comment(out, address);
    return;
  }
  const auto start = static_cast<uint32_t>(parse_hex_int_from_slice(word));
  write_address_comment(out, address);
  while (address < start) {
    if ((address & 7) == 0) write_buffered(out, Newline);
    write_buffered(out, "00 "_s);
    address += 1;
  }
  write_buffered(out, Newline);
  write_address_comment(out, address);
}

// Both messages of a displacement out of range, and the missing metadata,
// end without a newline.
[[noreturn]] void disp8_too_far(const slice& word, const string& text) {
  die(via(Stderr, word), flushed(Stderr), to_fd2(text));
}

[[noreturn]] void missing_metadata(const slice& word) {
  die(to_fd2("emit-output: missing metadata in "_s), via(Stderr, word), flushed(Stderr));
}

// A label reference: the label is looked up before its metadata are, so an
// unknown name fails as such whatever it carries. `address` is the address
// just past the line.
void emit_reference(const slice& word, buffered_file& out, const stream& labels, label_index& index,
                    uint32_t address, bool relative_disp32) {
  const slice datum = datum_of(word);
  const uint8_t* row_value = index.find(labels, datum, index.hash(datum));
  if (row_value == nullptr) get_slice_not_found(datum, "label table"_s);
  const uint32_t value = load32(row_value);
  const uint32_t relative = value - address;
  if (has_metadata(word, "imm8"_s)) {
    emit_hex(out, value, 1);
  } else if (has_metadata(word, "imm16"_s)) {
    emit_hex(out, value, 2);
  } else if (has_metadata(word, "imm32"_s)) {
    emit_hex(out, value, 4);
  } else if (has_metadata(word, "disp8"_s)) {
    const auto d = static_cast<int32_t>(relative);
    if (d > 127) disp8_too_far(word, ": label too far below for /disp8; use /disp32"_s);
    if (d < -128) disp8_too_far(word, ": label too far above for /disp8; use /disp32"_s);
    emit_hex(out, relative, 1);
  } else if (has_metadata(word, "disp16"_s)) {
    emit_hex(out, relative, 2);
  } else if (has_metadata(word, "disp32"_s)) {
    emit_hex(out, relative_disp32 ? relative : value, 4);
  } else {
    missing_metadata(word);
  }
}

}  // namespace

void emit_output(stream& in, buffered_file& out, const stream& labels) {
  static label_index index;
  index.clear();
  emit_output(in, out, labels, index);
}

void emit_output(stream& in, buffered_file& out, const stream& labels, label_index& index) {
  stream_block<Line_size> line;
  slice word;
  uint32_t address = Image_start;
  while (true) {
    clear_stream(*line);
    read_line(in, *line);
    if (line->write == 0) return;
    // Relative fields are measured from the end of the line.
    address += static_cast<uint32_t>(num_bytes(*line));
    const bool relative_disp32 = is_relative_call_or_jump(*line);
    rewind_stream(*line);
    bool more = true;
    while (more) {
      next_word(*line, word);
      switch (classify_word(word)) {
        case word_kind::end_of_line:
        case word_kind::comment:
          write_buffered(out, Newline);
          more = false;
          break;
        case word_kind::label_definition:
          // Drops the rest of its line, newline included.
          more = false;
          break;
        case word_kind::segment_header:
          emit_segment_header(*line, out, address);
          more = false;
          break;
        case word_kind::byte:
          write_slice_buffered(out, word);
          write_buffered(out, Space);
          break;
        case word_kind::reference:
          emit_reference(word, out, labels, index, address, relative_disp32);
          break;
      }
    }
  }
}

bool is_relative_call_or_jump(stream& line) {
  slice word;
  next_word(line, word);
  if (slice_empty(word)) return false;
  const slice datum = datum_of(word);
  if (slice_equal(datum, "e8"_s) || slice_equal(datum, "e9"_s)) return true;
  if (!slice_equal(datum, "0f"_s)) return false;
  next_word(line, word);
  return !slice_empty(word) && *word.start == '8';
}

}  // namespace hexlink
