// What the toolchain's programs say about their inputs: each problem a
// diagnostic in the form compilers use,
//
//   FILE:LINE:COLUMN: error: TEXT
//       3 | e8 prnt/disp32
//         |    ^~~~~~~~~~~
//
// with the options that shape the report (-Wno-NAME, -Werror, --max-errors,
// colours) and the helpers that put words and numbers into its texts.
//
// The checks report every problem of a run and go on; the programs look at
// the count of errors at the end, and write nothing when there is one.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hexlink {

enum class severity { error, warning, note };

// What a diagnostic is about. The texts say it to the user; tests and the
// fuzz harness compare the kinds. The kinds, their severities and the
// options of the warnings are listed once, in toolchain/findings.def.
enum class finding {
#define HEXLINK_FINDING(name, level, option) name,
#include "toolchain/findings.def"
#undef HEXLINK_FINDING
};

inline constexpr size_t Finding_count = 0
#define HEXLINK_FINDING(name, level, option) +1
#include "toolchain/findings.def"
#undef HEXLINK_FINDING
    ;

constexpr severity severity_of(finding kind) {
  constexpr severity of[] = {
#define HEXLINK_FINDING(name, level, option) severity::level,
#include "toolchain/findings.def"
#undef HEXLINK_FINDING
  };
  return of[static_cast<size_t>(kind)];
}

// The name of each warning's option, by finding.
inline constexpr std::string_view Finding_options[] = {
#define HEXLINK_FINDING(name, level, option) option,
#include "toolchain/findings.def"
#undef HEXLINK_FINDING
};

// The name of a warning's option, without its "-W" ("truncation"); empty for
// errors and notes.
constexpr std::string_view option_of(finding kind) {
  return Finding_options[static_cast<size_t>(kind)];
}

// A diagnostic's text made from the word it is about, when it is shown.
using text_maker = std::string (*)(std::string_view word);
// A text of a finding: the finding's own, a variant of it, or a piece that a
// check puts into one; each with its template, in toolchain/findings.def.
enum class message {
#define HEXLINK_FINDING(name, level, option)
#define HEXLINK_MESSAGE(name, finding, text) name,
#include "toolchain/findings.def"
#undef HEXLINK_MESSAGE
#undef HEXLINK_FINDING
};

// By message: the finding each text belongs to, and its template. At
// namespace scope, so that a look-up reads the table rather than making it.
inline constexpr finding Message_findings[] = {
#define HEXLINK_FINDING(name, level, option)
#define HEXLINK_MESSAGE(name, finding_name, text) finding::finding_name,
#include "toolchain/findings.def"
#undef HEXLINK_MESSAGE
#undef HEXLINK_FINDING
};
inline constexpr std::string_view Message_templates[] = {
#define HEXLINK_FINDING(name, level, option)
#define HEXLINK_MESSAGE(name, finding, text) text,
#include "toolchain/findings.def"
#undef HEXLINK_MESSAGE
#undef HEXLINK_FINDING
};

// The finding a text belongs to.
constexpr finding finding_of(message m) {
  return Message_findings[static_cast<size_t>(m)];
}

// The template of a text, its arguments in braces.
constexpr std::string_view template_of(message m) {
  return Message_templates[static_cast<size_t>(m)];
}

// By text that has one, the note of advice that follows it.
inline constexpr std::pair<message, message> Advice_rows[] = {
#define HEXLINK_FINDING(name, level, option)
#define HEXLINK_MESSAGE(name, finding, text)
#define HEXLINK_ADVICE(name, text) {message::name, message::name##_advice},
#include "toolchain/findings.def"
#undef HEXLINK_ADVICE
#undef HEXLINK_MESSAGE
#undef HEXLINK_FINDING
};

// The note of advice that follows a text, or the text itself when it has
// none.
constexpr message advice_of(message m) {
  for (const auto& [text, advice] : Advice_rows)
    if (text == m) return advice;
  return m;
}

// An argument of a template: its name, without the braces, and its text.
struct message_arg {
  std::string_view name;
  std::string value;
};
using message_args = std::vector<message_arg>;

// The template of `m` with its arguments filled in: "'{name}'" as
// quoted(name), "{name}" as it is. Every text of a finding is made here.
std::string message_text(message m, const message_args& args = {});

struct diagnostic {
  std::string file;  // "<stdin>", or an input's name as given; empty: the run
  uint32_t line;     // counted from 1; 0 for the run as a whole
  finding kind;
  std::string text;  // what follows "error: ", "warning: " or "note: "
  // Counted from 1, in bytes, at the first byte of the word it is about; 0
  // when it is about no place on its line.
  uint32_t column = 0;
  uint32_t width = 0;  // the bytes of that word, underlined
  // The line it stands on, without its newline: a view of the input, which
  // must outlive it. Empty for one about the run.
  std::string_view source{};
  // severity_of(kind), or error for a warning that -Werror makes one.
  severity level = severity_of(kind);
  // When set, `text` is empty and the report makes it from the word (the
  // `width` bytes of `source` from `column`) when it is shown: a finding
  // met by the hundred thousand holds no text of its own until then.
  text_maker text_of_word = nullptr;
};

// Errors reported in full before the rest are only counted, as compilers do.
inline constexpr uint32_t Default_max_errors = 50;

// What the command line asks of the report.
struct diagnostic_options {
  bool warnings_are_errors = false;     // -Werror
  std::bitset<Finding_count> silenced;  // by -Wno-NAME
  // Warnings that are errors by themselves (-Werror=NAME, or a program's
  // default, as GCC's default-error warnings), and warnings that stay
  // warnings under -Werror (-Wno-error=NAME); the last given wins.
  std::bitset<Finding_count> errors;
  std::bitset<Finding_count> kept_warnings;
  // Errors reported before the rest are only counted; 0 for no limit.
  uint32_t max_errors = Default_max_errors;
};

// Whether a warning option of this name exists ("truncation", without the
// "-W"); when it does, `on` false silences its warnings and true lets them be
// reported again.
bool set_warning_option(std::string_view name, bool on, diagnostic_options& options);
// The same for -Werror=NAME (`error` true) and -Wno-error=NAME (false).
bool set_warning_error(std::string_view name, bool error, diagnostic_options& options);

// A diagnostic as the options make it: false when it is silenced, otherwise
// its level set (a warning under -Werror, or -Werror=NAME, is an error).
bool admit(diagnostic& d, const diagnostic_options& options);

// "FILE:LINE:COLUMN: error: TEXT [-WNAME]\n", then its source line and the
// caret under its word, for each diagnostic; one about the run as a whole
// (no file) begins with the program's name instead. With `color`, GCC's
// colours: the place bold, an error red, a warning magenta, a note cyan, the
// caret green. A byte that a terminal would take as a control (an escape, a
// byte that is not UTF-8) is shown escaped, as \x1b.
std::string format_diagnostics(const std::vector<diagnostic>& diagnostics, std::string_view program,
                               bool color = false);
// The same text for one diagnostic, appended to `out`.
void format_diagnostic(std::string& out, const diagnostic& d, std::string_view program,
                       bool color = false);

// The name of standard input in diagnostics.
inline constexpr std::string_view Stdin_name = "<stdin>";

// Text as it is safe to show on a terminal: each byte that is a control
// (but a tab) or not part of a printable UTF-8 character as \xHH. Every
// message that shows what a user gave (a word of an input, a file's name, an
// argument) shows it so. `columns`, when given, receives for every byte of
// the text the column it is shown at (from 0), and one more entry: the
// columns of the whole.
std::string escaped(std::string_view text, std::vector<uint32_t>* columns = nullptr);
// 'text', cut short with "..." when it is longer than 64 bytes.
std::string quoted(std::string_view text);
// "0x" and eight lowercase hex digits.
std::string hex32(uint32_t v);
// "0x" and the digits of v, without leading zeros.
std::string short_hex(uint32_t v);
// "1 byte", "N bytes".
std::string bytes_count(uint64_t n);
// "a", "a and b", "a, b and c" (or, with last " or ", "a, b or c").
std::string listed(const std::vector<std::string>& items, std::string_view last = " and ");

}  // namespace hexlink
