// What the toolchain's programs say about their inputs: each problem a
// diagnostic, in the form compilers use ("FILE:LINE: error: TEXT"), and the
// helpers that put words and numbers into their texts.
//
// The checks report every problem of a run and go on; the programs look at
// the count of errors at the end, and write nothing when there is one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hexlink {

enum class severity { error, warning, note };

// What a diagnostic is about. The texts say it to the user; tests and the
// fuzz harness compare the kinds. The kinds and their severities are listed
// once, in toolchain/findings.def.
enum class finding {
#define HEXLINK_FINDING(name, level) name,
#include "toolchain/findings.def"
#undef HEXLINK_FINDING
};

constexpr severity severity_of(finding kind) {
  constexpr severity of[] = {
#define HEXLINK_FINDING(name, level) severity::level,
#include "toolchain/findings.def"
#undef HEXLINK_FINDING
  };
  return of[static_cast<size_t>(kind)];
}

struct diagnostic {
  std::string file;  // "<stdin>", or an input's name as given; empty: the run
  uint32_t line;     // counted from 1; 0 for the run as a whole
  finding kind;
  std::string text;  // what follows "error: ", "warning: " or "note: "
};

// The name of standard input in diagnostics.
inline constexpr std::string_view Stdin_name = "<stdin>";

// "FILE:LINE: error: TEXT\n" and the like, one line per diagnostic; one about
// the run as a whole (no file) begins with the program's name instead.
std::string format_diagnostics(const std::vector<diagnostic>& diagnostics,
                               std::string_view program);

// 'text', cut short with "..." when it is longer than 64 bytes.
std::string quoted(std::string_view text);
// "0x" and eight lowercase hex digits.
std::string hex32(uint32_t v);
// "0x" and the digits of v, without leading zeros.
std::string short_hex(uint32_t v);
// "1 byte", "N bytes".
std::string bytes_count(uint64_t n);

}  // namespace hexlink
