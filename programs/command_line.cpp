/*
 * Helpers that command-line programs share, in three groups. Messages are built as strings and go
 * out through write_all; report options are applied word by word to a report_style, which
 * use_color later turns into a yes or no; and paths are compared by what stat finds, not by
 * spelling. Only are_one_output goes further, working out where a file that does not exist yet
 * would be created.
 */
#include "programs/command_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/system.h"

namespace hexlink {

int32_t write_text(int32_t fd, std::string_view text) {
  return write_all(fd, reinterpret_cast<const uint8_t*>(text.data()),
                   static_cast<uint32_t>(text.size()));
}

std::string reason(int32_t negated_errno) {
  return std::strerror(-negated_errno);
}

void say(std::string_view program, const std::string& message) {
  // Joined into one string first, so the line leaves in a single write call unless that write is
  // cut short.
  write_text(2, std::string(program) + ": " + escaped(message) + "\n");
}

void say_usage(std::string_view program, const std::string& message) {
  write_text(2, std::string(program) + ": " + escaped(message) + "\nTry '" + std::string(program) +
                    " --help' for more information.\n");
}

namespace {

bool is_same_file(const struct stat& a, const struct stat& b) {
  // Testing one mode is enough: equal device and inode mean both records describe the same file.
  return S_ISREG(a.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool is_standard_output(int32_t fd, const char* path) {
  struct stat out {};
  struct stat in {};
  if (fstat(1, &out) != 0) return false;
  if ((fd >= 0 ? fstat(fd, &in) : stat(path, &in)) != 0) return false;
  return is_same_file(out, in);
}

option_taken apply_report_option(const command_word& word, report_style& style,
                                 std::string& message) {
  switch (word.name) {
    case option_name::warnings_are_errors:
      style.diagnostics.warnings_are_errors = true;
      return option_taken::yes;
    case option_name::warning: {
      // For -Wno-error=NAME the value is "no-error=NAME": off becomes true, name becomes
      // "error=NAME", and substr(6) below leaves NAME.
      const bool off = word.value.starts_with("no-");
      const std::string_view name = word.value.substr(off ? 3 : 0);
      if (name == "error") {
        style.diagnostics.warnings_are_errors = !off;
        return option_taken::yes;
      }
      // -Werror=NAME and -Wno-error=NAME: one warning an error, or not.
      if (name.starts_with("error=") && set_warning_error(name.substr(6), !off, style.diagnostics))
        return option_taken::yes;
      // An "error=" form that set_warning_error refused also arrives here, and is reported as
      // unknown if this call refuses it too.
      if (set_warning_option(name, !off, style.diagnostics)) return option_taken::yes;
      message = "unknown warning option '" + std::string(word.arg) + "'";
      return option_taken::wrong;
    }
    case option_name::max_errors: {
      const std::string_view value = word.value;
      uint64_t n = 0;
      // Nine digits at most keep n within 999999999, so the cast to 32 bits below loses nothing.
      // Signs and spaces fail the digit test.
      bool number = !value.empty() && value.size() <= 9;
      for (char c : value) {
        number = number && c >= '0' && c <= '9';
        if (number) n = n * 10 + static_cast<uint64_t>(c - '0');
      }
      if (!number) {
        message = "the value '" + std::string(value) +
                  "' of --max-errors is not a count of errors; write it like 20, or 0 for no "
                  "limit";
        return option_taken::wrong;
      }
      style.diagnostics.max_errors = static_cast<uint32_t>(n);
      return option_taken::yes;
    }
    case option_name::color:
      if (!word.has_value || word.value == "always") {
        style.color = report_style::color::always;
      } else if (word.value == "auto") {
        style.color = report_style::color::automatic;
      } else if (word.value == "never") {
        style.color = report_style::color::never;
      } else {
        message = "the value '" + std::string(word.value) +
                  "' of --color is none of auto, always and never";
        return option_taken::wrong;
      }
      return option_taken::yes;
    default:
      return option_taken::no;
  }
}

bool use_color(const report_style& style) {
  if (style.color != report_style::color::automatic)
    return style.color == report_style::color::always;
  const char* no_color = std::getenv("NO_COLOR");
  // An empty NO_COLOR counts as not set.
  if (no_color != nullptr && no_color[0] != '\0') return false;
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::string_view(term) == "dumb") return false;
  return isatty(2) == 1;
}

bool is_same_regular_file(const char* a, const char* b) {
  struct stat sa {};
  struct stat sb {};
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && is_same_file(sa, sb);
}

namespace {

// Where a file not there yet would be made: the symbolic links it is named
// by followed (as many as the system follows), then its directory made
// absolute. Empty when that directory cannot be resolved (the file cannot be
// made there either).
std::string place_of(std::string path) {
  // Each round replaces path by the target of the link it names; a path that is missing or is no
  // link ends the loop.
  for (int links = 0; links < 40; ++links) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    // The extra byte exposes truncation: readlink cuts a long target silently, so a result that
    // fills the buffer may be incomplete and is refused.
    std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
    const ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<size_t>(n) >= target.size()) return {};
    target.resize(static_cast<size_t>(n));
    // A relative target is read from the link's own directory: "out/a" pointing to "b" becomes
    // "out/b".
    const size_t slash = path.rfind('/');
    path = target.starts_with('/') || slash == std::string::npos
               ? target
               : path.substr(0, slash + 1) + target;
  }
  const size_t slash = path.rfind('/');
  // The slash stays in dir, so that "/x" gives "/" and not an empty string.
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // With a null buffer realpath allocates the result, which must be freed here.
  char* resolved = realpath(dir.c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::string place = resolved;
  std::free(resolved);
  return place + "/" + base;
}

}  // namespace

bool are_one_output(const char* a, const char* b) {
  struct stat sa {};
  struct stat sb {};
  const bool a_there = stat(a, &sa) == 0;
  const bool b_there = stat(b, &sb) == 0;
  if ((a_there && !S_ISREG(sa.st_mode)) || (b_there && !S_ISREG(sb.st_mode))) return false;
  if (std::string_view(a) == b) return true;
  // When just one of them exists they cannot be the same file; place_of is needed only when both
  // are absent.
  if (a_there || b_there) return a_there && b_there && is_same_file(sa, sb);
  const std::string place = place_of(a);
  // The emptiness test keeps two unresolvable paths from comparing equal.
  return !place.empty() && place == place_of(b);
}

}  // namespace hexlink
