#include "resolve/label_layout.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "io/stream.h"
#include "io/string.h"
#include "resolve/emit_output.h"
#include "resolve/label_table.h"
#include "resolve/line_measurement.h"
#include "resolve/listing_words.h"
#include "text/hex_parsing.h"
#include "text/metadata.h"
#include "text/scanners.h"
#include "text/slice.h"
#include "text/words.h"

namespace hexlink {

namespace {

// Words longer than this are shown shortened in messages.
constexpr size_t Quote_room = 64;

// 'text', cut short with "..." when it is long.
std::string quoted(std::string_view text) {
  std::string q = "'";
  if (text.size() <= Quote_room) {
    q += text;
  } else {
    q += text.substr(0, Quote_room - 4);
    q += "...";
  }
  q += "'";
  return q;
}

std::string hex32(uint32_t v) {
  static const char digits[] = "0123456789abcdef";
  std::string s = "0x";
  for (int shift = 28; shift >= 0; shift -= 4) s += digits[(v >> shift) & 0xf];
  return s;
}

// "0x" and the digits of v, without leading zeros.
std::string short_hex(uint32_t v) {
  std::string s = hex32(v);
  const size_t first = s.find_first_not_of('0', 2);
  return first == std::string::npos ? "0x0" : "0x" + s.substr(first);
}

std::string bytes_count(uint64_t n) {
  return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

// One line of a text: its bytes, the newline included when it has one.
struct text_line {
  std::string_view bytes;
  size_t offset;  // of its first byte in the text
  // The bytes before the newline: read_line needs room for one more byte
  // than it receives unless the last is the newline that ends the line, so a
  // line fits hexlink's 512-byte buffer exactly when these are at most 511.
  size_t content() const {
    return !bytes.empty() && bytes.back() == '\n' ? bytes.size() - 1 : bytes.size();
  }
  bool fits() const { return content() < Line_size; }
};

// The lines of a text, one after the other, as read_line cuts them.
class line_reader {
 public:
  explicit line_reader(std::string_view text) : text_(text) {}
  bool next(text_line& line) {
    if (pos_ >= text_.size()) return false;
    const void* nl = std::memchr(text_.data() + pos_, '\n', text_.size() - pos_);
    size_t end =
        nl ? static_cast<size_t>(static_cast<const char*>(nl) - text_.data()) + 1 : text_.size();
    line = {text_.substr(pos_, end - pos_), pos_};
    pos_ = end;
    ++number_;
    return true;
  }
  uint32_t number() const { return number_; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  uint32_t number_ = 0;
};

// Whether the line holds the byte at offset `room`, the first past an input's
// room.
bool passes(const text_line& line, uint64_t room) {
  return line.offset <= room && room < line.offset + line.bytes.size();
}

// Whether the line is the last of an input held only in part, and cut: its
// words and its size are not all there.
bool cut(const text_line& line, std::string_view held) {
  return line.offset + line.bytes.size() == held.size() && line.bytes.back() != '\n';
}

// A line in a stream of the runtime, so that hexlink's own word readers and
// measurement can read it: the 512-byte buffer of hexlink for every line that
// fits, a larger one for a line too long (reported, and still read, so that
// the addresses after it stay right).
class line_stream {
 public:
  stream& hold(const text_line& line) {
    const auto n = static_cast<int32_t>(line.bytes.size());
    stream* s = &*small_;
    if (line.bytes.size() > Line_size) {
      large_.resize(sizeof(stream) + line.bytes.size());
      s = new (large_.data()) stream{0, 0, n};
    }
    std::memcpy(s->data(), line.bytes.data(), line.bytes.size());
    s->write = n;
    s->read = 0;
    origin_ = line.bytes.data();
    data_ = s->data();
    return *s;
  }
  // The bytes of a word of the held line, in the text itself.
  std::string_view text_of(const slice& word) const {
    if (slice_empty(word)) return {};
    return {origin_ + (word.start - data_), static_cast<size_t>(word.end - word.start)};
  }
  // Where on its line a word begins.
  uint32_t column_of(const slice& word) const {
    return slice_empty(word) ? 0 : static_cast<uint32_t>(word.start - data_);
  }

 private:
  stream_block<Line_size> small_;
  std::vector<uint8_t> large_;
  const char* origin_ = nullptr;
  const uint8_t* data_ = nullptr;
};

// The name of the metadata that asks for a field.
std::string_view name_of(field f) {
  const string& name = *Field_metadata[static_cast<int32_t>(f)];
  return {reinterpret_cast<const char*>(name.data()), static_cast<size_t>(static_cast<int32_t>(name.size))};
}

// The six names as a list, "imm8, imm16, ..., disp32", in emission's order.
std::string field_names() {
  std::string names;
  for (int32_t i = 0; i < Field_count; ++i) {
    if (i > 0) names += ", ";
    names += name_of(static_cast<field>(i));
  }
  return names;
}

// The names of the labels, for the look-up of every reference: open
// addressing over a power-of-two array of slots, each a name's hash and the
// place of its entry in one block of entries (the label's
// number, the name's size, the name), so that a look-up touches two places.
class name_index {
 public:
  static constexpr uint32_t None = UINT32_MAX;

  name_index() : slots_(Initial_slots) {}

  // The filter's hash of label names (resolve/label_table.h).
  static uint32_t hash_of(std::string_view s) {
    return hash_label_name(reinterpret_cast<const uint8_t*>(s.data()),
                           static_cast<uint32_t>(s.size()));
  }

  // The label of the name, whose hash is h, or None.
  uint32_t find(std::string_view name, uint32_t h) const {
    for (size_t i = h & mask();; i = (i + 1) & mask()) {
      const slot& s = slots_[i];
      if (s.entry == 0) return None;
      if (s.hash == h && name_at(s.entry) == name)
        return label_at(s.entry);
    }
  }
  // Adds the name as the next label, numbered from 0 in the order added, and
  // returns its number; a name already there keeps its label, which is
  // returned with `added` false.
  uint32_t add(std::string_view name, uint32_t h, bool& added) {
    size_t i = h & mask();
    for (;; i = (i + 1) & mask()) {
      const slot& s = slots_[i];
      if (s.entry == 0) break;
      if (s.hash == h && name_at(s.entry) == name) {
        added = false;
        return label_at(s.entry);
      }
    }
    const uint32_t label = count_++;
    // Entries begin one byte into the block, so that 0 marks a free slot.
    if (entries_.empty()) entries_.push_back('\0');
    const auto entry = static_cast<uint32_t>(entries_.size());
    const auto size = static_cast<uint32_t>(name.size());
    entries_.append(reinterpret_cast<const char*>(&label), sizeof label);
    entries_.append(reinterpret_cast<const char*>(&size), sizeof size);
    entries_ += name;
    slots_[i] = {h, entry};
    if (2 * size_t{count_} > slots_.size()) grow();
    added = true;
    return label;
  }

 private:
  static constexpr size_t Initial_slots = size_t{1} << 10;
  struct slot {
    uint32_t hash = 0;   // the name's hash
    uint32_t entry = 0;  // where its entry begins; 0: the slot is free
  };

  uint32_t label_at(uint32_t entry) const {
    uint32_t label;
    std::memcpy(&label, entries_.data() + entry, sizeof label);
    return label;
  }
  std::string_view name_at(uint32_t entry) const {
    uint32_t size;
    std::memcpy(&size, entries_.data() + entry + 4, sizeof size);
    return {entries_.data() + entry + 8, size};
  }
  size_t mask() const { return slots_.size() - 1; }
  void grow() {
    std::vector<slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const slot& s : old) {
      if (s.entry == 0) continue;
      size_t i = hash_of(name_at(s.entry)) & mask();
      while (slots_[i].entry != 0) i = (i + 1) & mask();
      slots_[i] = s;
    }
  }

  std::vector<slot> slots_;
  std::string entries_;
  uint32_t count_ = 0;
};

struct label {
  std::string_view name;
  uint32_t address;
  bool address_known;  // false after a bad or missing address (reported)
  uint32_t file;
  uint32_t line;
};

// Where a diagnostic stands, for the order of the report.
struct place {
  uint32_t file;
  uint32_t line;
  uint32_t column;
};

// A name defined in a labels file or in the listing, entered into the table
// when every input has been read.
struct definition {
  std::string_view name;
  uint32_t hash;
  place at;
  uint32_t address;
  bool address_known;
};

// A reference in the listing, kept small: there may be hundreds of thousands.
struct reference {
  const char* start;      // of the word, in the listing
  uint32_t size;          // of the word
  uint32_t datum_offset;  // where its datum begins in it
  uint32_t datum_size;
  uint32_t line;
  uint32_t column;
  uint32_t end_of_line;  // the running address past the line
  field kind;
  uint8_t counted;  // its width in line measurement

  std::string_view word() const { return {start, size}; }
  std::string_view datum() const { return {start + datum_offset, datum_size}; }
};

class layout {
 public:
  explicit layout(std::span<const labels_input> files) : listing_file_(files.size()) {
    for (const auto& f : files) names_.push_back(f.name);
    names_.emplace_back(Stdin_name);
  }

  void read_labels_file(uint32_t file, std::string_view bytes, uint64_t dropped);
  void read_listing(std::string_view listing, uint64_t dropped);
  layout_result finish();

 private:
  void add_definition(std::string_view name, const place& at, uint32_t address, bool known);
  void define(const definition& d);
  void add_reference(const slice& word, uint32_t carried, const line_stream& held,
                     uint32_t line_number, uint32_t address);
  void check_reference(const reference& r, uint32_t target);
  void definition_line(stream& line, const line_stream& held, const slice& word,
                       uint32_t line_number, uint32_t address);
  void segment_header(stream& line, const line_stream& held, uint32_t line_number,
                      uint32_t& address);
  void report(const place& at, finding kind, std::string text);
  void report_long_line(const place& at, const text_line& text);
  void note(const place& at, finding kind, std::string text);

  uint32_t listing_file_;
  std::vector<std::string> names_;
  std::vector<label> labels_;
  name_index index_;
  std::vector<definition> definitions_;
  std::vector<reference> references_;
  uint64_t name_heap_ = 0;
  bool table_full_reported_ = false;
  bool heap_full_reported_ = false;

  // Each report is a group: the diagnostic and the notes that follow it.
  struct group {
    place at;
    std::vector<diagnostic> items;
  };
  std::vector<group> groups_;
  bool failed_ = false;
};

// A line longer than hexlink's line buffer, in the listing or a labels file.
void layout::report_long_line(const place& at, const text_line& text) {
  report(at, finding::line_too_long,
         "the line is " + bytes_count(text.content()) +
             " long, not counting its newline; hexlink reads at most " +
             std::to_string(Line_size - 1) +
             " bytes and a newline a line: break it into shorter lines");
}

void layout::report(const place& at, finding kind, std::string text) {
  if (severity_of(kind) == severity::error) failed_ = true;
  groups_.push_back({at, {{names_[at.file], at.line, kind, std::move(text)}}});
}

void layout::note(const place& at, finding kind, std::string text) {
  groups_.back().items.push_back({names_[at.file], at.line, kind, std::move(text)});
}

void layout::add_definition(std::string_view name, const place& at, uint32_t address, bool known) {
  definitions_.push_back({name, name_index::hash_of(name), at, address, known});
}

// A name enters the table as hexlink's loader would take it, or is reported.
void layout::define(const definition& d) {
  const std::string_view name = d.name;
  const place& at = d.at;
  if (name.empty()) {
    report(at, finding::empty_name,
           "the definition ':' has an empty name; write the label's name before the ':'");
    return;
  }
  if (name.find('/') != std::string_view::npos) {
    report(at, finding::name_with_slash,
           "label " + quoted(name) +
               " holds a '/', so no reference can reach it (a reference's name ends at its "
               "first '/'); rename it without '/'");
    return;
  }
  if (name.size() > Label_name_room) {
    report(at, finding::name_too_long,
           "label " + quoted(name) + " has a name of " + bytes_count(name.size()) +
               "; a line of the labels file holds a name of at most " +
               std::to_string(Label_name_room) + " bytes with its address: use a shorter name");
  }
  bool added = false;
  const uint32_t number = index_.add(name, d.hash, added);
  if (!added) {
    const label& first = labels_[number];
    report(
        at, finding::duplicate_label,
        "label " + quoted(name) + " is defined twice; rename or remove one of the two definitions");
    note({first.file, first.line, 0}, finding::first_definition,
         quoted(name) + " is first defined here");
    return;
  }
  labels_.push_back({name, d.address, d.address_known, at.file, at.line});
  if (labels_.size() > static_cast<size_t>(Label_rows) && !table_full_reported_) {
    table_full_reported_ = true;
    report(at, finding::too_many_labels,
           "label " + quoted(name) + " is label number " + std::to_string(labels_.size()) +
               ", counting the labels files named on the command line; hexlink's table holds " +
               std::to_string(Label_rows) + ": define fewer labels");
  }
  name_heap_ += label_name_cost(name.size());
  if (name_heap_ >= Heap_size && !heap_full_reported_) {
    heap_full_reported_ = true;
    report(at, finding::names_too_large,
           "with label " + quoted(name) + " the label names take " + std::to_string(name_heap_) +
               " bytes of hexlink's heap (each name its length and " +
               std::to_string(label_name_cost(0)) + " bytes), which holds at most " +
               std::to_string(Heap_size - 1) + ": use shorter names or fewer labels");
  }
}

// A labels file named as an argument: each line checked as hexlink's loader
// reads a line, blank lines and lines that begin with a comment passed over.
void layout::read_labels_file(uint32_t file, std::string_view bytes, uint64_t dropped) {
  line_reader lines(bytes);
  line_stream held;
  text_line text;
  while (lines.next(text)) {
    const uint32_t n = lines.number();
    if (dropped > 0 && passes(text, Labels_file_room)) {
      report({file, n, 0}, finding::labels_file_too_large,
             "the labels file is " + bytes_count(bytes.size() + dropped) + " long, more than the " +
                 std::to_string(Labels_file_room) +
                 " that 32768 lines of 512 bytes hold, room for all of hexlink's 32768 labels, "
                 "and passes that limit on this line; define fewer labels (comments and blank "
                 "lines count too)");
    }
    if (dropped > 0 && cut(text, bytes)) break;
    if (!text.fits()) report_long_line({file, n, 0}, text);
    stream& line = held.hold(text);
    slice word;
    next_word(line, word);
    if (is_empty_or_comment(word)) continue;
    const std::string_view name = held.text_of(word);
    const place at{file, n, held.column_of(word)};
    next_word(line, word);
    if (is_empty_or_comment(word)) {
      add_definition(name, at, 0, false);
      // Where the address should stand: past the name.
      report({file, n, at.column + static_cast<uint32_t>(name.size())}, finding::missing_address,
             "label " + quoted(name) + " has no address; write it after the name, as in " +
                 quoted(std::string(name) + " 0x7c00"));
      continue;
    }
    if (!is_hex_int(word)) {
      add_definition(name, at, 0, false);
      report({file, n, held.column_of(word)}, finding::bad_address,
             "the address " + quoted(held.text_of(word)) + " of label " + quoted(name) +
                 " is not a lowercase hex number; write it like 7c00 or 0x7c00");
      continue;
    }
    add_definition(name, at, static_cast<uint32_t>(parse_hex_int_from_slice(word)), true);
  }
}

// A definition ends what its line emits: whatever follows it, but a comment,
// is dropped.
void layout::definition_line(stream& line, const line_stream& held, const slice& word,
                             uint32_t line_number, uint32_t address) {
  const std::string_view text = held.text_of(word);
  const std::string_view name = text.substr(0, text.size() - 1);
  add_definition(name, {listing_file_, line_number, held.column_of(word)}, address, true);
  slice first{}, last{}, next{};
  while (true) {
    next_word(line, next);
    const word_kind kind = classify_word(next);
    if (kind == word_kind::end_of_line || kind == word_kind::comment) break;
    if (slice_empty(first)) first = next;
    last = next;
  }
  if (slice_empty(first)) return;
  const std::string_view dropped = held.text_of({first.start, last.end});
  report({listing_file_, line_number, held.column_of(first)}, finding::dropped_words,
         "hexlink drops " + quoted(dropped) + ", the rest of the line after the definition of " +
             quoted(name) + ", so it emits nothing; move it to a line of its own");
}

// The word "==" has just been read: the segment's start, when it has one,
// moves the running address up to it.
void layout::segment_header(stream& line, const line_stream& held, uint32_t line_number,
                            uint32_t& address) {
  // The name is read apart for the messages; segment_start_word reads the
  // header as emission does.
  const int32_t after_marker = line.read;
  slice name_word;
  next_word(line, name_word);
  line.read = after_marker;
  const slice start_word = segment_start_word(line);
  if (slice_empty(start_word)) return;
  const std::string_view name = held.text_of(name_word);
  const place at{listing_file_, line_number, held.column_of(start_word)};
  if (!is_hex_int(start_word)) {
    std::string text = "the start " + quoted(held.text_of(start_word)) + " of segment " +
                       quoted(name) +
                       " is not a lowercase hex number; write it like 7e00 or 0x7e00";
    if (classify_word(start_word) == word_kind::comment)
      text +=
          " (a comment right after the name is read as the start: give the start first, or "
          "move the comment to a line of its own)";
    report(at, finding::bad_segment_start, std::move(text));
    return;
  }
  const auto start = static_cast<uint32_t>(parse_hex_int_from_slice(start_word));
  if (start > address) {
    address = start;
  } else if (start < address) {
    const uint32_t overlap = address - start;
    report(at, finding::segment_overlap,
           "segment " + quoted(name) + " starts at " + hex32(start) + ", " + bytes_count(overlap) +
               " below the running address " + hex32(address) +
               ": the code before this header overlaps it, and hexlink places the segment at " +
               hex32(address) + " instead; remove " + bytes_count(overlap) +
               " before the header or raise its start");
  }
}

void layout::read_listing(std::string_view listing, uint64_t dropped) {
  // Room for as many references as a listing like the bench's holds, so that
  // the array is not copied as it grows.
  references_.reserve(listing.size() / 16);
  line_reader lines(listing);
  line_stream held;
  text_line text;
  line_words words;
  uint32_t address = Image_start;
  while (lines.next(text)) {
    const uint32_t n = lines.number();
    if (passes(text, Listing_limit)) {
      report({listing_file_, n, 0}, finding::listing_too_large,
             "the listing is " + bytes_count(listing.size() + dropped) + " long, more than the " +
                 std::to_string(Listing_limit) + " (" + short_hex(Listing_limit) +
                 ") that hexlink reads, and passes that limit on this line; shorten the listing "
                 "(comments and blank lines count too)");
    }
    if (dropped > 0 && cut(text, listing)) break;
    if (!text.fits()) report_long_line({listing_file_, n, 0}, text);
    stream& line = held.hold(text);
    // As emission does: the line cut into its words once, and its size
    // first, so that the address is the one past the line, where relative
    // fields are measured from.
    cut_line(line, words);
    address += static_cast<uint32_t>(words.size);
    bool more = true;
    for (int32_t i = 0; more && i < words.kept; ++i) {
      const slice& word = words.words[i];
      switch (words.kinds[i]) {
        case word_kind::end_of_line:
        case word_kind::comment:
          more = false;
          break;
        case word_kind::label_definition:
          // The count stops at the definition, so the address past the line
          // is the address of the byte that follows it; the line's `read`
          // stands just past the definition.
          definition_line(line, held, word, n, address);
          more = false;
          break;
        case word_kind::segment_header:
          segment_header(line, held, n, address);
          more = false;
          break;
        case word_kind::byte:
          break;
        case word_kind::reference:
          add_reference(word, words.carried[i], held, n, address);
          break;
      }
    }
  }
}

// References are checked when every label is known.
void layout::add_reference(const slice& word, uint32_t carried, const line_stream& held,
                           uint32_t line_number, uint32_t address) {
  const std::string_view text = held.text_of(word);
  const std::string_view datum = held.text_of(datum_of(word));
  const size_t datum_offset = datum.empty() ? text.size() : datum.data() - text.data();
  // Counted as the line's measurement counted it, written as emission writes
  // it: both from the metadata the cut found.
  const field kind = field_of(carried);
  const int32_t counted = counted_width(carried);
  references_.push_back({text.data(), static_cast<uint32_t>(text.size()),
                         static_cast<uint32_t>(datum_offset), static_cast<uint32_t>(datum.size()),
                         line_number, held.column_of(word), address, kind,
                         static_cast<uint8_t>(counted)});
}

// In emission's order: the label is looked up first, then the metadata.
void layout::check_reference(const reference& r, uint32_t target) {
  const place at{listing_file_, r.line, r.column};
  const std::string_view word = r.word();
  const std::string_view datum = r.datum();
  if (target == name_index::None) {
    std::string text;
    if (datum.empty()) {
      text = quoted(word) +
             " names no label: the part before its first '/' is empty; write the label's name "
             "there";
    } else {
      text = quoted(word) + " refers to label " + quoted(datum) +
             ", which is defined nowhere; define it in the listing (" +
             quoted(std::string(datum) + ":") +
             ") or give its address in a labels file named on the command line";
      if (is_hex_int(slice_of(datum)))
        text += "; if it is meant as a number, write its bytes instead, two hex digits each";
    }
    report(at, finding::undefined_label, std::move(text));
  }
  if (r.kind == field::none) {
    std::string text = quoted(word) +
                       " has none of the metadata " + field_names() + "; add "
                       "the one that says how its label's address is written";
    if (!datum.empty()) text += ", as in " + quoted(std::string(datum) + "/imm32");
    if (word.find('/') == std::string_view::npos && is_hex_int(slice_of(word)))
      text += "; if it is meant as a byte, write it as exactly two hex digits";
    report(at, finding::missing_metadata, std::move(text));
    return;
  }
  const int32_t written = width_of(r.kind);
  if (written != r.counted) {
    report(at, finding::width_mismatch,
           "hexlink counts " + quoted(word) + " as " + bytes_count(r.counted) +
               " but writes it as " + bytes_count(written) + " (by " + std::string(name_of(r.kind)) +
               ", the first of " + field_names() + " it carries), so the "
               "bytes after it would not land at their labels' addresses; keep one width "
               "metadata");
  }
  if (target == name_index::None || r.kind != field::disp8) return;
  const label& to = labels_[target];
  if (!to.address_known) return;
  const auto distance = static_cast<int32_t>(to.address - r.end_of_line);
  if (distance >= -128 && distance <= 127) return;
  report(at, finding::disp8_out_of_range,
         quoted(word) + " cannot reach " + quoted(datum) + " with disp8: the label at " +
             hex32(to.address) + " lies " + (distance > 0 ? "+" : "") + std::to_string(distance) +
             " bytes from the end of this line (" + hex32(r.end_of_line) +
             "), outside -128..127; use the instruction's long form with /disp32, or move the "
             "label closer");
}

layout_result layout::finish() {
  // The labels in the order of the inputs, then every reference against all
  // of them.
  for (const definition& d : definitions_) define(d);
  for (const reference& r : references_)
    check_reference(r, index_.find(r.datum(), name_index::hash_of(r.datum())));
  std::stable_sort(groups_.begin(), groups_.end(), [](const group& a, const group& b) {
    if (a.at.file != b.at.file) return a.at.file < b.at.file;
    if (a.at.line != b.at.line) return a.at.line < b.at.line;
    return a.at.column < b.at.column;
  });
  layout_result result;
  for (group& g : groups_)
    for (diagnostic& d : g.items) result.diagnostics.push_back(std::move(d));
  result.failed = failed_;
  if (failed_) return result;
  size_t size = 0;
  for (const label& l : labels_) size += l.name.size() + 12;
  result.labels.reserve(size);
  static const char digits[] = "0123456789abcdef";
  for (const label& l : labels_) {
    result.labels += l.name;
    char tail[12] = {' ', '0', 'x'};
    for (int i = 0; i < 8; ++i) tail[3 + i] = digits[(l.address >> (28 - 4 * i)) & 0xf];
    tail[11] = '\n';
    result.labels.append(tail, sizeof tail);
  }
  return result;
}

}  // namespace

layout_result lay_out_labels(std::span<const labels_input> files, std::string_view listing,
                             uint64_t listing_dropped) {
  layout l(files);
  for (size_t i = 0; i < files.size(); ++i)
    l.read_labels_file(static_cast<uint32_t>(i), files[i].bytes, files[i].dropped);
  l.read_listing(listing, listing_dropped);
  return l.finish();
}

std::string format_diagnostics(const std::vector<diagnostic>& diagnostics) {
  std::string out;
  for (const diagnostic& d : diagnostics) {
    out += d.file;
    out += ':';
    out += std::to_string(d.line);
    switch (severity_of(d.kind)) {
      case severity::error:
        out += ": error: ";
        break;
      case severity::warning:
        out += ": warning: ";
        break;
      case severity::note:
        out += ": note: ";
        break;
    }
    out += d.text;
    out += '\n';
  }
  return out;
}

}  // namespace hexlink
