// Whole runs of the binary when the resources around it fail or run short:
// standard output or standard error that cannot be written, standard output
// that fills up part-way, standard input that is closed or cannot be read, a
// labels file that cannot be read or is huge, and a small stack. Whatever
// happens, the run either converts the listing or ends with its message and
// status 1 (255 when the message itself cannot be written), and standard
// output holds exactly the bytes that had left Stdout's 8-byte buffer.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/child.h"

namespace hexlink::testing {
namespace {

const std::string WriteFailed = "_write-stream: failed to write to file\n";
const std::string ReadFailed = "_read: failed to read from file\n";
const std::string CannotOpen = "open: cannot open labels file \"labels\"\n";

// A listing of about `lines` lines, with a label reference on every third,
// and its conversion.
struct sample {
  std::string labels = "target 7e00\n";
  std::string listing;
  std::string converted;
};

sample make_sample(int lines) {
  sample s;
  s.listing = "== code\n";
  s.converted = "# 0x00007c00\n";
  for (int i = 0; i < lines; ++i) {
    if (i % 3 == 2) {
      s.listing += "b8 target/imm32\n";
      s.converted += "b8 00 7e 00 00 \n";
    } else {
      s.listing += "ab cd ef # bytes\n";
      s.converted += "ab cd ef \n";
    }
  }
  return s;
}

// The bytes that have reached standard output when a run stops after writing
// `written` through Stdout without flushing it: whole 8-byte blocks, and not
// the last block if it was still waiting in the buffer.
std::string sent_before_failure(const std::string& written) {
  return written.substr(0, written.empty() ? 0 : (written.size() - 1) / 8 * 8);
}

std::string make_temp_dir() {
  char tmpl[] = "/tmp/hexlink-faults-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

// A run whose standard output is a regular file that may grow to
// `file_size_limit` bytes (writes past it fail, as on a full disk), and whose
// standard input is the file or directory at `stdin_path` (the listing when
// empty). Standard error goes to a pipe, unaffected by the limit. The labels
// file gets the permission bits `labels_mode`, and a run by root can be made
// by the unprivileged user "nobody" instead, for whom those bits count.
struct limited_run {
  std::string labels;
  std::string listing;
  std::string stdin_path;
  rlim_t file_size_limit = RLIM_INFINITY;
  mode_t labels_mode = 0644;
  bool unprivileged = false;
};

constexpr uid_t Nobody = 65534;
constexpr int CannotExec = 122;  // the child's status when execv fails

outcome run_limited(const limited_run& r) {
  std::string dir = make_temp_dir();
  write_file(dir + "/labels", r.labels);
  chmod((dir + "/labels").c_str(), r.labels_mode);
  chmod(dir.c_str(), 0711);  // searchable by another user
  write_file(dir + "/.stdin", r.listing);
  std::string in_path = r.stdin_path.empty() ? dir + "/.stdin" : r.stdin_path;
  std::string out_path = dir + "/.stdout";
  int err_pipe[2];
  if (pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int in = open(in_path.c_str(), O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || chdir(dir.c_str()) != 0) _exit(120);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err_pipe[1], 2);
    close(in);
    close(out);
    close(err_pipe[0]);
    close(err_pipe[1]);
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
    rlimit limit{r.file_size_limit, r.file_size_limit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(121);
    if (r.unprivileged && geteuid() == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(Nobody) != 0 || setuid(Nobody) != 0) _exit(121);
    }
    char binary[] = HEXLINK_BINARY;
    char* argv[] = {binary, nullptr};
    execv(binary, argv);
    _exit(CannotExec);
  }
  close(err_pipe[1]);
  outcome o;
  char buf[4096];
  for (;;) {
    ssize_t n = read(err_pipe[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    o.err.append(buf, static_cast<size_t>(n));
  }
  close(err_pipe[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  o.out = read_file(out_path);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return o;
}

// ---- standard output ----

TEST(ResourceFaults, StandardOutputThatCannotBeWrittenEndsTheRun) {
  const sample big = make_sample(400);
  struct listing {
    const char* name;
    std::string labels, bytes;
  };
  // An empty listing fails too: the final flush still asks for its write,
  // of 0 bytes, and the descriptor refuses it.
  const std::vector<listing> listings = {
      {"empty", "", ""},
      {"less than one block", "", "ab\n"},
      {"many blocks", big.labels, big.listing},
  };
  for (const auto& l : listings) {
    for (sink out : {sink::full, sink::closed}) {
      SCOPED_TRACE(std::string(l.name) + (out == sink::full ? ", /dev/full" : ", closed"));
      outcome o = run_hexlink({.labels = l.labels, .stdin_bytes = l.bytes, .out = out});
      EXPECT_EQ(o, (outcome{"", WriteFailed, 1}));
    }
  }
}

// Standard output is a file that can grow only to a limit, as on a full disk:
// the write that reaches the limit is cut short, the next one fails. Every
// byte up to the limit is there, the ones of a short write included.
TEST(ResourceFaults, StandardOutputThatFillsUpPartWayKeepsEveryByteItTook) {
  const sample big = make_sample(1000);
  ASSERT_GT(big.converted.size(), 8000u);
  for (rlim_t limit : {rlim_t{0}, rlim_t{8}, rlim_t{100}, rlim_t{4096}, rlim_t{4099}}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    outcome o =
        run_limited({.labels = big.labels, .listing = big.listing, .file_size_limit = limit});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, WriteFailed);
    EXPECT_EQ(o.out, big.converted.substr(0, limit));
  }
  // Room for all of it: the whole conversion, and nothing else.
  outcome o = run_limited(
      {.labels = big.labels, .listing = big.listing, .file_size_limit = big.converted.size()});
  EXPECT_EQ(o, (outcome{big.converted, "", 0}));
}

// ---- standard error ----

// Each kind of fatal message, with standard error captured: the run ends with
// status 1. With standard error full or closed the same run ends with 255 and
// standard output is the same.
TEST(ResourceFaults, AFatalMessageThatCannotBeWrittenEndsWithStatus255) {
  const sample big = make_sample(40);
  struct fault {
    const char* name;
    run_options run;
  };
  const std::vector<fault> faults = {
      {"fixed message, labels phase",
       {.labels = std::string(600, 'x') + " 1\n", .stdin_bytes = big.listing}},
      {"message naming a key, labels phase",
       {.labels = "a 1\nb 2\na 3\n", .stdin_bytes = big.listing}},
      {"message naming a character", {.labels = "a 1X\n", .stdin_bytes = big.listing}},
      {"message naming a word, mid-listing",
       {.labels = big.labels, .stdin_bytes = big.listing + "unknown/imm8\n"}},
      {"message naming a word and a closing text, mid-listing",
       {.labels = "far 8000\n", .stdin_bytes = big.listing + "eb far/disp8\n"}},
      {"standard output refused",
       {.labels = big.labels, .stdin_bytes = big.listing, .out = sink::full}},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.name);
    const outcome reported = run_hexlink(f.run);
    ASSERT_EQ(reported.status, 1);
    ASSERT_NE(reported.err, "");
    for (sink err : {sink::full, sink::closed}) {
      SCOPED_TRACE(err == sink::full ? "standard error on /dev/full" : "standard error closed");
      run_options r = f.run;
      r.err = err;
      EXPECT_EQ(run_hexlink(r), (outcome{reported.out, "", 255}));
    }
  }
}

TEST(ResourceFaults, ASuccessfulRunNeedsNoStandardError) {
  const sample big = make_sample(300);
  for (sink err : {sink::full, sink::closed}) {
    SCOPED_TRACE(err == sink::full ? "/dev/full" : "closed");
    outcome o = run_hexlink({.labels = big.labels, .stdin_bytes = big.listing, .err = err});
    EXPECT_EQ(o, (outcome{big.converted, "", 0}));
  }
}

// ---- standard input ----

// Reading a closed descriptor fails (EBADF), and a run must not mistake that
// for an empty listing. Opening "labels" takes the lowest free descriptor, 0
// itself when standard input is closed: a run that then read standard input
// from descriptor 0 would read the labels file again, find it at its end, and
// succeed with no output.
TEST(ResourceFaults, AClosedStandardInputIsAReadFailure) {
  EXPECT_EQ(run_hexlink({.labels = "a 1\n", .stdin_closed = true}), (outcome{"", ReadFailed, 1}));
  EXPECT_EQ(run_hexlink({.labels = "", .stdin_closed = true}), (outcome{"", ReadFailed, 1}));
  // The labels file is still read first, and its errors come first.
  EXPECT_EQ(run_hexlink({.labels = "a 1\na 2\n", .stdin_closed = true}),
            (outcome{"", "insert-slice-or-abort: key already exists: a\n", 1}));
}

TEST(ResourceFaults, StandardInputThatCannotBeReadIsAReadFailure) {
  outcome o = run_limited({.labels = "a 1\n", .stdin_path = "/"});
  EXPECT_EQ(o, (outcome{"", ReadFailed, 1}));
}

// Standard input that never ends fills the input stream and stops there.
TEST(ResourceFaults, AnEndlessStandardInputIsRefusedWhenTheInputStreamIsFull) {
  outcome o = run_limited({.labels = "a 1\n", .stdin_path = "/dev/zero"});
  EXPECT_EQ(o, (outcome{"", "slurp: destination too small\n", 1}));
}

// ---- the labels file ----

// The open succeeds, every read fails (EIO): whatever the user running the
// tests may read.
TEST(ResourceFaults, ALabelsFileWhoseReadsFailEndsTheRun) {
  outcome o = run_hexlink({.stdin_bytes = "ab\n", .prepare = [](const std::string& dir) {
                             std::filesystem::create_symlink("/proc/self/mem", dir + "/labels");
                           }});
  EXPECT_EQ(o, (outcome{"", ReadFailed, 1}));
}

// Run by a user the permission bits apply to (root is not one of them).
TEST(ResourceFaults, ALabelsFileWithoutReadPermissionCannotBeOpened) {
  for (mode_t mode : {mode_t{0}, mode_t{0200}}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    outcome o = run_limited(
        {.labels = "a 1\n", .listing = "ab\n", .labels_mode = mode, .unprivileged = true});
    if (o.status == CannotExec) GTEST_SKIP() << "the binary cannot be run by another user here";
    EXPECT_EQ(o, (outcome{"", CannotOpen, 1}));
  }
}

// Huge labels files end quickly, in error or in a conversion: one line of
// 64 MiB, or a file without end, stops at its 512th byte; 16 MiB of blank and
// comment lines are passed over 4096 bytes at a time.
TEST(ResourceFaults, HugeLabelsFilesEndQuickly) {
  outcome line = run_hexlink({.labels = std::string(64 << 20, 'x'), .stdin_bytes = "ab\n"});
  EXPECT_EQ(line, (outcome{"", "read-line-buffered: line too long\n", 1}));
  outcome endless = run_hexlink({.stdin_bytes = "ab\n", .prepare = [](const std::string& dir) {
                                   std::filesystem::create_symlink("/dev/zero", dir + "/labels");
                                 }});
  EXPECT_EQ(endless, (outcome{"", "read-line-buffered: line too long\n", 1}));

  std::string filler;
  while (filler.size() < (16u << 20)) filler += "\n  \t\r\n# a comment of the labels file\n";
  outcome blank = run_hexlink(
      {.labels = filler + "target 7e00\n" + filler, .stdin_bytes = "b8 target/imm16\n"});
  EXPECT_EQ(blank, (outcome{"b8 00 7e \n", "", 0}));
}

// ---- the stack ----

// The two big buffers of a run (the input stream and the label table, about
// 6.4 MiB) must not depend on the stack limit: with 1 MiB of stack the
// biggest accepted input, 0x5fffff bytes, converts whole.
TEST(ResourceFaults, ASmallStackConvertsTheBiggestInput) {
  constexpr size_t Biggest = 0x5fffff;
  sample s = make_sample(0);
  const std::string unit_in = "ab cd ef # bytes\nb8 target/imm32\n";
  const std::string unit_out = "ab cd ef \nb8 00 7e 00 00 \n";
  while (s.listing.size() + unit_in.size() < Biggest) {
    s.listing += unit_in;
    s.converted += unit_out;
  }
  // The rest is one comment line without a newline, which converts to an
  // empty line.
  s.listing += '#';
  s.listing.resize(Biggest, 'c');
  s.converted += '\n';
  ASSERT_EQ(s.listing.size(), Biggest);

  outcome o = run_hexlink({.labels = s.labels, .stdin_bytes = s.listing, .stack_limit = 1 << 20});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out.size(), s.converted.size());
  EXPECT_TRUE(o.out == s.converted) << "the output differs; it begins " << o.out.substr(0, 64);
}

// ---- nothing lost ----

// A run that fails part-way through the listing has sent exactly the whole
// 8-byte blocks that left Stdout's buffer before the failure; the block still
// waiting, full or not, is lost. Each kind of failure after each amount of
// output: k lines of "ab" (4 bytes of output each), then the failing line,
// which may itself write bytes before its failing word.
struct partial_case {
  const char* name;
  std::string failing_line;
  std::string written_by_failing_line;
  std::string message;
};

// A case prints as its name, in test names and in failure reports alike.
void PrintTo(const partial_case& c, std::ostream* os) {
  *os << c.name;
}

class PartialOutput : public ::testing::TestWithParam<partial_case> {};

TEST_P(PartialOutput, HoldsTheBlocksThatLeftTheBuffer) {
  const partial_case& c = GetParam();
  for (int k : {0, 1, 2, 3, 4, 5, 6, 250, 251, 2048}) {
    SCOPED_TRACE("after " + std::to_string(k) + " lines");
    std::string listing, written;
    for (int i = 0; i < k; ++i) {
      listing += "ab\n";
      written += "ab \n";
    }
    written += c.written_by_failing_line;
    outcome o = run_hexlink(
        {.labels = "near 7c00\nfar 9000\n", .stdin_bytes = listing + c.failing_line + "\nab\n"});
    EXPECT_EQ(o, (outcome{sent_before_failure(written), c.message, 1}));
  }
}

const partial_case PartialCases[] = {
    {"UnknownLabel", "unknown/imm8", "", "label table: get-slice: key not found: unknown\n"},
    {"UnknownLabelAfterBytes", "cd ef 01 02 unknown/imm8", "cd ef 01 02 ",
     "label table: get-slice: key not found: unknown\n"},
    {"MissingMetadata", "01 near/size", "01 ", "emit-output: missing metadata in near/size"},
    {"Disp8TooFar", "eb far/disp8", "eb ",
     "far/disp8: label too far below for /disp8; use /disp32"},
    {"BadHeaderAddress", "== code 7C00", "", "invalid hex char: 0x00000043\n"},
    {"LineTooLong", std::string(600, 'a'), "", "read-line: line too long\n"},
};

INSTANTIATE_TEST_SUITE_P(EveryFailure, PartialOutput, ::testing::ValuesIn(PartialCases),
                         [](const ::testing::TestParamInfo<partial_case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace hexlink::testing
