#include "resolve/emit_output.h"

#include <bit>
#include <cstring>

#include "io/failure.h"
#include "io/hex_output.h"
#include "io/lines.h"
#include "memory/table.h"
#include "platform/word.h"
#include "resolve/capacities.h"
#include "resolve/label_table.h"
#include "resolve/line_measurement.h"
#include "resolve/listing_words.h"
#include "resolve/reference_lookahead.h"
#include "text/hex_parsing.h"
#include "text/metadata.h"
#include "text/scanners.h"
#include "text/slice.h"
#include "text/words.h"

namespace hexlink {

namespace {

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
// the end of the listing, before a segment header (which writes by itself),
// and before any failure: emission arms a fatal cleanup (io/failure.h) that
// passes them on. So every write to out's target, and every failure, comes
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
  // Everything gathered goes through out's buffer. The bytes count as
  // passed on before they are written: when the write fails, the failure's
  // cleanup finds nothing left to pass on.
  void pass_on() {
    const int32_t n = n_;
    n_ = 0;
    write_bytes_buffered(out_, bytes_, bytes_ + n);
  }
  // Room for everything one line of the listing may be written as: where its
  // bytes go. They count as gathered once taken (or are dropped by not
  // taking them).
  uint8_t* line_room() {
    room_for(Line_output_size);
    return bytes_ + n_;
  }
  void take(const uint8_t* line_end) { n_ = static_cast<int32_t>(line_end - bytes_); }

  // A line that fits the line buffer has at most 512 bytes with its newline
  // (511 without one, at the end of the listing). Each word that the
  // one-pass writer writes, with the byte after it, is written as at most
  // 1.5 times as many bytes: a byte word and its whitespace as three, a
  // reference with field metadata (seven bytes and more, "a/imm8") as at most
  // twelve (four bytes of a value need eight, "a/imm32"). So the line at most
  // as 1.5 x 512 bytes, and its newline.
  static constexpr int32_t Line_output_size = Line_size * 3 / 2 + 1;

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

bool is_out_of_disp8_range(uint32_t relative) {
  const auto d = static_cast<int32_t>(relative);
  return d > 127 || d < -128;
}

// A label reference: the label is looked up before its metadata are, so an
// unknown name fails as such whatever it carries. `carried` is the word's
// field metadata as cut_line found them. `address` is the address just past
// the line, `words` the line's words.
void emit_reference(const slice& word, uint32_t carried, gathered_output& out,
                    const label_table& labels, uint32_t address, const line_words& words) {
  const slice datum = datum_of(word);
  const uint8_t* row_value = labels.find(datum, labels.hash(datum));
  if (row_value == nullptr) get_slice_not_found(datum, "label table"_s);
  const uint32_t value = load32(row_value);
  const uint32_t relative = value - address;
  const field f = field_of(carried);
  switch (f) {
    case field::imm8:
    case field::imm16:
    case field::imm32:
      out.hex(value, width_of(f));
      break;
    case field::disp8: {
      const auto d = static_cast<int32_t>(relative);
      if (d > 127) disp8_too_far(word, ": label too far below for /disp8; use /disp32"_s);
      if (d < -128) disp8_too_far(word, ": label too far above for /disp8; use /disp32"_s);
      out.hex(relative, 1);
      break;
    }
    case field::disp16:
      out.hex(relative, 2);
      break;
    case field::disp32:
      out.hex(is_relative_disp32(words) ? relative : value, 4);
      break;
    case field::none:
      missing_metadata(word);
  }
}

// One line, cut by cut_line and written word by word, every check made where
// its word is written: read from `in` at its `read` into `line`. False at the
// end of the listing.
bool write_line_exactly(stream& in, stream& line, line_words& words, gathered_output& gathered,
                        buffered_file& out, const label_table& labels, uint32_t& address) {
  // The line buffer is emission's own and is only read up to its `write`:
  // its indices are reset, and its old bytes need no clearing.
  line.write = 0;
  line.read = 0;
  read_line(in, line);
  if (line.write == 0) return false;
  // The line is cut once: measured first, since relative fields are
  // measured from the end of the line, then written word by word. Its
  // `read` is left past the last word, the "==" of a segment header.
  cut_line(line, words);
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
        emit_segment_header(line, out, address);
        break;
      case word_kind::byte:
        gathered.byte_word(word);
        break;
      case word_kind::reference:
        emit_reference(word, words.carried[i], gathered, labels, address, words);
        break;
    }
  }
  return true;
}

// A line is scanned without bounds checks when it has at least this many
// bytes of the listing from its start and is not the first line too long for
// the line buffer: its newline is then among its first 512 bytes, and eight
// bytes read at any byte up to it lie inside the listing.
inline constexpr int32_t Unbounded_margin = Line_size + 8;

// The address past the newline that ends the line at or after p, or end.
const uint8_t* past_line(const uint8_t* p, const uint8_t* end) {
  const void* newline = std::memchr(p, '\n', address(end) - address(p));
  return newline == nullptr ? end : static_cast<const uint8_t*>(newline) + 1;
}

// The line's first two words, as cut_line takes them, for the test of a
// relative disp32: the line has two words at least (a disp32 reference
// follows the first).
void first_two_words(const uint8_t* p, const uint8_t* end, slice& first, slice& second) {
  const uint8_t* const line = p;
  while (is_inline_whitespace(*p)) ++p;
  const uint8_t* q = word_end(p, end, line);
  first = slice{p, q};
  p = q;
  while (is_inline_whitespace(*p)) ++p;
  second = slice{p, word_end(p, end, line)};
}

// A field whose bytes depend on the line's end: written once the line is
// measured.
struct relative_field {
  uint8_t* at;  // its bytes in the gathered output
  uint32_t value;
  field f;
};

// Writes the line that begins at p (before `end`, the end of the listing) in
// one pass over its bytes, as write_line_exactly writes it: the same words
// (a newline or the end of the listing ends the line, and a word the next
// whitespace), of the same kinds, written as the same bytes. A field relative
// to the line's end is left as room and filled once the line's size is known.
// Returns the address past the line, with `image_address` moved past it and
// its bytes gathered; or nullptr, with nothing changed, when the line needs
// the exact writer: it holds a segment header, or a reference whose label the
// index has not seen, without field metadata or out of its disp8 range, or a
// disp32 reference as its first word whose datum is "0f" (the line's second
// word then decides whether it is relative).
template <scan S>
const uint8_t* write_line_in_one_pass(const uint8_t* p, const uint8_t* const end,
                                      gathered_output& gathered, const label_table& labels,
                                      reference_lookahead& lookahead, uint32_t& image_address) {
  constexpr bool bounded = S == scan::bounded;
  const uint8_t* const line = p;
  uint8_t* o = gathered.line_room();
  uint32_t size = 0;
  int32_t taken = 0;  // words taken so far
  relative_field relative[line_words::Max_words];
  int32_t relatives = 0;
  while (true) {
    while ((!bounded || address(p) < address(end)) && is_inline_whitespace(*p)) ++p;
    if ((bounded && address(p) >= address(end)) || *p == '\n') {
      *o++ = '\n';
      if (!bounded || address(p) < address(end)) ++p;
      break;
    }
    const scanned_word taken_word = scan_word<S>(p, end, line);
    if (taken_word.kind == word_kind::byte) {
      o[0] = p[0];
      o[1] = p[1];
      o[2] = ' ';
      o += 3;
      size += 1;
      taken += 1;
      p += 2;
      continue;
    }
    if (taken_word.kind == word_kind::comment) {
      *o++ = '\n';
      p = past_line(taken_word.end, end);
      break;
    }
    if (taken_word.kind == word_kind::label_definition) {
      p = past_line(taken_word.end, end);
      break;
    }
    if (taken_word.kind == word_kind::segment_header) return nullptr;
    const uint8_t* const q = taken_word.end;
    const slice word{p, q};
    const uint32_t carried = taken_word.carried;
    const field f = field_of(carried);
    if (f == field::none) return nullptr;
    const slice datum = datum_of(word);
    const uint32_t* found = labels.seen_value(datum, lookahead.hash(datum, word));
    if (found == nullptr) return nullptr;
    const uint32_t value = *found;
    bool is_relative = measured_from_of(f) != measured_from::absolute;
    if (measured_from_of(f) == measured_from::line_end_on_call_or_jump) {
      if (taken == 0) {
        if (slice_equal(datum, "0f"_s)) return nullptr;
        is_relative = is_relative_call_or_jump(word, slice{});
      } else {
        slice first;
        slice second;
        first_two_words(line, end, first, second);
        is_relative = is_relative_call_or_jump(first, second);
      }
    }
    if (is_relative) relative[relatives++] = {o, value, f};
    uint32_t v = value;
    o = put_hex_bytes(o, v, width_of(f));
    size += static_cast<uint32_t>(width_of_field_metadata(carried));
    taken += 1;
    p = q;
  }
  const uint32_t line_end = image_address + size;
  for (int32_t i = 0; i < relatives; ++i) {
    const relative_field& r = relative[i];
    uint32_t d = r.value - line_end;
    if (r.f == field::disp8 && is_out_of_disp8_range(d)) return nullptr;
    put_hex_bytes(r.at, d, width_of(r.f));
  }
  gathered.take(o);
  image_address = line_end;
  return p;
}

}  // namespace

void emit_output(stream& in, buffered_file& out, stream& rows) {
  // The rows are indexed as lookups come to them; none is changed.
  static label_table table;
  table.reset(rows);
  emit_output(in, out, table);
}

void emit_output(stream& in, buffered_file& out, const label_table& labels) {
  stream_block<Line_size> line;
  line_words words;
  gathered_output gathered(out);
  // Whatever ends the run passes on what is gathered first.
  auto pass_on = [&gathered] { gathered.pass_on(); };
  const fatal_cleanup cleanup(pass_on);
  const int32_t long_line = first_line_too_long(in, Line_size);
  uint32_t address = Image_start;
  const uint8_t* const data = in.data();
  reference_lookahead lookahead(labels, data + static_cast<int32_t>(in.read),
                                data + static_cast<int32_t>(in.write));
  while (true) {
    // Lines are written in one pass straight from the listing; a line that
    // needs more is written exactly, from a copy of its own.
    const int32_t r = in.read;
    if (r < static_cast<int32_t>(in.write) && r != long_line) {
      const uint8_t* const end = data + static_cast<int32_t>(in.write);
      const uint8_t* next = static_cast<int32_t>(in.write) - r >= Unbounded_margin
                                ? write_line_in_one_pass<scan::unbounded>(
                                      data + r, end, gathered, labels, lookahead, address)
                                : write_line_in_one_pass<scan::bounded>(data + r, end, gathered,
                                                                        labels, lookahead, address);
      if (next != nullptr) {
        in.read = static_cast<int32_t>(next - data);
        continue;
      }
    }
    if (!write_line_exactly(in, *line, words, gathered, out, labels, address)) {
      gathered.pass_on();
      return;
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
