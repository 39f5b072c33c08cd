// hexlink-labels -o FILE: the labels file is replaced whole when the run
// succeeds, and stays as it was (bytes and permissions) when it fails in any
// way: errors in the listing, an input that cannot be read, a write that
// fails part-way under a file-size limit, SIGINT or SIGTERM. No temporary is
// ever left beside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child.h"

namespace hexlink::testing {
namespace {

const std::string kOldLabels = "old 0x00001234\n";
constexpr mode_t kOldMode = 0640;

// A listing of `count` labels, one byte apart, and the labels file of it.
struct labelled {
  std::string listing;
  std::string labels;
};

labelled labelled_listing(int count) {
  labelled l;
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "L%09d", i);
    l.listing += std::string(name) + ":\n90\n";
    char line[32];
    std::snprintf(line, sizeof line, "%s 0x%08x\n", name, 0x7c00 + i);
    l.labels += line;
  }
  return l;
}

void write_file(const std::string& path, const std::string& bytes, mode_t mode) {
  {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
  }
  chmod(path.c_str(), mode);
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

run_options pass_options(std::vector<std::string> args, std::string listing) {
  run_options o;
  o.binary = HEXLINK_LABELS_BINARY;
  o.args = std::move(args);
  o.stdin_bytes = std::move(listing);
  return o;
}

TEST(LabelsOutput, ReplacesTheFileAndKeepsItsPermissions) {
  const labelled l = labelled_listing(3);
  run_options o = pass_options({"-o", "labels"}, l.listing);
  o.prepare = [](const std::string& dir) { write_file(dir + "/labels", kOldLabels, kOldMode); };
  o.inspect = [&](const std::string& dir) {
    EXPECT_EQ(files_in(dir), (std::map<std::string, std::string>{{"labels", l.labels}}));
    EXPECT_EQ(mode_of(dir + "/labels"), kOldMode);
  };
  EXPECT_EQ(run_hexlink(o), (outcome{"", "", 0}));
}

// -o FILE and -oFILE alike.
TEST(LabelsOutput, ANewFileGetsTheModeOfAPlainCreation) {
  const mode_t mask = umask(0);
  umask(mask);
  const labelled l = labelled_listing(1);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-o", "labels"}, std::vector<std::string>{"-olabels"}}) {
    SCOPED_TRACE(args.size());
    run_options o = pass_options(args, l.listing);
    o.inspect = [&](const std::string& dir) {
      EXPECT_EQ(files_in(dir), (std::map<std::string, std::string>{{"labels", l.labels}}));
      EXPECT_EQ(mode_of(dir + "/labels"), 0666 & ~mask);
    };
    EXPECT_EQ(run_hexlink(o), (outcome{"", "", 0}));
  }
}

// The labels file named as an input is read whole before it is replaced.
TEST(LabelsOutput, AnInputCanBeItsOwnOutput) {
  const labelled l = labelled_listing(2);
  run_options o = pass_options({"-o", "labels", "labels"}, l.listing);
  o.prepare = [](const std::string& dir) { write_file(dir + "/labels", kOldLabels, kOldMode); };
  o.inspect = [&](const std::string& dir) {
    EXPECT_EQ(files_in(dir),
              (std::map<std::string, std::string>{{"labels", kOldLabels + l.labels}}));
  };
  EXPECT_EQ(run_hexlink(o), (outcome{"", "", 0}));
}

// A listing without labels still replaces the old file, with an empty one;
// a target that is not a regular file is written in place.
TEST(LabelsOutput, EmptyLabelsAndDevicesAreWritten) {
  run_options o = pass_options({"-o", "labels"}, "90\n");
  o.prepare = [](const std::string& dir) { write_file(dir + "/labels", kOldLabels, kOldMode); };
  o.inspect = [](const std::string& dir) {
    EXPECT_EQ(files_in(dir), (std::map<std::string, std::string>{{"labels", ""}}));
  };
  EXPECT_EQ(run_hexlink(o), (outcome{"", "", 0}));
  EXPECT_EQ(run_hexlink(pass_options({"-o", "/dev/null"}, labelled_listing(2).listing)),
            (outcome{"", "", 0}));
}

struct failing_run {
  const char* what;
  std::vector<std::string> args;
  std::string listing;
  bool stdin_closed;
  std::optional<long> file_size_limit;
  std::string err;
  int status;
};

TEST(LabelsOutput, AFailedRunLeavesTheFileAsItWas) {
  // Large enough to pass a 100 KiB file-size limit part-way, in mid-line.
  const labelled big = labelled_listing(20000);
  ASSERT_GT(big.labels.size(), 102400u);
  const std::vector<failing_run> runs = {
      {"errors in the listing",
       {"-o", "labels"},
       "e8 zz/disp32\n",
       false,
       {},
       "<stdin>:1:4: error: undefined label 'zz'\n"
       "    1 | e8 zz/disp32\n"
       "      |    ^~~~~~~~~\n"
       "<stdin>:1:4: note: define it in the listing ('zz:') or give its address in a labels file "
       "named on the command line\n"
       "    1 | e8 zz/disp32\n"
       "      |    ^~~~~~~~~\n",
       1},
      {"a labels file that cannot be read",
       {"-o", "labels", "missing.labels"},
       big.listing,
       false,
       {},
       "hexlink-labels: cannot read labels file 'missing.labels': No such file or directory\n",
       2},
      {"a listing that cannot be read",
       {"-o", "labels"},
       "",
       true,
       {},
       "hexlink-labels: cannot read the listing on standard input: Bad file descriptor\n",
       2},
      {"a file-size limit",
       {"-o", "labels"},
       big.listing,
       false,
       102400,
       "hexlink-labels: cannot write the labels file 'labels': File too large\n",
       2},
  };
  for (const failing_run& r : runs) {
    SCOPED_TRACE(r.what);
    run_options o = pass_options(r.args, r.listing);
    o.stdin_closed = r.stdin_closed;
    o.file_size_limit = r.file_size_limit;
    o.prepare = [](const std::string& dir) { write_file(dir + "/labels", kOldLabels, kOldMode); };
    o.inspect = [](const std::string& dir) {
      EXPECT_EQ(files_in(dir), (std::map<std::string, std::string>{{"labels", kOldLabels}}));
      EXPECT_EQ(mode_of(dir + "/labels"), kOldMode);
    };
    EXPECT_EQ(run_hexlink(o), (outcome{"", r.err, r.status}));
  }
}

TEST(LabelsOutput, AFileThatCannotBeCreatedIsReportedFirst) {
  EXPECT_EQ(run_hexlink(pass_options({"-o", "no/such/folder/labels", "missing.labels"}, "a:\n")),
            (outcome{"",
                     "hexlink-labels: cannot write the labels file 'no/such/folder/labels': No "
                     "such file or directory\n",
                     2}));
  EXPECT_EQ(run_hexlink(pass_options({"-o", "."}, "a:\n")),
            (outcome{"", "hexlink-labels: cannot write the labels file '.': Is a directory\n", 2}));
}

// The pass is stopped while it reads a listing that arrives slowly through
// a pipe, its temporary (with or without a name) already open: the signal
// ends it as it would any program, and the temporary goes with it.
TEST(LabelsOutput, ASignalLeavesTheFileAsItWas) {
  const labelled big = labelled_listing(20000);
  for (const auto& [signal_number, named] :
       {std::pair{SIGTERM, false}, {SIGINT, false}, {SIGTERM, true}, {SIGINT, true}}) {
    SCOPED_TRACE(std::to_string(signal_number) + (named ? ", named" : ", unnamed"));
    char tmpl[] = "/tmp/hexlink-labels-signal-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    write_file(dir + "/labels", kOldLabels, kOldMode);
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A shell's background job starts with SIGINT ignored; this one must
      // see it as an interactive run does.
      signal(SIGINT, SIG_DFL);
      if (chdir(dir.c_str()) != 0) _exit(120);
      if (named && !refuse_unnamed_files()) _exit(123);
      dup2(in[0], 0);
      close(in[0]);
      close(in[1]);
      execl(HEXLINK_LABELS_BINARY, "hexlink-labels", "-o", "labels", static_cast<char*>(nullptr));
      _exit(122);
    }
    close(in[0]);
    ASSERT_EQ(write(in[1], big.listing.data(), 4096), 4096);
    bool writing = false;
    for (int i = 0; i < 500 && !writing; ++i) {
      const timespec pause{0, 10'000'000};
      nanosleep(&pause, nullptr);
      writing = size_written_in(pid, dir).has_value();
    }
    EXPECT_TRUE(writing);
    kill(pid, signal_number);
    int status = 0;
    waitpid(pid, &status, 0);
    close(in[1]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    EXPECT_EQ(files_in(dir), (std::map<std::string, std::string>{{"labels", kOldLabels}}));
    EXPECT_EQ(mode_of(dir + "/labels"), kOldMode);
    unlink((dir + "/labels").c_str());
    rmdir(dir.c_str());
  }
}

}  // namespace
}  // namespace hexlink::testing
