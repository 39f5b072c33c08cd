// hexlink-labels' standard streams where they fail or are not files: standard
// input closed or a pipe, standard output full, closed, or one of the inputs. (The options and
// the unreadable labels files are golden cases, tests/golden-labels.)
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/values.h"

namespace hexlink::testing {
namespace {

run_options pass_options(const std::string& listing) {
  run_options o;
  o.binary = HEXLINK_LABELS_BINARY;
  o.stdin_bytes = listing;
  return o;
}

TEST(LabelsEntry, AClosedStandardInputCannotBeRead) {
  run_options o = pass_options("");
  o.stdin_closed = true;
  expect_outcome(run_hexlink(o), "",
                 "hexlink-labels: cannot read the listing on standard input: Bad file descriptor\n",
                 2);
}

TEST(LabelsEntry, AFullStandardOutputCannotBeWritten) {
  run_options o = pass_options("start:\n90\n");
  o.out = sink::full;
  expect_outcome(run_hexlink(o), "",
                 "hexlink-labels: cannot write the labels file to standard output: No space left "
                 "on device\n",
                 2);
}

TEST(LabelsEntry, NothingToWriteNeedsNoStandardOutput) {
  run_options o = pass_options("90\n");
  o.out = sink::closed;
  expect_outcome(run_hexlink(o), "", "", 0);
}

TEST(LabelsEntry, ErrorsWriteNothingEvenToAFullStandardOutput) {
  run_options o = pass_options("e8 nowhere/disp32\n");
  o.out = sink::full;
  const outcome r = run_hexlink(o);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("<stdin>:1:4: error: undefined label 'nowhere'\n")) << r.err;
}

// The help and the version are outputs like the labels file: one that cannot
// be written is a message and status 2.
TEST(LabelsEntry, HelpAndVersionThatCannotBeWrittenFail) {
  for (const sink out : {sink::full, sink::closed}) {
    const std::string reason =
        out == sink::full ? "No space left on device\n" : "Bad file descriptor\n";
    run_options o = pass_options("");
    o.out = out;
    o.args = {"--help"};
    expect_outcome(run_hexlink(o), "",
                   "hexlink-labels: cannot write the help to standard output: " + reason, 2);
    o.args = {"--version"};
    expect_outcome(run_hexlink(o), "",
                   "hexlink-labels: cannot write the version to standard output: " + reason, 2);
  }
}

// Diagnostics that cannot be written: status 2, and no labels file written
// after warnings that went unseen.
TEST(LabelsEntry, DiagnosticsThatCannotBeWrittenFail) {
  for (const sink err : {sink::full, sink::closed}) {
    run_options o = pass_options("loop: eb fe\n");
    o.err = err;
    expect_outcome(run_hexlink(o), "", "", 2);
  }
  run_options o = pass_options("start:\n90\n");
  o.err = sink::closed;
  expect_outcome(run_hexlink(o), "start 0x00007c00\n", "", 0);
}

// A pipe hands over its bytes a block at a time; the listing is read whole,
// larger than any one block.
TEST(LabelsEntry, ReadsAListingFromAPipe) {
  std::string listing;
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    listing += 'L';
    listing += std::to_string(i);
    listing += ": # a comment that makes the line longer\n90\n";
    char line[32];
    std::snprintf(line, sizeof line, "L%d 0x%08x\n", i, 0x7c00 + i);
    expected += line;
  }
  char out_path[] = "/tmp/hexlink-labels-pipe-XXXXXX";
  const int out_fd = mkstemp(out_path);
  ASSERT_GE(out_fd, 0);
  close(out_fd);
  const std::string command = std::string(HEXLINK_LABELS_BINARY) + " > " + out_path;
  FILE* pipe = popen(command.c_str(), "w");
  ASSERT_NE(pipe, nullptr);
  EXPECT_EQ(std::fwrite(listing.data(), 1, listing.size(), pipe), listing.size());
  const int status = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(read_file(out_path) == expected);
  unlink(out_path);
}

// Standard output that is an input, as cat refuses it; appended to, so that
// the shell leaves the file's bytes for the check that they stay.
TEST(LabelsEntry, StandardOutputThatIsAnInputIsRefused) {
  struct same_file {
    std::string command;
    std::string err;
  };
  const std::string pass = HEXLINK_LABELS_BINARY;
  const std::vector<same_file> cases = {
      {pass + " bios.labels < demo.hex >> bios.labels",
       "hexlink-labels: standard output is the same file as the labels file 'bios.labels'; name "
       "the output with -o instead\n"},
      {pass + " bios.labels < demo.hex >> demo.hex",
       "hexlink-labels: standard output is the same file as the listing on standard input; name "
       "the output with -o instead\n"},
      {pass + " -o - bios.labels < demo.hex >> bios.labels",
       "hexlink-labels: standard output is the same file as the labels file 'bios.labels'; name "
       "the output with -o instead\n"},
  };
  for (const same_file& c : cases) {
    SCOPED_TRACE(c.command);
    run_options o;
    o.binary = "/bin/sh";
    o.args = {"-c", c.command};
    o.prepare = [](const std::string& dir) {
      std::ofstream(dir + "/bios.labels") << "video 0xb8000\n";
      std::ofstream(dir + "/demo.hex") << "start:\n90\n";
    };
    o.inspect = [](const std::string& dir) {
      EXPECT_EQ(read_file(dir + "/bios.labels"), "video 0xb8000\n");
      EXPECT_EQ(read_file(dir + "/demo.hex"), "start:\n90\n");
    };
    expect_outcome(run_hexlink(o), "", c.err, 2);
  }
}

// A parent that shares the pipe has set it non-blocking, and the listing
// comes half a second later: the pass waits for it as for a blocking pipe.
TEST(LabelsEntry, WaitsForANonBlockingStandardInput) {
  char out_path[] = "/tmp/hexlink-labels-nonblocking-XXXXXX";
  const int out_fd = mkstemp(out_path);
  ASSERT_GE(out_fd, 0);
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(fcntl(in[0], F_SETFL, fcntl(in[0], F_GETFL) | O_NONBLOCK), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out_fd, 1);
    close(in[0]);
    close(in[1]);
    close(out_fd);
    execl(HEXLINK_LABELS_BINARY, "hexlink-labels", static_cast<char*>(nullptr));
    _exit(122);
  }
  close(in[0]);
  close(out_fd);
  const timespec pause{0, 500'000'000};
  nanosleep(&pause, nullptr);
  const std::string listing = "start:\n90\nend:\n";
  EXPECT_EQ(::write(in[1], listing.data(), listing.size()), static_cast<ssize_t>(listing.size()));
  close(in[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(read_file(out_path), "start 0x00007c00\nend 0x00007c01\n");
  unlink(out_path);
}

// Standard input a terminal: nobody is about to type a listing, so the usage
// is shown instead of waiting, and no -o file is made.
TEST(LabelsEntry, ATerminalIsNoListing) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int tty = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(tty, 0);
  char err_path[] = "/tmp/hexlink-labels-terminal-XXXXXX";
  const int err_fd = mkstemp(err_path);
  ASSERT_GE(err_fd, 0);
  const std::string out_path = std::string(err_path) + ".labels";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(tty, 0);
    dup2(err_fd, 2);
    execl(HEXLINK_LABELS_BINARY, "hexlink-labels", "-o", out_path.c_str(),
          static_cast<char*>(nullptr));
    _exit(122);
  }
  close(tty);
  close(err_fd);
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
  const std::string err = read_file(err_path);
  EXPECT_TRUE(err.starts_with("Usage: hexlink-labels [OPTIONS] [LABELS-FILE...] < LISTING\n"))
      << err;
  EXPECT_NE(access(out_path.c_str(), F_OK), 0);
  unlink(err_path);
}

// A name, an option or a value the user gave reaches standard error with
// every byte a terminal would act on shown as \xHH, as the diagnostics show
// the listing's words; a printable UTF-8 letter stays as it is.
TEST(LabelsEntry, TheMessagesEscapeWhatTheUserGave) {
  const std::string try_help = "Try 'hexlink-labels --help' for more information.\n";
  struct escaped_run {
    std::vector<std::string> args;
    std::string err;
  };
  const escaped_run runs[] = {
      {{"\33[2J.labels"},
       "hexlink-labels: cannot read labels file '\\x1b[2J.labels': No such file or directory\n"},
      {{"caf\xc3\xa9.labels"},
       "hexlink-labels: cannot read labels file 'caf\xc3\xa9.labels': No such file or "
       "directory\n"},
      {{"-\33]0;x\a"}, "hexlink-labels: unknown option '-\\x1b]0;x\\x07'\n" + try_help},
      {{"-W\x9b"
        "2J"},
       "hexlink-labels: unknown warning option '-W\\x9b2J'\n" + try_help},
      {{"--color=\33c"},
       "hexlink-labels: the value '\\x1bc' of --color is none of auto, always and never\n" +
           try_help},
      {{"-o", "no/\33[2J"},
       "hexlink-labels: cannot write the labels file 'no/\\x1b[2J': No such file or directory\n"},
  };
  for (const escaped_run& r : runs) {
    SCOPED_TRACE(escaped(r.args[0]));
    run_options o = pass_options("start:\n90\n");
    o.args = r.args;
    expect_outcome(run_hexlink(o), "", r.err, 2);
  }
}

// '-o -' is standard output, as no -o is, and './-' a file of that name.
TEST(LabelsEntry, ADashNamesStandardOutput) {
  run_options o = pass_options("start:\n90\n");
  o.args = {"-o", "-"};
  o.inspect = [](const std::string& dir) { EXPECT_TRUE(files_in(dir).empty()); };
  expect_outcome(run_hexlink(o), "start 0x00007c00\n", "", 0);
  o.args = {"-o./-"};
  o.inspect = [](const std::string& dir) {
    EXPECT_EQ(files_in(dir), (std::map<std::string, std::string>{{"-", "start 0x00007c00\n"}}));
  };
  expect_outcome(run_hexlink(o), "", "", 0);
}

}  // namespace
}  // namespace hexlink::testing
