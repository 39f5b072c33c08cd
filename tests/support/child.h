// Running code whose failures end the process: in a forked child, or as the
// real binary, with standard input given and standard output and error
// captured byte for byte.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace hexlink::testing {

struct outcome {
  std::string out;  // everything written to descriptor 1
  std::string err;  // everything written to descriptor 2
  int status = 0;   // the exit status, or -signal when a signal ended it

  bool operator==(const outcome&) const = default;
};

// How a failed comparison shows an outcome: the status, then standard output
// and standard error as escaped text (the first 4096 bytes of each, and the
// size of a longer one).
void PrintTo(const outcome& o, std::ostream* os);

// Bytes made visible: printable ASCII as is, a backslash, a double quote,
// newline, tab and carriage return as their C escapes, every other byte as
// \xNN.
std::string escaped(std::string_view bytes);

// Where descriptor 1 or 2 of the child goes.
enum class sink { capture, full, closed };

struct child_options {
  std::string stdin_bytes;
  bool stdin_closed = false;
  sink out = sink::capture;
  sink err = sink::capture;
};

// Runs body in a forked child; a body that returns ends the child with 0.
outcome run_in_child(const std::function<void()>& body, const child_options& options = {});

struct run_options {
  std::vector<std::string> args;      // after the program's name
  std::optional<std::string> labels;  // the labels file; none when empty
  std::string stdin_bytes;
  bool stdin_closed = false;
  sink out = sink::capture;
  sink err = sink::capture;
  std::optional<long> stack_limit;          // RLIMIT_STACK in bytes
  std::optional<long> address_space_limit;  // RLIMIT_AS in bytes
  std::optional<long> file_size_limit;      // RLIMIT_FSIZE in bytes
  std::optional<long> cpu_limit;            // RLIMIT_CPU in seconds
  // As on a file system that makes no unnamed files (refuse_unnamed_files).
  bool unnamed_files_refused = false;
  std::string binary = HEXLINK_BINARY;
  // Runs in the fresh working directory before the binary starts.
  std::function<void(const std::string& dir)> prepare;
  // Runs once the binary has ended, before the working directory is removed.
  std::function<void(const std::string& dir)> inspect;
  // Runs in the child just before the binary is executed (deny_system_call).
  std::function<void()> before_exec;
};

// Runs the hexlink binary in a fresh temporary working directory.
outcome run_hexlink(const run_options& options);

// In a child about to start a program: from then on, across exec, every
// open with O_TMPFILE fails with EOPNOTSUPP, as on a file system that makes
// no unnamed files, so that the program falls back to named temporaries (a
// seccomp filter). False where the filter cannot be set.
bool refuse_unnamed_files();

// The size of a regular file in `dir` (not below it) that process `pid`
// has open for writing, if any: the temporary of an output, whether it has
// a name or not.
std::optional<long> size_written_in(int pid, const std::string& dir);

// From here on, in this process and what it executes, the system call
// `number` fails with the error number `error` without reaching the kernel
// (a seccomp filter; no privileges needed). Ends the process with status 123
// when the filter cannot be installed.
void deny_system_call(long number, int error);

// The path of an executable found through PATH, if any.
std::optional<std::string> find_on_path(const std::string& name);

// Runs a program (args[0], a path) in `dir`, standard input /dev/null and
// standard output and error gathered into one, ended with SIGKILL once it
// has run for `seconds`: a hung child cannot hang the suite.
struct bounded_outcome {
  int status = 0;          // the exit status, or -signal
  bool timed_out = false;  // ended at the limit
  std::string output;      // standard output and error, interleaved
};
bounded_outcome run_bounded(const std::vector<std::string>& args, const std::string& dir,
                            int seconds);

// Reads a whole file; throws when it cannot.
std::string read_file(const std::string& path);
// Writes a whole file, replacing what it held.
void write_file(const std::string& path, const std::string& bytes);

// A fresh directory under /tmp, removed with all it holds (its entries made
// writable first, so that a test may take write bits away).
class scratch_dir {
 public:
  scratch_dir();
  ~scratch_dir();
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};
// Every entry of a directory and of the folders below it, hidden ones
// included, each as lstat sees it: a file by its bytes, a link as "-> " and
// its text, a pipe as "(fifo)", a folder as "(folder)".
std::map<std::string, std::string> entries_in(const std::string& dir);
// Every entry of a directory, hidden ones included (a temporary left behind
// among them), with its bytes.
std::map<std::string, std::string> files_in(const std::string& dir);

}  // namespace hexlink::testing
