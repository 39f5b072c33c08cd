// The options of the toolchain's programs, one table for both
// (programs/options.def): each option once, with its spellings, its value,
// the programs that take it and its help. A program's command line is read
// and its --help written from that table, so that an option cannot be taken
// but not shown, or shown but not taken, or spelt one way in one program
// and another in the other; what an option does stays with the program that
// takes it (labels_entry, image_entry; the report's options in
// command_line).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hexlink {

// The programs whose command lines the table describes.
enum class toolchain_program { labels, image };

enum class option_name {
#define HEXLINK_OPTION(name, spelling, alias, value, programs, synopsis, help, image_help) name,
#include "programs/options.def"
#undef HEXLINK_OPTION
};

// How an option takes its value (options.def says each).
enum class option_value { none, required, optional, joined };
enum class option_programs { labels_and_image, labels_only, image_only };

struct option_row {
  option_name name;
  std::string_view spelling;
  std::string_view alias;  // empty for none
  option_value value;
  option_programs programs;
  std::string_view synopsis;    // the left column of --help
  std::string_view help;        // lines, each ending with "\n"
  std::string_view image_help;  // hexlink-image's help, when not `help`

  constexpr bool taken_by(toolchain_program program) const {
    return programs == option_programs::labels_and_image ||
           (programs == option_programs::labels_only) == (program == toolchain_program::labels);
  }
  constexpr std::string_view help_of(toolchain_program program) const {
    return program == toolchain_program::image && !image_help.empty() ? image_help : help;
  }
};

inline constexpr option_row Options[] = {
#define HEXLINK_OPTION(name, spelling, alias, value, programs, synopsis, help, image_help) \
  {option_name::name,         spelling, alias, option_value::value,                        \
   option_programs::programs, synopsis, help,  image_help},
#include "programs/options.def"
#undef HEXLINK_OPTION
};

// The lines of a program's --help that describe its options, in the table's
// order: the synopsis in a column of 19 after two spaces, the help beside
// it and under it.
std::string options_help(toolchain_program program);

// One argument of a command line as the table reads it (with, for an option
// whose value is the next argument, that argument too).
struct command_word {
  enum class kind {
    operand,         // a file (after "--", any argument; "-" alone too)
    option,          // `name`, with its value when it has one
    unknown_option,  // begins with '-' and is none of the program's options
    missing_value,   // `name`, whose value is missing: last, or nothing after '='
  } kind = kind::operand;
  option_name name = option_name::end_of_options;
  std::string_view spelling;  // the option's spelling in the table ("--map")
  std::string_view arg;       // the argument as given
  // The operand, or the option's value: a view to the end of an argument,
  // so that its data() ends with a NUL as the argument does.
  std::string_view value;
  bool has_value = false;  // for an optional value: whether '=' gave one
};

// The arguments of a command line (argv[1] on) in order, as `program`
// takes them; "--" ends the options and is not returned.
class command_words {
 public:
  command_words(int argc, char** argv, toolchain_program program)
      : argc_(argc), argv_(argv), program_(program) {}
  // The next word; false when there is none.
  bool next(command_word& word);

 private:
  int argc_;
  char** argv_;
  toolchain_program program_;
  int next_ = 1;
  bool options_ended_ = false;
};

}  // namespace hexlink
