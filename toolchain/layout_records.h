// The records that the phases of a layout (toolchain/layout.cpp) hand on to
// each other: plain data, no behaviour but the marks of a part's records.
// Each phase takes the records of the phases before it read-only and makes
// its own:
//
//   read (read_labels.h, read_parts.h): each input's lines, each listing part
//     on its own: definitions, references, bytes, lines and segment headers,
//     the addresses counted from the start of a run;
//   place (place_parts.h): the runs at their final addresses, the image's
//     bytes and fills, the segments;
//   define (define_labels.h): the labels and the index of their names;
//   resolve (resolve_references.h): every reference's bytes in the image;
//   decode (decode_code.h): the code found, and the instructions when asked.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "resolve/capacities.h"
#include "resolve/listing_words.h"
#include "toolchain/diagnostic_report.h"
#include "toolchain/diagnostics.h"
#include "toolchain/input_file.h"

namespace hexlink {

// What a layout makes besides its checks and its labels.
struct layout_request {
  bool image = false;  // the image, every reference written in it
  bool lines = false;  // a record of every line of the listings
  bool segments = false;
  bool instructions = false;  // every instruction of the image's code
  bool referenced = false;    // whether a reference names each label
  // The code decoded and its references checked (decode_code.h); the
  // image's bytes are held for it even when no image is asked for.
  bool decode = true;
  // Whether the image's bytes are held, for the image or its decoding.
  bool holds_bytes() const { return image || decode; }
  // A listing is read in parts of whole lines, about this many bytes each,
  // on threads at once.
  size_t part_bytes = size_t{1} << 16;
  diagnostic_options diagnostics;  // how the problems are reported
  // What a labels file that is a listing is told, after the file's name:
  // how the program's command line takes a listing ("hexlink-labels < ").
  std::string_view listing_command{};
  // Whether a binary file among the listings, after the first, may be the
  // image meant, named without its -o: the program's command line has none.
  bool hint_output_option = false;
};

// An instruction of the image's code: where it starts, its length and the
// mode it is decoded in. Code is what the flow of the program reaches from
// the image's start; every other byte is data.
struct instruction_span {
  uint32_t address;
  uint8_t length;  // 1..15
  uint8_t bits;    // 16 or 32
};

// What a mark in a listing's comment states about the bytes from the start
// of its line up to the next mark (toolchain/code_marks.h).
enum class code_kind : uint8_t { code16, code32, data };

// A mark met in a listing: the address of its line's first byte (from the
// base of its run, until placed), and where it stands.
struct code_mark {
  uint32_t address;
  code_kind kind;
  uint32_t file;
  uint32_t line;
};

// The bytes a reference wrote into the image, for the listing file: where
// they stand among the image's held bytes, how many, and whether they are
// measured from the end of their line.
struct written_reference {
  uint32_t at;
  uint8_t width;
  bool relative;
};

struct label {
  std::string_view name;
  uint32_t address;
  bool address_known;  // false after a bad or missing address (reported)
  uint32_t file;       // the input that defines it, as numbered in names
  uint32_t line;
  uint32_t column;  // of its definition's first byte, from 0
};

// A segment of the image: from its header (or from the image's start, for
// the bytes before the first header) to the next header.
struct segment {
  std::string_view name;  // empty for the bytes before the first header
  uint32_t file;
  uint32_t line;
  uint32_t start;  // where its bytes begin
  uint32_t end;    // the running address at the next header, or at the end
  uint64_t fill;   // the zero bytes that precede it in the image
  // The bytes its header's start lies below the running address, which
  // the code before it overlaps (-Wsegment-overlap); 0 for none.
  uint32_t overlap = 0;
};

// One line of a listing, for the listing file.
struct line_record {
  uint32_t file;
  uint32_t line;
  std::string_view text;  // without its newline
  uint32_t address;       // the running address at its start
  uint64_t fill;          // the zero bytes a header puts before the next line
  size_t bytes_begin;     // its bytes, in the image's held bytes
  size_t bytes_end;
};

// The inputs of a layout as its diagnostics name and show them: every
// input's name and what is held of its text, the labels files in their
// order, then the listings.
struct layout_inputs {
  std::vector<std::string> names;
  std::vector<std::string_view> texts;
  uint32_t labels_files = 0;  // the inputs before the listings
};

// Where a diagnostic stands: its line, and on it the word it is about.
struct locus {
  uint32_t file;
  uint32_t line;
  uint32_t column;            // of the word's first byte, from 0
  uint32_t width;             // the word's bytes; 0 for the line as a whole
  const uint8_t* line_begin;  // the line's first byte
};

// What a check finds: the text of a finding, with its arguments, at its
// place. The text is made when it is reported (toolchain/finding_sink.h).
struct found {
  locus at;
  message text;
  message_args args{};
  // When set, the text is made from the word at `at` only when it is shown
  // (diagnostic::text_of_word), and `args` are empty.
  text_maker text_of_word = nullptr;
};
// A check's findings: a diagnostic and the notes that follow it, or the
// few diagnostics of one word. Held in place, not on the heap: on a failing
// path every reference or definition may make some, by the million. A check
// makes at most three (check_reference: a name defined nowhere, its note
// and a width that differs).
class findings {
 public:
  static constexpr size_t Most = 4;
  void push_back(found f) {
    if (size_ < Most) items_[size_++] = std::move(f);
  }
  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }
  const found& operator[](size_t i) const { return items_[i]; }
  const found* begin() const { return items_.data(); }
  const found* end() const { return items_.data() + size_; }

 private:
  std::array<found, Most> items_{};
  size_t size_ = 0;
};

// A name defined in a labels file or in a listing, entered into the table
// when every input has been read. Never empty, and without '/': a
// listing's definition without a name, and a name with a '/', is reported
// where it is read and held no further.
struct definition {
  std::string_view name;
  uint32_t hash;
  locus at;
  uint32_t address;
  bool address_known;
};

// A reference in a listing, in 16 bytes: there may be hundreds of
// thousands, and they are written once and read once. Its word is kept as its
// place in its listing, and its line and column are found again from there
// only when it is reported.
struct reference {
  // What `before` holds for as many bytes or more: the line's bytes before
  // the reference are then counted again from its line (a line that emits
  // this many is longer than hexlink's line buffer, an error).
  static constexpr uint32_t Before_saturated = 511;

  uint32_t offset : 23;  // of the word, in its listing: no longer than what is held of one
  // The bytes its line emits before it, up to Before_saturated, when the
  // image's bytes are held (Before_saturated otherwise): the decoding's
  // checks find the line's first byte in the image from it without going
  // back to the text.
  uint32_t before : 9;
  uint32_t size : 23;          // of the word: no longer than what is held of a listing
  uint32_t field_bits : 3;     // the field it is written as
  uint32_t counted : 3;        // its width in line measurement
  uint32_t relative : 1;       // measured from the end of the line
  uint32_t after_mistake : 1;  // after a mistake on its line, whose error stands for it
  uint32_t at;                 // its room among the image's held bytes
  uint32_t end_of_line;        // the running address past the line

  field written_as() const { return static_cast<field>(field_bits); }
};
static_assert(sizeof(reference) == 16);
static_assert(Listing_held < (uint64_t{1} << 23), "a word's offset and size fit their fields");
static_assert(reference::Before_saturated == (1u << 9) - 1, "before saturates at its field's most");
static_assert(Field_count < 8, "a field fits its 3 bits");

// What a part of a listing produces, each a vector in the order of its
// lines. A segment header keeps their marks (segment_header::upto), and the
// placing (place_parts.cpp) moves each run between two marks to its final
// place: both walk these five, and only these.
struct part_records {
  std::vector<uint8_t> bytes;  // the image's held bytes
  std::vector<reference> references;
  std::vector<definition> definitions;
  std::vector<line_record> lines;
  std::vector<code_mark> code_marks;

  // How far each has come: a run is what lies between two marks.
  struct marks {
    size_t bytes = 0;
    size_t references = 0;
    size_t definitions = 0;
    size_t lines = 0;
    size_t code_marks = 0;
  };
  marks mark() const {
    return {bytes.size(), references.size(), definitions.size(), lines.size(), code_marks.size()};
  }
};

// A segment header met in a part of a listing. What it does to the running
// address depends on the address it meets, which is known only once the
// parts before are placed: so are the checks that name that address. The
// part keeps what it had made up to the header, so that what follows can be
// placed from there.
struct segment_header {
  std::string_view name;
  uint32_t file;
  uint32_t line;
  bool has_start;      // a start word, and a good hex number
  bool start_as_name;  // no start word, and a name that reads as a start
  uint32_t start;
  locus name_at;        // of the name word, for its report
  locus start_at;       // of the start word, for an overlap's or a fill's report
  uint32_t address;     // the running address past its line, from the base of its run
  const uint8_t* next;  // the byte past its line, where the next run begins
  // The part's records before the next line: the header's own line belongs
  // to the run before it.
  part_records::marks upto;
};

// What a part of a listing makes when its lines are read on their own: all
// that the lines give, with the addresses counted from the base of a run,
// the part's start or a segment header, the held bytes from the part's
// first and the references numbered from its first.
struct listing_part {
  listing_part(std::string_view text, const diagnostic_options& options)
      : text(text), report(options) {}
  std::string_view text;  // whole lines, but maybe the listing's last
  uint64_t base = 0;      // the offset of its first byte in the listings as one
  // Its lines, and the listing's before it. The part's records and report
  // number its lines from its start, 1 for its first, until it is placed.
  uint32_t line_count = 0;
  uint32_t lines_before = 0;
  diagnostic_report report;
  part_records records;
  std::vector<segment_header> headers;  // each ends a run
  uint32_t address = 0;                 // the running address, from the base of the last run
  // Its first line that holds a NUL byte (holds_nul, line_checks.h).
  std::optional<found> binary_line;
};

// The references of a part of a listing, in the array the part made (one
// array for all would be a copy of them; the cost is in bench/README.md).
struct listing_references {
  uint32_t file;
  const uint8_t* begin;  // the listing's bytes
  size_t first;          // the number of its first among all the references
  std::vector<reference> references;
};

}  // namespace hexlink
