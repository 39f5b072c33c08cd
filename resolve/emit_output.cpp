#include "resolve/emit_output.h"

#include "io/hex_output.h"
#include "io/lines.h"
#include "memory/table.h"
#include "platform/word.h"
#include "resolve/label_index.h"
#include "resolve/labels_file.h"
#include "resolve/line_measurement.h"
#include "resolve/listing_words.h"
#include "text/hex_parsing.h"
#include "text/metadata.h"
#include "text/scanners.h"
#include "text/slice.h"
#include "text/words.h"

namespace hexlink {

namespace {

constexpr int32_t Line_size = 0x200;

// The part of a word before its first '/' (after any '/' it starts with), as
// next-token-from-slice takes it; eight bytes at a time while eight are left,
// every label reference being cut here.
slice datum_of(const slice& word) {
  const uint8_t* p = word.start;
  const uint8_t* const end = word.end;
  while (address(p) < address(end) && *p == '/') ++p;
  const uint8_t* const start = p;
  while (address(p) < address(end) && address(end) - address(p) >= 8) {
    const int32_t k = first_byte_equal(load64(p), '/');
    if (k < 8) return {start, p + k};
    p += 8;
  }
  while (address(p) < address(end) && *p != '/') ++p;
  return {start, p};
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

// What emission writes, gathered before it goes through `out`. The bytes go
// through out's buffer, in their order, when 4096 of them are gathered, at
// the end of the listing, and before anything that may end the run or that
// writes by itself (a failure, a lookup that still has rows to check, a
// segment header). So every write to out's target, and every failure, comes
// exactly where it would come if each piece went through the buffer as it
// was made: in between, nothing else reaches any file (the listing has been
// read whole), and a write to out's target that fails ends the run before
// any failure that a later line would meet. Gathered, the bytes go through
// the 8-byte buffer of Stdout in long runs.
class gathered_output {
 public:
  explicit gathered_output(buffered_file& out) : out_(out) {}

  // A byte word and the space after it.
  void byte_word(const slice& word) {
    room_for(3);
    bytes_[n_] = word.start[0];
    bytes_[n_ + 1] = word.start[1];
    bytes_[n_ + 2] = ' ';
    n_ += 3;
  }
  // `width` bytes of the value (1, 2 or 4), as emit_hex writes them.
  void hex(uint32_t value, int32_t width) {
    room_for(3 * width);
    n_ = static_cast<int32_t>(put_hex_bytes(bytes_ + n_, value, width) - bytes_);
  }
  void newline() {
    room_for(1);
    bytes_[n_++] = '\n';
  }
  // Everything gathered goes through out's buffer.
  void pass_on() {
    write_bytes_buffered(out_, bytes_, bytes_ + n_);
    n_ = 0;
  }

 private:
  void room_for(int32_t count) {
    if (n_ + count > Capacity) pass_on();
  }
  static constexpr int32_t Capacity = 4096;
  buffered_file& out_;
  int32_t n_ = 0;
  uint8_t bytes_[Capacity];
};

// Whether the line's disp32 fields are relative: the line is a near call or
// jump (is_relative_call_or_jump of its first two words). Only a disp32
// reference asks, so most lines are never tested.
bool is_relative_disp32(const line_words& words) {
  return is_relative_call_or_jump(words.words[0], words.kept > 1 ? words.words[1] : slice{});
}

// A label reference: the label is looked up before its metadata are, so an
// unknown name fails as such whatever it carries. `carried` is the word's
// field metadata as cut_line found them; the first of imm8, imm16, imm32,
// disp8, disp16 and disp32 that it carries decides what is written.
// `address` is the address just past the line, `words` the line's words.
void emit_reference(const slice& word, uint32_t carried, gathered_output& out, const stream& labels,
                    label_index& index, uint32_t address, const line_words& words) {
  const slice datum = datum_of(word);
  // Rows the index has not seen yet are looked up now, and a stale key
  // handle among them ends the run there.
  if (index.rows_seen() * Label_row_size < static_cast<int32_t>(labels.write)) out.pass_on();
  const uint8_t* row_value = index.find(labels, datum, index.hash(datum));
  if (row_value == nullptr) {
    out.pass_on();
    get_slice_not_found(datum, "label table"_s);
  }
  const uint32_t value = load32(row_value);
  const uint32_t relative = value - address;
  if (carried & Imm8) {
    out.hex(value, 1);
  } else if (carried & Imm16) {
    out.hex(value, 2);
  } else if (carried & Imm32) {
    out.hex(value, 4);
  } else if (carried & Disp8) {
    const auto d = static_cast<int32_t>(relative);
    if (d > 127 || d < -128) out.pass_on();
    if (d > 127) disp8_too_far(word, ": label too far below for /disp8; use /disp32"_s);
    if (d < -128) disp8_too_far(word, ": label too far above for /disp8; use /disp32"_s);
    out.hex(relative, 1);
  } else if (carried & Disp16) {
    out.hex(relative, 2);
  } else if (carried & Disp32) {
    out.hex(is_relative_disp32(words) ? relative : value, 4);
  } else {
    out.pass_on();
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
  line_words words;
  gathered_output gathered(out);
  const int32_t long_line = first_line_too_long(in, Line_size);
  uint32_t address = Image_start;
  while (true) {
    // The line buffer is emission's own and is only read up to its `write`:
    // its indices are reset, and its old bytes need no clearing.
    line->write = 0;
    line->read = 0;
    // A line too long for the buffer ends the run: what is gathered goes
    // out first.
    if (static_cast<int32_t>(in.read) == long_line) gathered.pass_on();
    read_line(in, *line);
    if (line->write == 0) {
      gathered.pass_on();
      return;
    }
    // The line is cut once: measured first, since relative fields are
    // measured from the end of the line, then written word by word. Its
    // `read` is left past the last word, the "==" of a segment header.
    cut_line(*line, words);
    address += static_cast<uint32_t>(words.size);
    for (int32_t i = 0; i < words.kept; ++i) {
      const slice& word = words.words[i];
      switch (words.kinds[i]) {
        case word_kind::end_of_line:
        case word_kind::comment:
          gathered.newline();
          break;
        case word_kind::label_definition:
          // Drops the rest of its line, newline included.
          break;
        case word_kind::segment_header:
          gathered.pass_on();
          emit_segment_header(*line, out, address);
          break;
        case word_kind::byte:
          gathered.byte_word(word);
          break;
        case word_kind::reference:
          emit_reference(word, words.carried[i], gathered, labels, index, address, words);
          break;
      }
    }
  }
}

bool is_relative_call_or_jump(stream& line) {
  slice first;
  slice second;
  next_word(line, first);
  if (!slice_empty(first) && slice_equal(datum_of(first), "0f"_s)) next_word(line, second);
  return is_relative_call_or_jump(first, second);
}

// The three data it looks for are two bytes long: a datum of any other
// length is none of them.
bool is_relative_call_or_jump(const slice& first, const slice& second) {
  if (slice_empty(first)) return false;
  const slice datum = datum_of(first);
  if (slice_reversed(datum) || slice_length(datum) != 2) return false;
  const uint8_t a = datum.start[0];
  const uint8_t b = datum.start[1];
  if (a == 'e' && (b == '8' || b == '9')) return true;  // e8, e9
  if (a != '0' || b != 'f') return false;               // 0f
  return !slice_empty(second) && *second.start == '8';
}

}  // namespace hexlink
