#include "programs/options.h"

namespace hexlink {

namespace {

// The column where an option's help begins, after two spaces and its
// synopsis.
constexpr size_t Help_column = 21;

}  // namespace

std::string options_help(toolchain_program program) {
  std::string out;
  for (const option_row& row : Options) {
    if (!row.taken_by(program)) continue;
    std::string_view help = row.help_of(program);
    // A synopsis too wide for its column stands on a line of its own, the
    // help under it ("--expect-sha256 HEX").
    if (2 + row.synopsis.size() >= Help_column) out += "  " + std::string(row.synopsis) + "\n";
    for (bool first = 2 + row.synopsis.size() < Help_column; !help.empty(); first = false) {
      std::string lead = first ? "  " + std::string(row.synopsis) : "";
      lead.resize(Help_column, ' ');
      const size_t end = help.find('\n') + 1;
      out += lead;
      out += help.substr(0, end);
      help.remove_prefix(end);
    }
  }
  return out;
}

bool command_words::next(command_word& word) {
  if (next_ >= argc_) return false;
  const char* const argument = argv_[next_++];
  const std::string_view arg = argument;
  word = command_word{};
  word.arg = arg;
  if (options_ended_ || arg.size() < 2 || arg[0] != '-') {
    word.value = arg;
    return true;
  }
  const auto found = [&](const option_row& row) {
    word.kind = command_word::kind::option;
    word.name = row.name;
    word.spelling = row.spelling;
  };
  // The whole spelling first: "-Werror" is not "-W" with "error".
  for (const option_row& row : Options) {
    // "-W" alone names no warning: joined values are never empty.
    if (!row.taken_by(program_) || row.value == option_value::joined ||
        (arg != row.spelling && arg != row.alias))
      continue;
    found(row);
    if (row.name == option_name::end_of_options) {
      options_ended_ = true;
      return next(word);
    }
    if (row.value == option_value::required) {
      if (next_ >= argc_) {
        word.kind = command_word::kind::missing_value;
      } else {
        word.value = argv_[next_++];
        word.has_value = true;
      }
    }
    return true;
  }
  // Then a value in the same argument: "-oFILE", "--map=FILE",
  // "--color=WHEN", "-Wtruncation".
  for (const option_row& row : Options) {
    if (!row.taken_by(program_) || row.value == option_value::none) continue;
    const bool is_short = !row.spelling.starts_with("--");
    for (const std::string_view spelling : {row.spelling, row.alias}) {
      if (spelling.empty() || !arg.starts_with(spelling) || arg.size() == spelling.size()) continue;
      size_t at = spelling.size();
      if (row.value != option_value::joined && !(is_short && row.value == option_value::required)) {
        if (arg[at] != '=') continue;
        ++at;
      }
      found(row);
      word.value = std::string_view(argument + at);
      word.has_value = true;
      // "--map=" names no file, as "--map" last does not.
      if (word.value.empty() && row.value == option_value::required)
        word.kind = command_word::kind::missing_value;
      return true;
    }
  }
  word.kind = command_word::kind::unknown_option;
  return true;
}

}  // namespace hexlink
