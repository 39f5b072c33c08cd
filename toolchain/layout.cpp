#include "toolchain/layout.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "memory/arena.h"
#include "platform/word.h"
#include "resolve/emit_output.h"
#include "resolve/line_measurement.h"
#include "resolve/listing_words.h"
#include "text/hex_parsing.h"
#include "text/slice.h"
#include "text/words.h"
#include "toolchain/byte_words.h"
#include "toolchain/diagnostic_report.h"
#include "toolchain/name_index.h"
#include "toolchain/opcodes.h"
#include "toolchain/suggestions.h"

namespace hexlink {

namespace {

// One line of a text: its bytes, the newline included when it has one.
struct text_line {
  const uint8_t* begin;
  const uint8_t* end;
  uint64_t offset;  // of its first byte in the input, the listings as one

  size_t size() const { return static_cast<size_t>(end - begin); }
  // The bytes before the newline: read_line needs room for one more byte
  // than it receives unless the last is the newline that ends the line, so a
  // line fits hexlink's 512-byte buffer exactly when these are at most 511.
  size_t content() const { return size() > 0 && end[-1] == '\n' ? size() - 1 : size(); }
  bool fits() const { return content() < static_cast<size_t>(Line_size); }
  // Whether it holds the byte at offset `room`, the first past an input's
  // room.
  bool passes(uint64_t room) const { return offset <= room && room < offset + size(); }
};

// The lines of a text, one after the other, as read_line cuts them.
class line_reader {
 public:
  // Of a text that begins at byte `base` of its input, after `lines_before`
  // lines of it.
  line_reader(std::string_view text, uint64_t base, uint32_t lines_before = 0)
      : p_(reinterpret_cast<const uint8_t*>(text.data())),
        end_(p_ + text.size()),
        base_(base),
        number_(lines_before) {}
  bool next(text_line& line) {
    if (p_ >= end_) return false;
    const void* nl = std::memchr(p_, '\n', static_cast<size_t>(end_ - p_));
    const uint8_t* e = nl ? static_cast<const uint8_t*>(nl) + 1 : end_;
    line = {p_, e, base_ + static_cast<uint64_t>(p_ - start())};
    p_ = e;
    ++number_;
    return true;
  }
  uint32_t number() const { return number_; }
  // Whether the line is the last of a text held only in part, and cut: its
  // words and its size are not all there.
  bool cut(const text_line& line) const { return line.end == end_ && line.end[-1] != '\n'; }

 private:
  const uint8_t* start() const { return end_ - size_; }
  const uint8_t* p_;
  const uint8_t* end_;
  uint64_t base_;
  uint32_t number_;
  size_t size_ = static_cast<size_t>(end_ - p_);
};

std::string_view text_of(const slice& word) {
  if (slice_empty(word)) return {};
  return {reinterpret_cast<const char*>(word.start), slice_length(word)};
}

std::string_view text_of(const uint8_t* begin, const uint8_t* end) {
  return {reinterpret_cast<const char*>(begin), static_cast<size_t>(end - begin)};
}

// The name of the metadata that asks for a field.
std::string_view name_of(field f) {
  return Field_names[static_cast<int32_t>(f)];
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

// Whether a disp8 from the end of a line reaches the label.
bool distance_fits_disp8(uint32_t address, uint32_t end_of_line) {
  const auto distance = static_cast<int32_t>(address - end_of_line);
  return distance >= -128 && distance <= 127;
}

// Whether an absolute field narrower than 32 bits keeps a label's address:
// one that fits its bits, or a small negative number (a constant of a labels
// file, say) that the instruction sign-extends back.
bool field_holds(field f, uint32_t address) {
  const int32_t width = width_of(f);
  if (f == field::none || measured_from_of(f) != measured_from::absolute || width >= 4) return true;
  const uint32_t bits = 8 * static_cast<uint32_t>(width);
  return address >> bits == 0 || address >= ~uint32_t{0} << (bits - 1);
}

// Whether a word begins as a number does, with a decimal digit after any
// '-': "7e00", "0x7e00", but not "cafe", which reads as a name.
bool starts_like_a_number(std::string_view word) {
  const size_t first = !word.empty() && word[0] == '-' ? 1 : 0;
  return first < word.size() && word[first] >= '0' && word[first] <= '9';
}

// The bytes an image holds past 0x7c00 before a header's fill is worth a
// warning: far more than any boot image, and a sign that a start is wrong.
constexpr uint64_t Image_size_warned = uint64_t{16} << 20;

// Where a diagnostic stands: its line, and on it the word it is about.
struct place {
  uint32_t file;
  uint32_t line;
  uint32_t column;            // of the word's first byte, from 0
  uint32_t width;             // the word's bytes; 0 for the line as a whole
  const uint8_t* line_begin;  // the line's first byte
};

// The words of a line from `rest` up to its end or its comment, as one slice
// from the first word's first byte to the last word's last; empty when there
// are none.
slice words_left(const uint8_t* rest, const uint8_t* end, const uint8_t* line_begin) {
  slice first{}, last{};
  while (true) {
    const slice next = next_word_in(rest, end, line_begin);
    if (is_empty_or_comment(next)) break;
    if (slice_empty(first)) first = next;
    last = next;
  }
  return slice_empty(first) ? slice{} : slice{first.start, last.end};
}

// The place of a word on a line that begins at `line_begin`.
place word_place(uint32_t file, uint32_t line, const uint8_t* line_begin, const slice& word) {
  return {file, line, static_cast<uint32_t>(word.start - line_begin),
          static_cast<uint32_t>(slice_length(word)), line_begin};
}

// A name defined in a labels file or in a listing, entered into the table
// when every input has been read. Never empty: a listing's definition
// without a name is reported where it is read, and held no further.
struct definition {
  std::string_view name;
  uint32_t hash;
  place at;
  uint32_t address;
  bool address_known;
};

// A reference in a listing, in 16 bytes: there may be hundreds of
// thousands, and they are written once and read once. Its word is kept as its
// place in its listing, and its line and column are found again from there
// only when it is reported.
struct reference {
  uint32_t offset;        // of the word, in its listing
  uint32_t size : 23;     // of the word: no longer than what is held of a listing
  uint32_t kind : 3;      // the field it is written as
  uint32_t counted : 3;   // its width in line measurement
  uint32_t relative : 1;  // measured from the end of the line
  uint32_t quiet : 1;     // after a ';' on its line, which is reported instead
  uint32_t at;            // its room among the image's held bytes
  uint32_t end_of_line;   // the running address past the line

  field field_kind() const { return static_cast<field>(kind); }
};
static_assert(sizeof(reference) == 16);
static_assert(Listing_held < (uint64_t{1} << 23), "a word's size fits its field");
static_assert(Field_count < 8, "a field fits its 3 bits");

// The references of a part of a listing, in the array the part made: on
// bench workload c, copying them into one took 8 of the run's 80 ms, most of
// it faulting in the pages of the copy.
struct listing_references {
  uint32_t file;
  const uint8_t* begin;  // the listing's bytes
  size_t first;          // the number of its first among all the references
  std::vector<reference> references;
};

// The line and column of words of a listing, asked for in the order of the
// listing: the newlines are counted from the last word asked for.
class place_finder {
 public:
  place_finder(uint32_t file, const uint8_t* begin) : file_(file), line_start_(begin), at_(begin) {}
  place at(const uint8_t* word) {
    while (true) {
      const void* nl = std::memchr(at_, '\n', static_cast<size_t>(word - at_));
      if (nl == nullptr) break;
      at_ = static_cast<const uint8_t*>(nl) + 1;
      line_start_ = at_;
      ++line_;
    }
    at_ = word;
    return {file_, line_, static_cast<uint32_t>(word - line_start_), 0, line_start_};
  }

 private:
  uint32_t file_;
  uint32_t line_ = 1;
  const uint8_t* line_start_;
  const uint8_t* at_;
};

// The call or jump whose displacement a reference is: its opcode's one or
// two byte words, right before the reference, after nothing but prefix bytes.
struct opcode_before {
  jump kind = jump::none;
  int32_t value = -1;  // its opcode byte (the second, after 0f)
  bool after_0f = false;
  slice words{};  // its one or two words
};

// What the checks of a line's words gather while the line is measured: where
// each word's bytes lie on the line, the instruction the line begins with
// (prefix bytes, then its opcode), and the references looked at again once
// the line's size is known.
struct line_scan {
  uint32_t offset = 0;    // the line's bytes before the word at hand
  uint32_t words = 0;     // the counted words before it
  uint32_t prefixes = 0;  // the prefix bytes the line begins with
  bool past_prefixes = false;
  slice prefix_words{};                 // from the first prefix to the last
  int32_t opcode_values[2] = {-1, -1};  // of the two words after them; -1 for no byte
  slice opcode_words[2] = {};
  slice last{};  // the last counted word
  // The first reference of a field measured from the end of the line, and
  // the first of one measured so on a call or jump: the offset past its
  // field, and its place in the references.
  struct field_at {
    slice word{};
    uint32_t end = 0;
    size_t reference = SIZE_MAX;
  };
  field_at line_end, on_call_or_jump;
  // A disp32 right after a near call's or jump's opcode.
  field_at after_call;
  opcode_before call;

  // A byte word, before it is counted: a prefix, or one of the opcode's.
  void byte(const slice& word) {
    const int32_t v = byte_value(word);
    if (!past_prefixes && is_prefix(v)) {
      prefix_words = {prefixes == 0 ? word.start : prefix_words.start, word.end};
      ++prefixes;
      return;
    }
    past_prefixes = true;
    if (words - prefixes < 2) {
      opcode_values[words - prefixes] = v;
      opcode_words[words - prefixes] = word;
    }
  }
  // The call or jump a reference, not yet counted, follows.
  opcode_before reference() {
    past_prefixes = true;
    opcode_before op;
    const uint32_t k = words - prefixes;
    if (k == 1) {
      op = {jump_of(opcode_values[0], false), opcode_values[0], false, opcode_words[0]};
    } else if (k == 2 && opcode_values[0] == 0x0f) {
      op = {jump_of(opcode_values[1], true),
            opcode_values[1],
            true,
            {opcode_words[0].start, opcode_words[1].end}};
    }
    return op;
  }
  // A word counted, `width` bytes of the line.
  void count(const slice& word, uint32_t width) {
    offset += width;
    ++words;
    last = word;
  }
};

// Runs job(0) to job(n - 1) at once, each but the first on a thread of its
// own, and returns when all are done. A thread that cannot be started leaves
// its job to this one; what a job throws is thrown here once every thread is
// joined.
template <class Job>
void in_parallel(size_t n, const Job& job) {
  std::vector<std::exception_ptr> errors(n);
  std::vector<std::thread> threads;
  // Reserved first: a thread started must be joined, even when the next
  // one's room cannot be found.
  threads.reserve(n);
  size_t started = 1;
  for (; started < n; ++started) {
    try {
      threads.emplace_back([&, started] {
        try {
          job(started);
        } catch (...) {
          errors[started] = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      break;
    }
  }
  try {
    job(0);
    for (size_t k = started; k < n; ++k) job(k);
  } catch (...) {
    for (std::thread& t : threads) t.join();
    throw;
  }
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
}

// The listing cut into at most `most` parts of whole lines, about equal in
// size and of at least `least` bytes each; an empty listing is one empty part.
std::vector<std::string_view> lines_in_parts(std::string_view text, size_t least, size_t most) {
  const size_t n = std::clamp<size_t>(text.size() / std::max<size_t>(least, 1), 1, most);
  std::vector<std::string_view> parts;
  size_t from = 0;
  for (size_t k = 1; k < n && from < text.size(); ++k) {
    const size_t newline = text.find('\n', std::max(from, text.size() / n * k));
    if (newline == std::string_view::npos) break;
    parts.push_back(text.substr(from, newline + 1 - from));
    from = newline + 1;
  }
  if (from < text.size() || parts.empty()) parts.push_back(text.substr(from));
  return parts;
}

// A segment header met in a part of a listing. What it does to the running
// address depends on the address it meets, which is known only once the
// parts before are laid out: so are the checks that name that address. The
// part keeps what it had made up to the header, so that what follows can be
// placed from there.
struct header_record {
  std::string_view name;
  uint32_t file;
  uint32_t line;
  bool has_start;      // a start word, and a good hex number
  bool start_as_name;  // no start word, and a name that reads as a start
  uint32_t start;
  place name_at;        // of the name word, for its report
  place start_at;       // of the start word, for an overlap's or a fill's report
  uint32_t address;     // the running address past its line, from the base of its run
  const uint8_t* next;  // the byte past its line, where the next run begins
  // The part's bytes, references, definitions and lines before the next
  // line: the header's own line belongs to the run before it.
  size_t held;
  size_t references;
  size_t definitions;
  size_t lines;
};

// What a part of a listing makes when its lines are read on their own: all
// that the lines give, with the addresses counted from the base of a run,
// the part's start or a segment header, the held bytes from the part's
// first and the references numbered from its first. read_listing places the
// parts in order once all are read.
struct listing_part {
  listing_part(std::string_view text, const diagnostic_options& options)
      : text(text), report(options) {}
  std::string_view text;  // whole lines, but maybe the listing's last
  uint64_t base = 0;      // the offset of its first byte in the listings as one
  uint32_t lines_before = 0;
  diagnostic_report report;
  std::vector<uint8_t> bytes;  // the image's held bytes
  std::vector<reference> references;
  std::vector<definition> definitions;
  std::vector<line_record> lines;
  std::vector<header_record> headers;  // each ends a run
  // As layout::code_widths_, numbered in the part's references.
  std::vector<std::pair<size_t, bool>> code_widths;
  uint32_t address = 0;  // the running address, from the base of the last run
};

class layout {
 public:
  layout(std::span<const input_file> labels_files, std::span<const input_file> listings,
         const layout_request& request)
      : request_(request),
        labels_files_(static_cast<uint32_t>(labels_files.size())),
        report_(request.diagnostics) {
    for (const auto& f : labels_files) {
      names_.push_back(f.name);
      texts_.push_back(f.text());
    }
    for (const auto& f : listings) {
      names_.push_back(f.name);
      texts_.push_back(f.text());
    }
  }

  void read_labels_file(uint32_t file, const input_file& in);
  // The listing `file`, whose first byte is byte `base` of the listings as
  // one, of `total` bytes in all (at least, unless `known`).
  void read_listing(uint32_t file, const input_file& in, uint64_t base, uint64_t total, bool known);
  layout_result finish();

 private:
  void add_definition(std::string_view name, const place& at, uint32_t address, bool known);
  void define(const definition& d);
  bool listing_instead_of_labels(uint32_t file, const input_file& in);
  // What reads a part: its methods are const, since parts are read on
  // threads at once, and they write only into the part.
  void read_part(uint32_t file, const input_file& in, uint64_t total, bool known,
                 listing_part& part) const;
  void read_line(uint32_t file, uint32_t n, const text_line& text, listing_part& part) const;
  void add_reference(const slice& word, uint32_t carried, bool quiet, listing_part& part) const;
  void definition_line(const slice& word, const uint8_t* rest, const uint8_t* end, const place& at,
                       listing_part& part) const;
  void segment_header(const uint8_t* rest, const uint8_t* end, const uint8_t* line_begin,
                      const place& at, listing_part& part) const;
  void byte_word(const slice& word, const place& at, bool quiet, listing_part& part) const;
  void semicolon_comment(const slice& word, const text_line& text, place at,
                         listing_part& part) const;
  void check_call_or_jump(const slice& word, field f, const opcode_before& op, const place& at,
                          listing_part& part) const;
  void check_line(const line_scan& scan, uint32_t size, uint32_t file, uint32_t line,
                  const uint8_t* line_begin, listing_part& part) const;
  // What places a part, once those before it are placed.
  void place_part(uint32_t file, const input_file& in, listing_part& part);
  uint64_t place_header(const header_record& h);
  void report_wraps(std::string_view run, uint32_t file, uint32_t lines_before, bool dropped);
  bool passes_checks(const reference& r, uint32_t target, uint32_t address) const;
  struct name_references;
  void check_reference(size_t i, const reference& r, std::string_view word, std::string_view datum,
                       uint32_t target, place at, const name_references* undefined);
  std::string disp8_advice(size_t i, std::string_view word, const place& at) const;
  void suggest(diagnostic_list& diagnostics);
  void report(const place& at, finding kind, std::string text);
  void report(const place& at, finding kind, text_maker text);  // text made when shown
  void report_in(diagnostic_report& to, const place& at, finding kind, std::string text) const;
  // `content` bytes before its newline; at least those when not `known`.
  void report_long_line(diagnostic_report& to, const place& at, uint64_t content,
                        bool known = true) const;
  void note(const place& at, finding kind, std::string text);
  diagnostic diagnostic_at(const place& at, finding kind, std::string text) const;
  void resolve_references();

  const layout_request request_;
  std::vector<std::string> names_;
  uint32_t labels_files_;                // the inputs before the listings
  std::vector<std::string_view> texts_;  // what is held of each input
  std::vector<label> labels_;
  name_index index_;
  // In the order of the inputs, as they were read: each labels file's, then
  // each part's of each listing.
  std::vector<std::vector<definition>> definitions_;
  std::vector<listing_references> references_;  // each part's
  size_t reference_count_ = 0;                  // in all the parts placed
  // The near calls and jumps whose displacement is disp16 or disp32, which
  // tell 16-bit code from 32-bit: the number of the reference, and whether
  // it is disp32.
  std::vector<std::pair<size_t, bool>> code_widths_;
  const uint8_t* listing_begin_ = nullptr;  // of the listing being read
  uint64_t name_heap_ = 0;
  bool table_full_reported_ = false;
  bool heap_full_reported_ = false;
  uint32_t address_ = Image_start;
  uint64_t image_size_ = 0;  // the bytes past Image_start, fills included
  bool image_size_reported_ = false;
  boot_image image_;
  std::vector<segment> segments_;
  std::vector<line_record> lines_;

  diagnostic_report report_;
};

// A line longer than hexlink's line buffer, in a listing or a labels file.
void layout::report_long_line(diagnostic_report& to, const place& at, uint64_t content,
                              bool known) const {
  report_in(to, at, finding::line_too_long,
            "the line is " + std::string(known ? "" : "at least ") + bytes_count(content) +
                " long, not counting its newline; hexlink reads at most " +
                std::to_string(Line_size - 1) +
                " bytes and a newline a line: break it into shorter lines");
}

diagnostic layout::diagnostic_at(const place& at, finding kind, std::string text) const {
  diagnostic d{names_[at.file], at.line, kind, std::move(text)};
  d.column = at.column + 1;
  d.width = at.width;
  if (at.line_begin != nullptr) {
    const std::string_view held = texts_[at.file];
    const auto* const end = reinterpret_cast<const uint8_t*>(held.data() + held.size());
    const void* nl = std::memchr(at.line_begin, '\n', static_cast<size_t>(end - at.line_begin));
    const uint8_t* line_end = nl ? static_cast<const uint8_t*>(nl) : end;
    // A carriage return before the newline shows nothing.
    if (line_end > at.line_begin && line_end[-1] == '\r') --line_end;
    d.source = text_of(at.line_begin, line_end);
  }
  return d;
}

void layout::report(const place& at, finding kind, std::string text) {
  report_in(report_, at, kind, std::move(text));
}

void layout::report(const place& at, finding kind, text_maker text) {
  diagnostic d = diagnostic_at(at, kind, {});
  d.text_of_word = text;
  report_.add({at.file, at.line, at.column}, std::move(d));
}

void layout::report_in(diagnostic_report& to, const place& at, finding kind,
                       std::string text) const {
  to.add({at.file, at.line, at.column}, diagnostic_at(at, kind, std::move(text)));
}

void layout::note(const place& at, finding kind, std::string text) {
  report_.note(diagnostic_at(at, kind, std::move(text)));
}

void layout::add_definition(std::string_view name, const place& at, uint32_t address, bool known) {
  definitions_.back().push_back({name, name_index::hash_of(name), at, address, known});
}

// A name enters the table as hexlink's loader would take it, or is reported.
void layout::define(const definition& d) {
  const std::string_view name = d.name;
  const place& at = d.at;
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
    // A listing's definition is underlined with its ':'.
    const auto shown = static_cast<uint32_t>(first.name.size() + (first.file >= labels_files_));
    note({first.file, first.line, first.column, shown,
          reinterpret_cast<const uint8_t*>(first.name.data()) - first.column},
         finding::first_definition, quoted(name) + " is first defined here");
    return;
  }
  labels_.push_back({name, d.address, d.address_known, at.file, at.line, at.column});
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
void layout::read_labels_file(uint32_t file, const input_file& in) {
  if (listing_instead_of_labels(file, in)) return;
  definitions_.emplace_back();
  line_reader lines(in.text(), 0);
  text_line text;
  while (lines.next(text)) {
    const uint32_t n = in.line_number(lines.number());
    // hexlink stops at a line too long, and so does the reading of the file
    // (input_file.h): a line held in part is one, its rest counted.
    if (!text.fits()) {
      const bool cut = in.held_in_part() && lines.cut(text);
      report_long_line(report_, {file, n, 0, 0, text.begin},
                       text.content() + (cut ? in.dropped : 0), !cut || in.size_known);
      return;
    }
    const uint8_t* p = text.begin;
    const slice name_word = next_word_in(p, text.end, text.begin);
    if (is_empty_or_comment(name_word)) continue;
    const std::string_view name = text_of(name_word);
    const place at = word_place(file, n, text.begin, name_word);
    const slice word = next_word_in(p, text.end, text.begin);
    if (is_empty_or_comment(word)) {
      add_definition(name, at, 0, false);
      // Where the address should stand: past the name.
      report({file, n, at.column + static_cast<uint32_t>(name.size()), 0, text.begin},
             finding::missing_address,
             "label " + quoted(name) + " has no address; write it after the name, as in " +
                 quoted(std::string(name) + " 0x7c00"));
      continue;
    }
    if (!is_hex_int(word)) {
      add_definition(name, at, 0, false);
      report(word_place(file, n, text.begin, word), finding::bad_address,
             "the address " + quoted(text_of(word)) + " of label " + quoted(name) +
                 " is not a lowercase hex number; write it like 7c00 or 0x7c00");
      continue;
    }
    add_definition(name, at, static_cast<uint32_t>(parse_hex_int_from_slice(word)), true);
  }
  // Read to its limit: reported on the line where reading stopped, which
  // no source line is shown for.
  if (!in.size_known) {
    const uint32_t n = in.lines_read + 1;
    report_.add({file, n, 0},
                {names_[file], n, finding::labels_file_too_large,
                 "the labels file is more than " + bytes_count(Labels_file_read) +
                     " long and is read no further than this line; hexlink passes over its "
                     "blank and comment lines at any length, but this one is more likely "
                     "endless than a labels file: remove its blank and comment lines"});
  }
}

// A listing named where a labels file goes: its first line that holds a
// word is a segment header, a label's definition or a line of bytes (a byte,
// alone or before another byte or a reference), which no labels file's
// first line is. Reported once, and none of its lines read: each would be
// an error of its own, and its definitions would clash with the listing's.
bool layout::listing_instead_of_labels(uint32_t file, const input_file& in) {
  line_reader lines(in.text(), 0);
  text_line text;
  while (lines.next(text)) {
    const uint8_t* p = text.begin;
    const slice first = next_word_in(p, text.end, text.begin);
    if (is_empty_or_comment(first)) continue;
    const slice second = next_word_in(p, text.end, text.begin);
    const std::string_view word = text_of(first), next = text_of(second);
    const char* what = nullptr;
    if (word == "==") {
      what = "a segment header";
    } else if (word.back() == ':') {
      what = "a label's definition";
    } else if (is_hex_pair(word) && (is_empty_or_comment(second) || next.size() == 2 ||
                                     next.find('/') != std::string_view::npos)) {
      what = "a line of bytes";
    }
    if (what == nullptr) return false;
    report(word_place(file, in.line_number(lines.number()), text.begin, first),
           finding::listing_as_labels_file,
           quoted(names_[file]) + " reads as a listing, not as a labels file: this line is " +
               what + ", where a labels file has 'NAME ADDRESS'" +
               (request_.listing_command.empty()
                    ? std::string()
                    : "; " + std::string(request_.listing_command) + names_[file]));
    return true;
  }
  return false;
}

// A definition ends what its line emits: whatever follows it, but a comment,
// is dropped. `rest` is the first byte after it.
void layout::definition_line(const slice& word, const uint8_t* rest, const uint8_t* end,
                             const place& at, listing_part& part) const {
  const std::string_view text = text_of(word);
  const std::string_view name = text.substr(0, text.size() - 1);
  // A definition without a name is only reported, here rather than when the
  // labels are defined: a listing of nothing but ':' lines would otherwise
  // hold a 56-byte record for each of them. Its place orders its report.
  if (name.empty()) {
    report_in(part.report, at, finding::empty_name,
              "the definition ':' has an empty name; write the label's name before the ':'");
  } else {
    part.definitions.push_back({name, name_index::hash_of(name), at, part.address, true});
  }
  const uint8_t* const line_begin = word.start - at.column;
  const slice words = words_left(rest, end, line_begin);
  if (slice_empty(words)) return;
  report_in(part.report, word_place(at.file, at.line, line_begin, words), finding::dropped_words,
            "hexlink drops " + quoted(text_of(words)) +
                ", the rest of the line after the definition of " + quoted(name) +
                ", so it emits nothing; move it to a line of its own");
}

// The word "==" has just been read: the segment's name, then its start. The
// words that follow are checked here; what the start does to the running
// address is left to place_header, and what follows is counted from a new
// run.
void layout::segment_header(const uint8_t* rest, const uint8_t* end, const uint8_t* line_begin,
                            const place& at, listing_part& part) const {
  const slice name_word = next_word_in(rest, end, line_begin);
  const slice start_word = next_word_in(rest, end, line_begin);
  header_record h{};
  h.name = text_of(name_word);
  h.file = at.file;
  h.line = at.line;
  h.start_as_name = slice_empty(start_word) && !slice_empty(name_word) && is_hex_int(name_word) &&
                    starts_like_a_number(h.name);
  // Only a word that is there has a place: an empty one points nowhere.
  if (h.start_as_name) h.name_at = word_place(at.file, at.line, line_begin, name_word);
  h.address = part.address;
  h.next = end;
  h.held = part.bytes.size();
  h.references = part.references.size();
  h.definitions = part.definitions.size();
  h.lines = part.lines.size();
  if (!slice_empty(start_word)) {
    h.start_at = word_place(at.file, at.line, line_begin, start_word);
    if (const slice words = words_left(rest, end, line_begin); !slice_empty(words)) {
      report_in(part.report, word_place(at.file, at.line, line_begin, words),
                finding::dropped_header_words,
                "hexlink ignores " + quoted(text_of(words)) +
                    ", the rest of the line after the start of segment " + quoted(h.name) +
                    ", so it emits nothing; move it to a line of its own");
    }
    if (!is_hex_int(start_word)) {
      std::string text = "the start " + quoted(text_of(start_word)) + " of segment " +
                         quoted(h.name) +
                         " is not a lowercase hex number; write it like 7e00 or 0x7e00";
      if (classify_word(start_word) == word_kind::comment)
        text +=
            " (a comment right after the name is read as the start: give the start first, or "
            "move the comment to a line of its own)";
      report_in(part.report, h.start_at, finding::bad_segment_start, std::move(text));
    } else {
      h.has_start = true;
      h.start = static_cast<uint32_t>(parse_hex_int_from_slice(start_word));
    }
  }
  part.headers.push_back(h);
  part.address = 0;
}

// A header placed at the running address: a start above it moves it there,
// and the image gets zero bytes up to it; one at or below leaves it. The
// checks that name the running address are made here. Gives the fill.
uint64_t layout::place_header(const header_record& h) {
  if (h.start_as_name) {
    report(h.name_at, finding::start_as_name,
           "hexlink reads " + quoted(h.name) +
               " as the name of a segment without a start, so the header leaves the running "
               "address at " +
               hex32(address_) + "; give the segment a name before its start, as in " +
               quoted("== name " + std::string(h.name)));
  }
  uint32_t start = address_;
  if (h.has_start) {
    start = h.start;
    if (start < address_) {
      const uint32_t overlap = address_ - start;
      report(h.start_at, finding::segment_overlap,
             "segment " + quoted(h.name) + " starts at " + hex32(start) + ", " +
                 bytes_count(overlap) + " below the running address " + hex32(address_) +
                 ": the code before this header overlaps it, and hexlink places the segment "
                 "at " +
                 hex32(address_) + " instead; remove " + bytes_count(overlap) +
                 " before the header or raise its start");
    }
  }
  const uint64_t fill = start > address_ ? start - address_ : 0;
  if (fill > 0 && !image_size_reported_ && image_size_ + fill > Image_size_warned) {
    image_size_reported_ = true;
    report(h.start_at, finding::oversized_image,
           "segment " + quoted(h.name) + " starts at " + hex32(start) + ", " + bytes_count(fill) +
               " above the running address " + hex32(address_) +
               ": hexlink writes that many zero bytes before it, and the image grows to " +
               bytes_count(image_size_ + fill) + ", past " +
               std::to_string(Image_size_warned >> 20) +
               " MiB, far larger than a boot image; check the start, or make the segment an "
               "image of its own");
  }
  image_size_ += fill;
  if (request_.image) image_.append_fill(fill);
  if (request_.segments) {
    if (!segments_.empty()) segments_.back().end = address_;
    segments_.push_back({h.name, h.file, h.line, address_ + static_cast<uint32_t>(fill),
                         address_ + static_cast<uint32_t>(fill), fill});
  }
  address_ += static_cast<uint32_t>(fill);
  return fill;
}

// A byte of the image: two hex digits. hexlink copies any two-character word
// as it is, so only an image cannot hold one that is not.
void layout::byte_word(const slice& word, const place& at, bool quiet, listing_part& part) const {
  const uint8_t high = Hex_values[word.start[0]];
  const uint8_t low = Hex_values[word.start[1]];
  if (high != 0xff && low != 0xff) {
    part.bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    return;
  }
  part.bytes.push_back(0);
  if (quiet) return;
  report_in(part.report, at, finding::not_a_byte,
            quoted(text_of(word)) +
                " is not a byte: a word of two characters is a byte of the image, written as two "
                "hex digits (0-9, a-f or A-F); hexlink copies it as it is, and no image can hold "
                "it");
}

// A reference right after the opcode of a call or jump: a width that the
// instruction does not take.
void layout::check_call_or_jump(const slice& word, field f, const opcode_before& op,
                                const place& at, listing_part& part) const {
  const std::string datum(text_of(datum_of(word)));
  const std::string opcode =
      quoted(text_of(op.words)) + " (" + std::string(jump_name(op.value, op.after_0f)) + ")";
  if (op.kind == jump::near && f == field::disp8) {
    report_in(part.report, at, finding::opcode_width,
              quoted(text_of(word)) + " gives " + opcode +
                  " a 1-byte displacement, but it takes 2 bytes in 16-bit code and 4 in 32-bit "
                  "code, so the bytes after it are read as the rest of it; write " +
                  quoted(datum + "/" + std::string(name_of(field::disp16))) + " or " +
                  quoted(datum + "/" + std::string(name_of(field::disp32))));
    return;
  }
  if (op.kind != jump::short_only || (f != field::disp16 && f != field::disp32)) return;
  std::string text = quoted(text_of(word)) + " gives " + opcode + " a " +
                     std::to_string(width_of(f)) +
                     "-byte displacement, but it takes 1 byte, and the rest are run as "
                     "instructions; write " +
                     quoted(datum + "/" + std::string(name_of(field::disp8)));
  if (op.value == 0xeb) {
    text += ", or use e9, the near jump, for a longer reach";
  } else if (op.value >= 0x70 && op.value <= 0x7f) {
    text += ", or use " + quoted("0f " + hex32(static_cast<uint32_t>(op.value + 0x10)).substr(8)) +
            ", the near form of the same jump, for a longer reach";
  } else {
    text += " (it has no longer form)";
  }
  report_in(part.report, at, finding::opcode_width, std::move(text));
}

// What is known of a line once it is measured: where its relative fields
// are measured from, and how its call or jump is written. Whether its bytes
// take the running address past 0xffffffff is known only when its part is
// placed (report_wraps).
void layout::check_line(const line_scan& scan, uint32_t size, uint32_t file, uint32_t line,
                        const uint8_t* line_begin, listing_part& part) const {
  const line_scan::field_at* relative =
      scan.line_end.reference != SIZE_MAX ? &scan.line_end : nullptr;
  if (scan.on_call_or_jump.reference != SIZE_MAX &&
      part.references[scan.on_call_or_jump.reference].relative &&
      (relative == nullptr || scan.on_call_or_jump.end < relative->end))
    relative = &scan.on_call_or_jump;
  if (relative != nullptr && relative->end < size) {
    const uint8_t* after = relative->word.end;
    while (is_whitespace(*after)) ++after;
    const uint32_t off = size - relative->end;
    const std::string_view following = text_of(after, scan.last.end);
    place at = word_place(file, line, line_begin, relative->word);
    report_in(part.report, at, finding::relative_not_last,
              "hexlink measures " + quoted(text_of(relative->word)) +
                  " from the end of its line, " + bytes_count(off) +
                  " past the end of its field (" + quoted(following) +
                  " follows it), so its value is " + std::to_string(off) +
                  " less than the distance from the field's end; move " + quoted(following) +
                  " to a line of its own after it");
  }
  if (scan.after_call.reference != SIZE_MAX &&
      !part.references[scan.after_call.reference].relative) {
    const std::string_view word = text_of(scan.after_call.word);
    const std::string_view opcode = text_of(scan.call.words);
    std::string lower(opcode);
    for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    std::string text = "hexlink writes " + quoted(word) + " as the address of " +
                       quoted(text_of(datum_of(scan.after_call.word))) +
                       ", not as a displacement from the end of the line: it measures a disp32 "
                       "so only when the line's first word is e8, e9 or 0f followed by 8x, in "
                       "lowercase; ";
    const bool case_wrong = lower.substr(0, 2) != opcode.substr(0, 2);
    if (scan.prefixes > 0) {
      text += "put " + quoted(text_of(scan.prefix_words)) + " on the line before, so that " +
              quoted(opcode) + " begins its line";
      if (case_wrong) text += ", and write it as " + quoted(lower);
    } else {
      text += "write " + quoted(opcode) + " as " + quoted(lower);
    }
    report_in(part.report, word_place(file, line, line_begin, scan.after_call.word),
              finding::absolute_disp32, std::move(text));
  }
}

// The lines of a run, read again once the running address at its start is
// known, when their bytes reach 0xffffffff: each line whose bytes take the
// address past it is reported at the word that does. `run` begins after
// `lines_before` lines of the listing, at the running address.
void layout::report_wraps(std::string_view run, uint32_t file, uint32_t lines_before,
                          bool dropped) {
  line_reader lines(run, 0, lines_before);
  text_line text;
  uint32_t address = address_;
  while (lines.next(text)) {
    if (dropped && lines.cut(text)) break;
    const uint64_t to_top = (uint64_t{1} << 32) - address;
    uint64_t offset = 0;
    slice wrapping{};
    // A line that the error of its ';' stands for is not checked.
    bool semicolon = false;
    const uint8_t* past = text.begin;
    const auto size = static_cast<uint32_t>(measure_line(
        text.begin, text.end, past, [&](const slice& word, word_kind kind, uint32_t carried) {
          if (kind != word_kind::byte && kind != word_kind::reference) return;
          if (word.start[0] == ';') semicolon = true;
          offset += kind == word_kind::byte ? 1 : static_cast<uint32_t>(counted_width(carried));
          if (slice_empty(wrapping) && offset >= to_top) wrapping = word;
        }));
    if (!semicolon && !slice_empty(wrapping)) {
      report(word_place(file, lines.number(), text.begin, wrapping), finding::address_wrap,
             "with " + quoted(text_of(wrapping)) +
                 " the running address passes 0xffffffff: the line starts at " + hex32(address) +
                 " and holds " + bytes_count(size) +
                 ", and hexlink's addresses wrap round to 0, so what follows it lies at " +
                 hex32(address + size) +
                 "; lower the start of the segment it is in, or move code out of it");
    }
    address += size;
  }
}

// A ';' where a comment was meant: underlined from it to the end of the line.
void layout::semicolon_comment(const slice& word, const text_line& text, place at,
                               listing_part& part) const {
  const uint8_t* end = text.begin + text.content();
  while (end > word.end && is_whitespace(end[-1])) --end;
  at.width = static_cast<uint32_t>(end - word.start);
  report_in(part.report, at, finding::semicolon_comment,
            "a comment begins with '#', not ';': hexlink reads ';' and the words after it as "
            "words of the listing (bytes, label references); write '#' instead of ';'");
}

// A listing is read in parts of whole lines, on threads at once: a line's
// size does not depend on the lines before it, only its address does, and
// the addresses are set when the parts are placed in order. The lines are
// numbered first, so that every part reports its own with their numbers.
void layout::read_listing(uint32_t file, const input_file& in, uint64_t base, uint64_t total,
                          bool known) {
  const std::string_view bytes = in.text();
  if (request_.segments && segments_.empty())
    segments_.push_back({{}, file, 0, address_, address_, 0});
  listing_begin_ = reinterpret_cast<const uint8_t*>(bytes.data());
  // Four, as for the look-ups: on bench workload c eight took 0.78 times wc
  // -w's time where four took 0.70 (21 alternating runs, a loaded machine).
  constexpr size_t Max_parts = 4;
  std::vector<listing_part> parts;
  for (const std::string_view text : lines_in_parts(bytes, request_.part_bytes, Max_parts)) {
    parts.emplace_back(text, request_.diagnostics);
    parts.back().base = base + static_cast<uint64_t>(text.data() - bytes.data());
  }
  std::vector<uint32_t> newlines(parts.size());
  in_parallel(parts.size(), [&](size_t k) {
    newlines[k] =
        static_cast<uint32_t>(std::count(parts[k].text.begin(), parts[k].text.end(), '\n'));
  });
  for (size_t k = 1; k < parts.size(); ++k)
    parts[k].lines_before = parts[k - 1].lines_before + newlines[k - 1];
  in_parallel(parts.size(), [&](size_t k) { read_part(file, in, total, known, parts[k]); });
  size_t held = image_.held();
  for (const listing_part& part : parts) held += part.bytes.size();
  if (request_.image) image_.reserve(held);
  for (listing_part& part : parts) {
    place_part(file, in, part);
    part = listing_part({}, request_.diagnostics);  // its bytes freed before the next are copied
  }
  if (request_.segments) segments_.back().end = address_;
}

// The lines of a part, each as hexlink reads a line.
void layout::read_part(uint32_t file, const input_file& in, uint64_t total, bool known,
                       listing_part& part) const {
  // Room for as many references as a listing like the bench's holds, and
  // for its bytes (a byte word and its space, three bytes of text each), so
  // that neither is copied as it grows.
  part.references.reserve(part.text.size() / 16);
  if (request_.image) part.bytes.reserve(part.text.size() / 3);
  line_reader lines(part.text, part.base, part.lines_before);
  text_line text;
  while (lines.next(text)) {
    const uint32_t n = lines.number();
    if (text.passes(Listing_limit)) {
      // Read no further when its size is not known (input_file.h).
      report_in(part.report, {file, n, 0, 0, text.begin}, finding::listing_too_large,
                "the listing is " + std::string(known ? "" : "at least ") + bytes_count(total) +
                    " long" + (known ? "" : " (read no further)") + ", more than the " +
                    std::to_string(Listing_limit) + " (" + short_hex(Listing_limit) +
                    ") that hexlink reads, and passes that limit on this line; shorten the "
                    "listing (comments and blank lines count too)");
    }
    if (in.held_in_part() && lines.cut(text)) break;
    if (!text.fits()) report_long_line(part.report, {file, n, 0, 0, text.begin}, text.content());
    read_line(file, n, text, part);
  }
}

// One line: its words measured and checked, its bytes and references made,
// and what ends it (a definition, a header) taken.
void layout::read_line(uint32_t file, uint32_t n, const text_line& text, listing_part& part) const {
  if (request_.lines) {
    part.lines.push_back({file, n, text_of(text.begin, text.begin + text.content()), part.address,
                          0, part.bytes.size(), 0});
  }
  // As emission does: the line measured first, so that the address is the
  // one past the line, where relative fields are measured from. Its
  // references and its definition are placed once the size is known.
  const size_t first_reference = part.references.size();
  slice words[2] = {};
  int32_t taken = 0;
  slice ender{};
  word_kind ender_kind = word_kind::end_of_line;
  const uint8_t* past = text.begin;
  line_scan scan;
  // A word that begins with ';' is no comment to hexlink: the error for
  // it stands for the words after it on the line, which are not reported.
  bool semicolon = false;
  const auto size = static_cast<uint32_t>(measure_line(
      text.begin, text.end, past, [&](const slice& word, word_kind kind, uint32_t carried) {
        if (taken < 2) words[taken] = word;
        ++taken;
        const place at = word_place(file, n, text.begin, word);
        if (!semicolon && (kind == word_kind::byte || kind == word_kind::reference) &&
            word.start[0] == ';') {
          semicolon = true;
          semicolon_comment(word, text, at, part);
        }
        switch (kind) {
          case word_kind::byte:
            if (request_.image) {
              byte_word(word, at, semicolon, part);
            } else if (!semicolon && byte_value(word) < 0) {
              report_in(part.report, at, finding::copied_not_a_byte,
                        quoted(text_of(word)) +
                            " is not a byte: a word of two characters is a byte of the image, "
                            "written as two hex digits (0-9, a-f or A-F); hexlink copies it as "
                            "it is, and packing its output drops it, so every later byte moves; "
                            "write the byte as two hex digits");
            }
            scan.byte(word);
            scan.count(word, 1);
            break;
          case word_kind::reference: {
            add_reference(word, carried, semicolon, part);
            const field f = field_of(carried);
            const opcode_before op = scan.reference();
            if (op.kind != jump::none && !semicolon) check_call_or_jump(word, f, op, at, part);
            const auto width = static_cast<uint32_t>(counted_width(carried));
            const line_scan::field_at here{word, scan.offset + width, part.references.size() - 1};
            if (f != field::none) {
              const measured_from from = measured_from_of(f);
              if (from == measured_from::line_end && scan.line_end.reference == SIZE_MAX)
                scan.line_end = here;
              if (from == measured_from::line_end_on_call_or_jump) {
                if (scan.on_call_or_jump.reference == SIZE_MAX) scan.on_call_or_jump = here;
                if (op.kind == jump::near) {
                  scan.after_call = here;
                  scan.call = op;
                }
              }
            }
            scan.count(word, width);
            break;
          }
          default:
            ender = word;
            ender_kind = kind;
            break;
        }
      }));
  const uint32_t end_of_line = part.address + size;
  bool call_or_jump_known = false;
  bool call_or_jump = false;
  for (size_t i = first_reference; i < part.references.size(); ++i) {
    reference& r = part.references[i];
    r.end_of_line = end_of_line;
    if (r.field_kind() == field::none) continue;
    const measured_from from = measured_from_of(r.field_kind());
    if (from == measured_from::line_end_on_call_or_jump && !call_or_jump_known) {
      call_or_jump = is_relative_call_or_jump(words[0], taken > 1 ? words[1] : slice{});
      call_or_jump_known = true;
    }
    r.relative = from == measured_from::line_end ||
                 (from == measured_from::line_end_on_call_or_jump && call_or_jump);
  }
  // A line that the error of its ';' stands for is not checked again.
  if (!semicolon) check_line(scan, size, file, n, text.begin, part);
  for (size_t i = first_reference; i < part.references.size(); ++i) {
    const field f = part.references[i].field_kind();
    if (f != field::disp16 && f != field::disp32) continue;
    if (is_relative_call_or_jump(words[0], taken > 1 ? words[1] : slice{}))
      part.code_widths.push_back({i, f == field::disp32});
    break;
  }
  part.address = end_of_line;
  if (request_.lines) part.lines.back().bytes_end = part.bytes.size();
  const place at = slice_empty(ender) ? place{file, n, 0, 0, text.begin}
                                      : word_place(file, n, text.begin, ender);
  if (ender_kind == word_kind::label_definition) {
    definition_line(ender, past, text.end, at, part);
  } else if (ender_kind == word_kind::segment_header) {
    segment_header(past, text.end, text.begin, at, part);
  }
}

// A part read, laid out after what is laid out already: its diagnostics
// taken into the report, then each run from the running address where it
// begins, its bytes after the image's and the fill of each header between
// them, its references, definitions, code widths and lines after the
// others'. The checks of the running address come after the part's own:
// those of a line's words are made before its address's in a single reading
// too.
void layout::place_part(uint32_t file, const input_file& in, listing_part& part) {
  report_.absorb(std::move(part.report));
  const size_t held_before = image_.held();
  const size_t lines_before = lines_.size();
  lines_.insert(lines_.end(), part.lines.begin(), part.lines.end());
  for (const auto& [i, disp32] : part.code_widths)
    code_widths_.push_back({reference_count_ + i, disp32});
  // What the part made from `begin` up to `end`, moved to the running
  // address; the run's text starts at `text`, after `numbered` lines.
  header_record begin{};
  const auto* text = reinterpret_cast<const uint8_t*>(part.text.data());
  uint32_t numbered = part.lines_before;
  auto place_run = [&](const header_record& end, const uint8_t* text_end) {
    if (request_.image) image_.append_bytes(part.bytes.data() + begin.held, end.held - begin.held);
    for (size_t i = begin.references; i < end.references; ++i) {
      part.references[i].end_of_line += address_;
      part.references[i].at += static_cast<uint32_t>(held_before);
    }
    for (size_t i = begin.definitions; i < end.definitions; ++i)
      part.definitions[i].address += address_;
    for (size_t i = lines_before + begin.lines; i < lines_before + end.lines; ++i) {
      lines_[i].address += address_;
      lines_[i].bytes_begin += held_before;
      lines_[i].bytes_end += held_before;
    }
    // A run is shorter than 4 GiB: its addresses pass 0xffffffff once at
    // most, and only when its end reaches 2^32.
    if (uint64_t{address_} + end.address >= uint64_t{1} << 32)
      report_wraps(text_of(text, text_end), file, numbered, in.held_in_part());
    address_ += end.address;
    image_size_ += end.address;
    begin = end;
  };
  for (const header_record& h : part.headers) {
    place_run(h, h.next);
    const uint64_t fill = place_header(h);
    if (request_.lines) lines_[lines_before + h.lines - 1].fill = fill;
    text = h.next;
    numbered = h.line;
  }
  header_record end{};
  end.address = part.address;
  end.held = part.bytes.size();
  end.references = part.references.size();
  end.definitions = part.definitions.size();
  end.lines = part.lines.size();
  place_run(end, reinterpret_cast<const uint8_t*>(part.text.data() + part.text.size()));
  reference_count_ += part.references.size();
  references_.push_back({file, listing_begin_, reference_count_ - part.references.size(),
                         std::move(part.references)});
  definitions_.push_back(std::move(part.definitions));
}

// References are checked when every label is known.
void layout::add_reference(const slice& word, uint32_t carried, bool quiet,
                           listing_part& part) const {
  // Counted as the line's measurement counted it, written as emission writes
  // it: both from the metadata the scan found.
  const int32_t counted = counted_width(carried);
  reference r{};
  r.offset = static_cast<uint32_t>(word.start - listing_begin_);
  r.size = static_cast<uint32_t>(slice_length(word));
  r.kind = static_cast<uint32_t>(field_of(carried));
  r.counted = static_cast<uint32_t>(counted);
  r.quiet = quiet ? 1 : 0;
  if (request_.image) {
    r.at = static_cast<uint32_t>(part.bytes.size());
    part.bytes.resize(part.bytes.size() + static_cast<size_t>(counted));
  }
  part.references.push_back(r);
}

// Whether a reference passes every check of check_reference: most do, and
// they are not reported.
bool layout::passes_checks(const reference& r, uint32_t target, uint32_t address) const {
  const field kind = r.field_kind();
  return target != name_index::None && width_of(kind) == static_cast<int32_t>(r.counted) &&
         (kind != field::disp8 || !labels_[target].address_known ||
          distance_fits_disp8(address, r.end_of_line)) &&
         field_holds(kind, address);
}

// The references of a name defined nowhere after its first, for the note
// that follows its one error: the distinct lines they stand on (the first
// Listed of them), and where the second stands.
struct layout::name_references {
  static constexpr size_t Listed = 8;
  size_t first;  // the reference reported
  place second{};
  uint32_t lines = 0;
  std::array<std::pair<uint32_t, uint32_t>, Listed> shown{};  // file, line
  std::pair<uint32_t, uint32_t> last{UINT32_MAX, 0};

  void add(const place& at) {
    if (lines == 0 && last.first == UINT32_MAX) second = at;
    const std::pair<uint32_t, uint32_t> here{at.file, at.line};
    if (here == last) return;
    last = here;
    if (lines < Listed) shown[lines] = here;
    ++lines;
  }
};

// The error of a name defined nowhere, at the reference `word`: made only
// when it is shown, since there may be hundreds of thousands, each text
// longer than its line.
std::string undefined_label_text(std::string_view word) {
  const std::string_view datum = text_of(datum_of(slice_of(word)));
  std::string text = quoted(word) + " refers to label " + quoted(datum) +
                     ", which is defined nowhere; define it in the listing (" +
                     quoted(std::string(datum) + ":") +
                     ") or give its address in a labels file named on the command line";
  if (is_hex_int(slice_of(datum)))
    text += "; if it is meant as a number, write its bytes instead, two hex digits each";
  return text;
}

// In emission's order: the label is looked up first, then the metadata. A
// name defined nowhere is reported at its first reference only (`undefined`
// is its record there, and null at the others).
void layout::check_reference(size_t i, const reference& r, std::string_view word,
                             std::string_view datum, uint32_t target, place at,
                             const name_references* undefined) {
  const auto field_kind = r.field_kind();
  const auto counted = static_cast<int32_t>(r.counted);
  at.width = static_cast<uint32_t>(word.size());
  if (target == name_index::None && field_kind == field::none) {
    if (const std::string byte = byte_spelt_by(word); !byte.empty()) {
      report(at, finding::malformed_byte,
             quoted(word) +
                 " is not a byte: hexlink reads a word of other than two characters as a label "
                 "reference; write the byte as two hex digits: " +
                 byte);
      return;
    }
  }
  if (target == name_index::None && datum.empty()) {
    report(at, finding::undefined_label,
           quoted(word) +
               " names no label: the part before its first '/' is empty; write the label's name "
               "there");
  } else if (target == name_index::None && undefined != nullptr) {
    report(at, finding::undefined_label, &undefined_label_text);
    if (undefined->lines > 0) {
      const size_t shown = std::min<size_t>(undefined->lines, name_references::Listed);
      bool one_file = true;
      for (size_t k = 0; k < shown; ++k)
        one_file = one_file && undefined->shown[k].first == at.file;
      std::vector<std::string> items;
      for (size_t k = 0; k < shown; ++k) {
        const auto [file, line] = undefined->shown[k];
        items.push_back(one_file ? std::to_string(line)
                                 : names_[file] + ":" + std::to_string(line));
      }
      if (undefined->lines > shown)
        items.push_back(std::to_string(undefined->lines - shown) + " more");
      const char* on = !one_file ? "at " : undefined->lines == 1 ? "on line " : "on lines ";
      note(undefined->second, finding::other_references,
           quoted(datum) + " is also referred to " + on + listed(items));
    }
  }
  if (field_kind == field::none) {
    std::string text = quoted(word) + " has none of the metadata " + field_names();
    if (const std::string meant = metadata_meant(word); !meant.empty()) {
      text += "; did you mean " + quoted(meant) + "?";
    } else {
      text += "; add the one that says how its label's address is written";
      if (!datum.empty()) text += ", as in " + quoted(std::string(datum) + "/imm32");
      if (word.find('/') == std::string_view::npos && is_hex_int(slice_of(word)))
        text += "; if it is meant as a byte, write it as exactly two hex digits";
    }
    report(at, finding::missing_metadata, std::move(text));
    return;
  }
  const int32_t written = width_of(field_kind);
  if (written != counted) {
    report(at, finding::width_mismatch,
           "hexlink counts " + quoted(word) + " as " + bytes_count(counted) + " but writes it as " +
               bytes_count(written) + " (by " + std::string(name_of(field_kind)) +
               ", the first of " + field_names() +
               " it carries), so the bytes after it would not land at their labels' addresses; "
               "keep one width metadata");
  }
  if (target == name_index::None) return;
  const label& to = labels_[target];
  if (written == counted && to.address_known && !field_holds(field_kind, to.address)) {
    const uint32_t bits = 8 * static_cast<uint32_t>(written);
    const uint32_t kept = to.address & ((uint32_t{1} << bits) - 1);
    std::string bytes;
    for (int32_t b = 0; b < written; ++b)
      bytes += (b > 0 ? " " : "") + hex32(kept >> (8 * b) & 0xff).substr(8);
    report(at, finding::truncation,
           quoted(word) + " writes only the low " + std::to_string(bits) + " bits of " +
               quoted(datum) + " (" + hex32(to.address) + "): hexlink writes " + bytes +
               ", which is 0x" + hex32(kept).substr(10 - 2 * static_cast<size_t>(written)) +
               "; use a label whose address fits, or /" + std::string(name_of(field::imm32)) +
               " where the instruction takes 4 bytes");
  }
  if (field_kind != field::disp8) return;
  if (!to.address_known) return;
  const auto distance = static_cast<int32_t>(to.address - r.end_of_line);
  if (distance >= -128 && distance <= 127) return;
  report(at, finding::disp8_out_of_range,
         quoted(word) + " cannot reach " + quoted(datum) + " with disp8: the label at " +
             hex32(to.address) + " lies " + (distance > 0 ? "+" : "") + std::to_string(distance) +
             " bytes from the end of this line (" + hex32(r.end_of_line) +
             "), outside -128..127; " + disp8_advice(i, word, at));
}

// What a disp8 that does not reach is to become: the long form of the
// instruction before it, when it has one (a short jmp eb is e9, a short jcc
// 7x is 0f 8x with the same condition; loop and jcxz, e0 to e3, have none),
// with a displacement of 16 bits in 16-bit code and of 32 in 32-bit code.
// Which code this is, the listing does not say; it is taken from the nearest
// near call or jump before the reference (e8, e9 or 0f 8x, as hexlink tells
// them) whose label reference is disp16 (16-bit code) or disp32 (32-bit
// code). Without one, both forms are given.
std::string layout::disp8_advice(size_t i, std::string_view word, const place& at) const {
  // The word with its disp8 as the wider displacement.
  auto widened = [&](std::string_view wide) {
    size_t p = word.find_first_not_of('/');
    while (p != std::string_view::npos && p < word.size()) {
      const size_t slash = word.find('/', p);
      const size_t end = slash == std::string_view::npos ? word.size() : slash;
      if (p > 0 && word.substr(p, end - p) == "disp8")
        return quoted(std::string(word.substr(0, p)) + std::string(wide) +
                      std::string(word.substr(end)));
      p = slash == std::string_view::npos ? slash : word.find_first_not_of('/', slash);
    }
    return quoted(word);
  };
  const auto found =
      std::lower_bound(code_widths_.begin(), code_widths_.end(), std::pair<size_t, bool>{i, false});
  std::string with;
  if (found == code_widths_.begin()) {
    with = widened("disp16") + " in 16-bit code, " + widened("disp32") + " in 32-bit code";
  } else if (std::prev(found)->second) {
    with = widened("disp32") +
           " (32-bit code, as the disp32 of the nearest near call or jump before it says)";
  } else {
    with = widened("disp16") +
           " (16-bit code, as the disp16 of the nearest near call or jump before it says)";
  }
  // The word before the reference on its line: the instruction's opcode.
  const auto* const start = reinterpret_cast<const uint8_t*>(word.data());
  const uint8_t* p = at.line_begin;
  std::string_view opcode;
  while (true) {
    const slice w = next_word_in(p, start, at.line_begin);
    if (slice_empty(w)) break;
    opcode = text_of(w);
  }
  std::string code = is_hex_pair(opcode) ? std::string{lower(opcode[0]), lower(opcode[1])} : "";
  if (code == "eb")
    return "use the jump's long form, e9 with " + with + ", or move the label closer";
  if (code.size() == 2 && code[0] == '7')
    return "use the jump's long form, 0f 8" + std::string(1, code[1]) + " with " + with +
           ", or move the label closer";
  static constexpr const char* Loops[] = {"loopne", "loope", "loop", "jcxz"};
  if (code.size() == 2 && code[0] == 'e' && code[1] >= '0' && code[1] <= '3')
    return quoted(opcode) + " (" + Loops[code[1] - '0'] +
           ") has no long form: have it reach a jump that does, e9 with " + with +
           ", or move the label closer";
  return "use the instruction's long form with " + with + ", or move the label closer";
}

// Every reference looked up, checked, and its bytes written as emission
// writes them: the label's address, or that address less the address past the
// line, least significant byte first. One pass over the references: the
// bytes of one that fails are written all the same, to an image that is
// then dropped.
void layout::resolve_references() {
  // The addresses alone, in 128 KiB for 32,768 labels: the references name
  // their labels in no order, and the labels' records would not stay in the
  // caches.
  std::vector<uint32_t> addresses(labels_.size());
  for (size_t i = 0; i < labels_.size(); ++i) addresses[i] = labels_[i].address;
  uint8_t* const bytes = request_.image ? image_.held_bytes() : nullptr;
  struct looked_up {
    std::string_view word;
    std::string_view datum;
    uint32_t hash;
  };
  auto words_of = [](const listing_references& in, const reference& r) {
    const uint8_t* const start = in.begin + r.offset;
    const slice word{start, start + r.size};
    const std::string_view datum = text_of(datum_of(word));
    return looked_up{text_of(word), datum, name_index::hash_of(datum)};
  };
  // The references from `lo` to `hi` of a part looked up and their bytes
  // written; those that fail a check are noted, to be reported in order once
  // every part is done. The look-ups wait on memory, not on their
  // instructions: each asks for the slot of a reference 16 ahead and the
  // entry of one 8 ahead, the names and hashes of those ahead kept in a ring.
  auto resolve = [&](const listing_references& in, size_t lo, size_t hi,
                     std::vector<size_t>& failing) {
    constexpr size_t Slot_ahead = 16, Entry_ahead = 8, Ring = 32;
    looked_up ring[Ring];
    auto take = [&](size_t i) {
      ring[i % Ring] = words_of(in, in.references[i]);
      index_.prefetch_slot(ring[i % Ring].hash);
    };
    for (size_t i = lo; i < hi && i < lo + Slot_ahead; ++i) take(i);
    for (size_t i = lo; i < hi; ++i) {
      if (i + Slot_ahead < hi) take(i + Slot_ahead);
      if (i + Entry_ahead < hi) index_.prefetch_entry(ring[(i + Entry_ahead) % Ring].hash);
      const reference& r = in.references[i];
      const looked_up& l = ring[i % Ring];
      const uint32_t target = index_.find(l.datum, l.hash);
      const uint32_t address = target == name_index::None ? 0 : addresses[target];
      if (!r.quiet && !passes_checks(r, target, address)) failing.push_back(i);
      if (bytes == nullptr || target == name_index::None) continue;
      uint32_t value = r.relative ? address - r.end_of_line : address;
      for (uint32_t b = 0; b < r.counted; ++b, value >>= 8)
        bytes[r.at + b] = static_cast<uint8_t>(value);
    }
  };
  // On threads of their own when there are many: the look-ups only read the
  // index, and each reference writes bytes of its own. On bench workload c,
  // 200,000 references on 4 threads, the run took 89 ms instead of 103
  // (median of 20 alternating runs). Each part's references are cut into
  // pieces of at least Per_piece, and the threads take the pieces in turn.
  constexpr size_t Per_piece = 32768, Max_threads = 4;
  struct piece {
    const listing_references* in;
    size_t lo, hi;
    std::vector<size_t> failing;  // numbered in the part's references
  };
  std::vector<piece> pieces;
  for (const listing_references& in : references_) {
    const size_t n = in.references.size();
    const size_t cut = std::clamp<size_t>(n / Per_piece, 1, Max_threads);
    for (size_t p = 0; p < cut; ++p) pieces.push_back({&in, n * p / cut, n * (p + 1) / cut, {}});
  }
  const size_t threads =
      std::min(pieces.size(), std::clamp<size_t>(reference_count_ / Per_piece, 1, Max_threads));
  in_parallel(threads, [&](size_t t) {
    for (size_t k = t; k < pieces.size(); k += threads)
      resolve(*pieces[k].in, pieces[k].lo, pieces[k].hi, pieces[k].failing);
  });
  // The reports, in the order of the references; a listing's parts follow
  // each other. A name defined nowhere is reported once, with the lines of
  // its other references: those are gathered first.
  auto each_failing = [&](auto&& check) {
    const uint8_t* places_of = nullptr;  // the listing that `places` follows
    place_finder places(0, nullptr);
    for (const piece& p : pieces) {
      if (p.in->begin != places_of) {
        places_of = p.in->begin;
        places = place_finder(p.in->file, p.in->begin);
      }
      for (size_t i : p.failing) {
        const reference& r = p.in->references[i];
        const looked_up l = words_of(*p.in, r);
        const uint32_t target = index_.find(l.datum, l.hash);
        check(p.in->first + i, r, l, target,
              places.at(reinterpret_cast<const uint8_t*>(l.word.data())));
      }
    }
  };
  // The names defined nowhere, numbered as first met, each with its first
  // reference; the record of its other references only for a name referred
  // to again. About 40 bytes a name: there may be hundreds of thousands.
  name_index undefined;
  std::vector<size_t> first_of;
  std::vector<uint32_t> others_of;  // in `others`, or None
  std::vector<name_references> others;
  auto is_undefined_name = [&](const reference& r, const looked_up& l, uint32_t target) {
    return target == name_index::None && !l.datum.empty() &&
           !(r.field_kind() == field::none && !byte_spelt_by(l.word).empty());
  };
  each_failing(
      [&](size_t i, const reference& r, const looked_up& l, uint32_t target, const place& at) {
        if (!is_undefined_name(r, l, target)) return;
        bool added = false;
        const uint32_t n = undefined.add(l.datum, l.hash, added);
        if (added) {
          first_of.push_back(i);
          others_of.push_back(name_index::None);
          return;
        }
        if (others_of[n] == name_index::None) {
          others_of[n] = static_cast<uint32_t>(others.size());
          others.push_back(name_references{first_of[n]});
        }
        place second = at;
        second.width = static_cast<uint32_t>(l.word.size());
        others[others_of[n]].add(second);
      });
  each_failing(
      [&](size_t i, const reference& r, const looked_up& l, uint32_t target, const place& at) {
        // Found: the pass before read the same words of the same bytes. A
        // name it did not see would be reported here, without its note.
        const name_references* first = nullptr;
        const name_references alone{i};  // a name referred to once
        if (is_undefined_name(r, l, target)) {
          const uint32_t n = undefined.find(l.datum, l.hash);
          if (n == name_index::None) {
            first = &alone;
          } else if (first_of[n] == i) {
            first = others_of[n] == name_index::None ? &alone : &others[others_of[n]];
          }
        }
        check_reference(i, r, l.word, l.datum, target, at, first);
      });
}

// The labels nearest to each name defined nowhere, in its error: only for
// the errors reported in full, once the report is cut to its limit.
void layout::suggest(diagnostic_list& diagnostics) {
  std::optional<suggestions> near;
  for (size_t i = 0; i < diagnostics.size(); ++i) {
    if (diagnostics.kind(i) != finding::undefined_label) continue;
    const diagnostic d = diagnostics[i];
    if (d.column == 0 || d.source.empty()) continue;
    const std::string_view word = d.source.substr(d.column - 1, d.width);
    const std::string_view datum = text_of(datum_of(slice_of(word)));
    if (datum.empty()) continue;
    if (!near) near.emplace(labels_);
    std::vector<std::string> items;
    for (uint32_t n : near->nearest(datum)) {
      const label& l = labels_[n];
      const std::string at = names_[l.file] == d.file
                                 ? "line " + std::to_string(l.line)
                                 : names_[l.file] + ":" + std::to_string(l.line);
      items.push_back(quoted(l.name) + " (defined at " + at + ")");
    }
    if (!items.empty())
      diagnostics.set_text(i, d.text + "; did you mean " + listed(items, " or ") + "?");
  }
}

layout_result layout::finish() {
  // The labels in the order of the inputs, then every reference against all
  // of them.
  size_t count = 0, name_bytes = 0;
  for (const std::vector<definition>& part : definitions_) {
    count += part.size();
    for (const definition& d : part) name_bytes += d.name.size();
  }
  // Room for the labels of a listing that hexlink takes, and no more: a
  // listing of millions of definitions of one name (each an error) would
  // otherwise reserve 40 bytes of labels and 24 of index for every one.
  index_.reserve(std::min<size_t>(count, Label_rows + 1), std::min<size_t>(name_bytes, Heap_size));
  labels_.reserve(std::min<size_t>(count, Label_rows + 1));
  // The names and slots of those ahead asked for: each definition
  // otherwise waits for both (on bench workload c, 32,768 of them).
  constexpr size_t Ahead = 8;
  for (const std::vector<definition>& part : definitions_) {
    for (size_t i = 0; i < part.size(); ++i) {
      if (i + Ahead < part.size()) {
        index_.prefetch_slot(part[i + Ahead].hash);
        __builtin_prefetch(part[i + Ahead].name.data());
      }
      define(part[i]);
    }
  }
  resolve_references();
  layout_result result;
  const bool failed = report_.failed();
  result.diagnostics = report_.take();
  suggest(result.diagnostics);
  result.failed = failed;
  result.names = std::move(names_);
  result.end_address = address_;
  result.segments = std::move(segments_);
  result.lines = std::move(lines_);
  if (failed) return result;
  if (request_.image) result.image = std::move(image_);
  result.labels = std::move(labels_);
  return result;
}

}  // namespace

layout_result lay_out(std::span<const input_file> labels_files,
                      std::span<const input_file> listings, const layout_request& request) {
  layout l(labels_files, listings, request);
  for (size_t i = 0; i < labels_files.size(); ++i)
    l.read_labels_file(static_cast<uint32_t>(i), labels_files[i]);
  // The listings as one: each but the last ends with a newline, its own or
  // one that the join puts there.
  uint64_t total = 0;
  bool known = true;
  for (size_t i = 0; i < listings.size(); ++i) {
    const input_file& f = listings[i];
    known = known && f.size_known;
    const std::string_view bytes = f.text();
    total += bytes.size() + f.dropped;
    if (i + 1 < listings.size() && !bytes.empty() && bytes.back() != '\n' && !f.held_in_part())
      total += 1;
  }
  uint64_t base = 0;
  for (size_t i = 0; i < listings.size(); ++i) {
    const input_file& f = listings[i];
    l.read_listing(static_cast<uint32_t>(labels_files.size() + i), f, base, total, known);
    const std::string_view bytes = f.text();
    base += bytes.size() + f.dropped;
    if (!bytes.empty() && bytes.back() != '\n' && !f.held_in_part()) base += 1;
  }
  return l.finish();
}

std::string labels_file_text(const std::vector<label>& labels) {
  size_t size = 0;
  for (const label& l : labels) size += l.name.size() + 12;
  std::string text;
  text.reserve(size);
  static const char digits[] = "0123456789abcdef";
  for (const label& l : labels) {
    text += l.name;
    char tail[12] = {' ', '0', 'x'};
    for (int i = 0; i < 8; ++i) tail[3 + i] = digits[(l.address >> (28 - 4 * i)) & 0xf];
    tail[11] = '\n';
    text.append(tail, sizeof tail);
  }
  return text;
}

}  // namespace hexlink
