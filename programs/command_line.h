// What the toolchain's command lines share: a text written whole to a
// descriptor, a failed system call's reason, a program's own message, and the
// tests of a standard output that is one of the inputs and of two outputs
// that are one file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "programs/options.h"
#include "toolchain/diagnostics.h"

namespace hexlink {

// The options that shape the diagnostics, shared by the toolchain's command
// lines: -Werror, -Wno-error, -WNAME, -Wno-NAME, --max-errors=N and
// --color[=auto|always|never].
struct report_style {
  diagnostic_options diagnostics;
  enum class color { automatic, always, never } color = color::automatic;
};

// What apply_report_option made of an option.
enum class option_taken { no, yes, wrong };

// Takes an option of report_style's (-W, -Werror, --max-errors, --color)
// read from the command line; on `wrong`, `message` says why its value is
// not one it takes. `no` for every other option.
option_taken apply_report_option(const command_word& word, report_style& style,
                                 std::string& message);
// Whether the diagnostics are coloured: always, never, or on a terminal
// (standard error) when NO_COLOR is not set and TERM is not "dumb".
bool use_color(const report_style& style);

// Returns 0, or the negated error number of the write that failed.
int32_t write_text(int32_t fd, std::string_view text);
// The reason of a negated error number, as the system words it.
std::string reason(int32_t negated_errno);
// "PROGRAM: MESSAGE\n" on standard error, MESSAGE escaped (diagnostics.h) so
// that no name or argument quoted in it can act on a terminal.
void say(std::string_view program, const std::string& message);
// The same for a usage error, with the pointer to --help on a second line.
void say_usage(std::string_view program, const std::string& message);
// Whether standard output is a regular file and the same one (device and
// inode) as the descriptor fd, or, when fd is negative, the file at path.
bool is_standard_output(int32_t fd, const char* path);
// Whether the two paths name one regular file (device and inode).
bool is_same_regular_file(const char* a, const char* b);
// Whether two outputs named by these paths would be one file, so that the
// one committed last would hold only its own bytes: the same path, the same
// regular file (device and inode, a hard link or a symbolic link to it
// included), or, for files not there yet, the same place once their
// directories and the symbolic links they are named by are resolved
// ("x" and "./x"). A target that is there and is not a regular file
// (/dev/null) is written in place, and may be named twice.
bool are_one_output(const char* a, const char* b);

}  // namespace hexlink
