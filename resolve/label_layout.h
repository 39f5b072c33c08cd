// The labels pass: lays a hex listing out as hexlink will, and writes the
// labels file that hexlink needs for it.
//
// The listing is read with the very rules that hexlink runs: lines of at most
// 512 bytes (newline included), next_word and classify_word for its words,
// num_bytes for the size of each line, has_metadata for what a reference
// writes, segment_start_word and parse_hex_int_from_slice for a segment's
// start. Where one of those would end hexlink (a bad hex digit, a long line),
// the same rule is tested first, so that the problem is reported and the pass
// goes on: every problem of every input is reported in one run.
//
// A label's address is the address of the byte that follows its definition:
// the running address, which starts at 0x7c00 and grows by the size of each
// line, plus the bytes its line holds before it. A segment header whose start
// lies above the running address moves it there; one at or below leaves it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "resolve/capacities.h"

namespace hexlink {

// The longest name whose line "NAME 0x%08x\n" fits a line of the labels file.
inline constexpr uint32_t Label_name_room = Line_size - (sizeof " 0x00000000\n" - 1);
// The most of a labels file that the pass reads: 32768 lines of 512 bytes, room
// for every label the table holds.
inline constexpr uint64_t Labels_file_room = uint64_t{Label_rows} * Line_size;

// What the pass holds of an input: one byte past its room, so that the line
// that passes the room is known. Past that the input certainly fails, and the
// rest of it is only counted, for its size.
inline constexpr uint64_t Listing_held = uint64_t{Listing_limit} + 1;
inline constexpr uint64_t Labels_file_held = Labels_file_room + 1;

// A labels file named on the command line: its name as given, and its bytes
// (the first Labels_file_held of them, when it is larger).
struct labels_input {
  std::string name;
  std::string bytes;
  uint64_t dropped = 0;  // the bytes past those held, counted and not kept
};

enum class severity { error, warning, note };

// What a diagnostic is about. The texts say it to the user; tests and the fuzz
// harness compare the kinds. The kinds and their severities are listed once,
// in resolve/findings.def.
enum class finding {
#define HEXLINK_FINDING(name, level) name,
#include "resolve/findings.def"
#undef HEXLINK_FINDING
};

constexpr severity severity_of(finding kind) {
  constexpr severity of[] = {
#define HEXLINK_FINDING(name, level) severity::level,
#include "resolve/findings.def"
#undef HEXLINK_FINDING
  };
  return of[static_cast<size_t>(kind)];
}

struct diagnostic {
  std::string file;  // "<stdin>", or a labels file's name as given
  uint32_t line;     // counted from 1
  finding kind;
  std::string text;  // what follows "error: ", "warning: " or "note: "
};

struct layout_result {
  // In report order: the labels files in their order, then the listing; by
  // line, then by place on the line. A note follows the diagnostic it belongs to.
  std::vector<diagnostic> diagnostics;
  // The labels file: one "NAME 0x%08x\n" line for every label, the argument
  // files' first, then the listing's definitions in order. Empty when any
  // error was found.
  std::string labels;
  bool failed = false;  // any error
};

// The name of standard input in diagnostics.
inline constexpr std::string_view Stdin_name = "<stdin>";

// Checks the labels files and the listing and lays the listing out. A
// listing larger than Listing_held is given by its first Listing_held bytes
// and the count of the rest, `listing_dropped`; of an input so cut, the lines
// up to the one that passes its room are checked, and that one, cut, only
// reported.
layout_result lay_out_labels(std::span<const labels_input> files, std::string_view listing,
                             uint64_t listing_dropped = 0);

// "FILE:LINE: error: TEXT\n" and the like, one line per diagnostic.
std::string format_diagnostics(const std::vector<diagnostic>& diagnostics);

}  // namespace hexlink
