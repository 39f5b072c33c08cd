#include "programs/labels_entry.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/system.h"
#include "programs/command_line.h"
#include "programs/entry.h"
#include "programs/options.h"
#include "toolchain/diagnostics.h"
#include "toolchain/input_file.h"
#include "toolchain/labels_pass.h"
#include "toolchain/output_file.h"

namespace hexlink {

namespace {

constexpr std::string_view Usage_head =
    "Usage: hexlink-labels [OPTIONS] [LABELS-FILE...] < LISTING\n"
    "Write the labels file that hexlink needs to convert a hex listing.\n"
    "\n"
    "Reads the listing on standard input, lays it out as hexlink does from\n"
    "0x7c00, and writes one line \"NAME 0xADDRESS\" for every label: first the\n"
    "labels of each LABELS-FILE (in hexlink's labels file format), then every\n"
    "label that the listing defines, in order. Problems are reported on standard\n"
    "error as FILE:LINE:COLUMN: error: ... or FILE:LINE:COLUMN: warning: ...,\n"
    "with the source line; after any error nothing is written.\n"
    "\n";
constexpr std::string_view Usage_tail =
    "\n"
    "Exit status: 0 when the labels were written (warnings allowed), 1 when the\n"
    "listing or a labels file has errors, 2 for an unknown option or a file that\n"
    "cannot be read or written.\n";

std::string usage() {
  return std::string(Usage_head) + options_help(toolchain_program::labels) +
         std::string(Usage_tail);
}

int32_t complain(const std::string& message) {
  say(Labels_program, message);
  return Labels_cannot_run;
}

int32_t usage_error(const std::string& message) {
  say_usage(Labels_program, message);
  return Labels_cannot_run;
}

std::string cannot_write(const char* path, int32_t negated_errno) {
  return "cannot write the labels file '" + std::string(path) + "': " + reason(negated_errno);
}

int32_t run_pass(int argc, char** argv) {
  // A file-size limit is a write that fails with its reason, not a signal
  // that ends the run with half a file written.
  signal(SIGXFSZ, SIG_IGN);
  std::vector<input_file> files;
  const char* output_path = nullptr;
  report_style style;
  command_words words(argc, argv, toolchain_program::labels);
  for (command_word word; words.next(word);) {
    switch (word.kind) {
      case command_word::kind::operand:
        // An unset variable in a script, most likely: no file has that name.
        if (word.value.empty()) return usage_error("an empty argument names no labels file");
        files.push_back({std::string(word.value), {}});
        continue;
      case command_word::kind::unknown_option:
        return usage_error("unknown option '" + std::string(word.arg) + "'");
      case command_word::kind::missing_value:
        if (word.name == option_name::output) return usage_error("option '-o' needs a file name");
        return usage_error("option '" + std::string(word.spelling) + "' needs a value");
      case command_word::kind::option:
        break;
    }
    std::string message;
    switch (word.name) {
      case option_name::output:
        // "-o ''" names no file either; "-o -" is standard output, as
        // without -o ("./-" names a file of that name).
        if (word.value.empty()) return usage_error("option '-o' needs a file name");
        output_path = word.value == "-" ? nullptr : word.value.data();
        break;
      case option_name::help:
        if (const int32_t r = write_text(1, usage()); r < 0)
          return complain("cannot write the help to standard output: " + reason(r));
        return Labels_written;
      case option_name::version:
        if (const int32_t r = write_text(
                1, std::string(Labels_program) + " " + std::string(Labels_version) + "\n");
            r < 0)
          return complain("cannot write the version to standard output: " + reason(r));
        return Labels_written;
      default:
        // The table gives this program no other options than the report's.
        if (apply_report_option(word, style, message) == option_taken::wrong)
          return usage_error(message);
        break;
    }
  }

  // No listing piped: waiting for a terminal to type one is not what anyone
  // asked for.
  if (isatty(0)) {
    write_text(2, usage());
    return Labels_cannot_run;
  }

  // The output is created first, so that one that cannot be is reported
  // before the inputs are read.
  output_file output;
  if (output_path != nullptr) {
    if (const int32_t r = output.open(output_path); r < 0)
      return complain(cannot_write(output_path, r));
  }

  // As cat does: standard output that is one of the inputs would be read
  // while it is written (and the shell has emptied it already).
  if (output_path == nullptr) {
    if (is_standard_output(0, nullptr))
      return complain(
          "standard output is the same file as the listing on standard input; name the output "
          "with -o instead");
    for (const input_file& f : files)
      if (is_standard_output(-1, f.name.c_str()))
        return complain("standard output is the same file as the labels file '" + f.name +
                        "'; name the output with -o instead");
  }

  bool unreadable = false;
  for (input_file& f : files) {
    if (const int32_t r = read_labels_file(f); r < 0) {
      complain("cannot read labels file '" + f.name + "': " + reason(r));
      unreadable = true;
    }
  }
  if (unreadable) return Labels_cannot_run;

  input_file listing{std::string(Stdin_name), {}, 0};
  if (const int32_t r = read_input(0, Listing_held, listing); r < 0)
    return complain("cannot read the listing on standard input: " + reason(r));

  const labels_pass_result result = lay_out_labels(files, listing, style.diagnostics);
  // Diagnostics that cannot be written leave nothing to say why: the run
  // ends as one whose output failed, before the labels file is written.
  if (result.diagnostics.write(Labels_program, use_color(style),
                               [](std::string_view b) { return write_text(2, b); }) < 0)
    return Labels_cannot_run;
  if (result.failed) return Labels_refused;
  if (output_path != nullptr) {
    if (int32_t r = output.write(result.labels); r < 0 || (r = output.commit()) < 0)
      return complain(cannot_write(output_path, r));
    return Labels_written;
  }
  // A listing without labels writes nothing, not even to a closed output.
  if (result.labels.empty()) return Labels_written;
  if (const int32_t r = write_all(1, reinterpret_cast<const uint8_t*>(result.labels.data()),
                                  static_cast<uint32_t>(result.labels.size()));
      r < 0)
    return complain("cannot write the labels file to standard output: " + reason(r));
  return Labels_written;
}

}  // namespace

int32_t run_labels(int argc, char** argv) {
  try {
    return run_pass(argc, argv);
  } catch (const std::bad_alloc&) {
    // Whatever was being made is gone, a temporary output file with it; the
    // message is made of nothing that allocates.
    write_text(2, "hexlink-labels: out of memory\n");
    return Labels_cannot_run;
  }
}

}  // namespace hexlink
