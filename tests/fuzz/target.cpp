// The fuzz target: one normal run of the filter per input, checked byte for
// byte against the model.
//
// An input file holds the labels file, then a NUL byte, then standard input;
// without a NUL byte the labels file is empty and everything is standard input.
// The target writes "labels" into its working directory, puts standard input on
// descriptor 0, a memory file of bounded size on descriptor 1 and a plain one
// on descriptor 2, and runs the pipeline. Fatal errors end the process through
// the one exit system call of the runtime, which this target's link diverts
// (--wrap=_exit) to the check: there, and after a run that returns, what the
// run wrote and its status are compared with the model. The target aborts (a
// finding) on any difference; a crash or sanitizer report aborts by itself,
// and a run still going after Run_seconds is reported as a hang.
//
//   hexlink_fuzz_target FILE     one input from FILE (the fuzzer passes @@)
//   hexlink_fuzz_target          one input from standard input
//   HEXLINK_FUZZ_VERBOSE=1       also print the outcome when it agrees
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "programs/entry.h"
#include "tests/fuzz/harness.h"
#include "tests/fuzz/model.h"

namespace {

using hexlink::fuzz::broken;
using hexlink::fuzz::fuzz_input;
using hexlink::fuzz::memory_file_at;
using hexlink::fuzz::read_all;
using hexlink::fuzz::report;
using hexlink::fuzz::Report_fd;
using hexlink::fuzz::write_all;

// Bounds that keep one execution short. Loading n labels compares about
// n x n / 2 names, and the output may be far larger than the input (fill up
// to a segment's start), so standard output takes at most Out_limit bytes
// and refuses every write past them. One input in eight (by its length) gets
// a small limit instead, a multiple of 8 below 512 drawn from its bytes, so
// that writes also fail part-way through ordinary listings.
constexpr size_t Labels_cap = 16 * 1024;
constexpr size_t Input_cap = 256 * 1024;
constexpr uint64_t Out_limit = 256 * 1024;
constexpr unsigned Run_seconds = 20;

uint64_t output_limit(const std::string& data) {
  if (data.size() % 8 != 7) return Out_limit;
  uint32_t h = 2166136261u;
  for (char c : data) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  return 8 * (h % 64);
}

// The target's own standard error, for its reports; descriptor 2 belongs to
// the run.
std::string Labels;
std::string Input;
uint64_t Limit = Out_limit;

// The first `count` bytes of a memory file.
std::string contents(int fd, off_t count) {
  std::string s(static_cast<size_t>(count), '\0');
  if (count > 0 && pread(fd, s.data(), s.size(), 0) != count) broken("pread");
  return s;
}

void print_bytes(const char* label, const std::string& s) {
  std::string text;
  size_t shown = s.size() < 600 ? s.size() : 600;
  for (size_t i = 0; i < shown; ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    char esc[8];
    if (c == '\n')
      text += "\\n";
    else if (c == '"' || c == '\\')
      text += {'\\', static_cast<char>(c)};
    else if (c >= 0x20 && c < 0x7f)
      text += static_cast<char>(c);
    else {
      std::snprintf(esc, sizeof esc, "\\x%02x", c);
      text += esc;
    }
  }
  report("  %s (%zu bytes): \"%s\"%s\n", label, s.size(), text.c_str(),
         shown < s.size() ? "..." : "");
}

void print_outcome(const char* title, const hexlink::fuzz::verdict& v) {
  report("%s: status %d\n", title, v.status);
  print_bytes("stdout", v.out);
  print_bytes("stderr", v.err);
}

size_t first_difference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

extern "C" void on_alarm(int) {
  report("FINDING: the run hung (still running after %us)\n", Run_seconds);
  std::abort();
}

}  // namespace

extern "C" [[noreturn]] void __real__exit(int status);
#ifdef HEXLINK_FUZZ_COVERAGE
// The profile is written at exit, which the direct exit skips.
extern "C" int __llvm_profile_write_file(void);
#endif

// Every end of the run comes here: the status it ends with, and what it
// wrote, must be what the model says.
extern "C" [[noreturn]] void __wrap__exit(int status) {
  hexlink::fuzz::verdict actual;
  actual.out = contents(1, lseek(1, 0, SEEK_CUR));
  actual.err = contents(2, lseek(2, 0, SEEK_END));
  actual.status = status;
  hexlink::fuzz::verdict expected = hexlink::fuzz::expected_run(Labels, Input, Limit);
  if (actual != expected) {
    report("FINDING: the run differs from the model\n");
    print_outcome("actual", actual);
    print_outcome("expected", expected);
    if (actual.out != expected.out)
      report("  stdout differs first at byte %zu\n", first_difference(actual.out, expected.out));
    std::abort();
  }
  if (std::getenv("HEXLINK_FUZZ_VERBOSE")) print_outcome("agrees with the model", actual);
#ifdef HEXLINK_FUZZ_COVERAGE
  __llvm_profile_write_file();
#endif
  __real__exit(0);
}

int main(int argc, char** argv) {
  hexlink::fuzz::take_reports_aside();

  const std::string data = fuzz_input(argc, argv);
  size_t nul = data.find('\0');
  Labels = nul == std::string::npos ? std::string() : data.substr(0, nul);
  Input = nul == std::string::npos ? data : data.substr(nul + 1);
  if (Labels.size() > Labels_cap || Input.size() > Input_cap) return 0;
  Limit = output_limit(data);

  int labels_fd = open("labels", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (labels_fd < 0) broken("labels");
  write_all(labels_fd, Labels);
  close(labels_fd);

  memory_file_at(0, "stdin", Input, MFD_ALLOW_SEALING);
  memory_file_at(1, "stdout", "", MFD_ALLOW_SEALING);
  if (ftruncate(1, static_cast<off_t>(Limit)) != 0) broken("ftruncate");
  if (fcntl(1, F_ADD_SEALS, F_SEAL_GROW | F_SEAL_SHRINK) != 0) broken("fcntl");
  memory_file_at(2, "stderr", "", MFD_ALLOW_SEALING);

  signal(SIGALRM, on_alarm);
  alarm(Run_seconds);
  char name[] = "hexlink";
  char* args[] = {name, nullptr};
  __wrap__exit(hexlink::run(1, args));
}
