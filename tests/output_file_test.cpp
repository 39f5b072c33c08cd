// The files hexlink-image and hexlink-labels write (toolchain/output_file.h),
// through the real programs: a target reached through symbolic links is
// replaced where the links lead and the links stay; a file with several
// names stays one file; set-ID bits are never carried over, the owner is;
// names up to the longest a directory takes; a set of outputs is committed
// whole even when a signal comes between its renames, and two runs into the
// same outputs leave one run's set. Each runs with unnamed temporaries and,
// where the test can refuse them (refuse_unnamed_files), with named ones.
// Last, commit_all on its own: a failure before the renames leaves the set.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/child.h"
#include "toolchain/output_file.h"

namespace hexlink::testing {
namespace {

namespace fs = std::filesystem;

const std::string Signature = "== signature 7dfe\n55 aa\n";
const std::string Listing = "start:\neb fe\n" + Signature;

// How a program is started: in `dir`, standard input from `stdin_bytes`,
// standard output to `stdout_fd` (-1: /dev/null), standard error to
// /dev/null.
struct launch {
  std::string binary = HEXLINK_IMAGE_BINARY;
  std::vector<std::string> args;
  std::string dir;
  std::string stdin_bytes;
  int stdout_fd = -1;
  std::optional<uid_t> user;  // a user other than the test's, and its group
  bool named = false;         // unnamed temporaries refused
  bool traced = false;        // stopped for ptrace at exec
};

pid_t start(const launch& l) {
  std::vector<std::string> argv_strings{l.binary};
  argv_strings.insert(argv_strings.end(), l.args.begin(), l.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int in = memfd_create("stdin", 0);
  if (in < 0 || write(in, l.stdin_bytes.data(), l.stdin_bytes.size()) !=
                    static_cast<ssize_t>(l.stdin_bytes.size()))
    throw std::runtime_error("no standard input");
  lseek(in, 0, SEEK_SET);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (chdir(l.dir.c_str()) != 0) _exit(120);
    const int null = open("/dev/null", O_RDWR);
    dup2(in, 0);
    dup2(l.stdout_fd >= 0 ? l.stdout_fd : null, 1);
    dup2(null, 2);
    if (l.user && (setgroups(0, nullptr) != 0 || setgid(*l.user) != 0 || setuid(*l.user) != 0))
      _exit(121);
    if (l.named && !refuse_unnamed_files()) _exit(123);
    if (l.traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(124);
    execv(argv[0], argv.data());
    _exit(122);
  }
  close(in);
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

int run(const launch& l) {
  return wait_for(start(l));
}

// What a program writes for `args` into a directory of its own, by name.
std::map<std::string, std::string> reference(const launch& l) {
  scratch_dir dir;
  launch r = l;
  r.dir = dir.path();
  r.named = false;
  r.user.reset();
  if (const int status = run(r); status != 0)
    throw std::runtime_error("the reference run failed: " + std::to_string(status));
  return entries_in(dir.path());
}

// The sources lie outside the directory the outputs go to.
struct sources {
  scratch_dir dir;
  std::string listing;
  explicit sources(const std::string& text = Listing) : listing(dir / "boot.hex") {
    write_file(listing, text);
    // Readable by a writer without privileges too.
    chmod(dir.path().c_str(), 0755);
    chmod(listing.c_str(), 0644);
  }
};

// An image through every kind of link: the link stays as it was and the
// file at its end, wherever the links' texts lead, is the new image; a link
// to nothing yet makes the file it names; a link to a device or a pipe
// writes into it. So for each output of hexlink-image and for
// hexlink-labels' one.
TEST(OutputFile, ALinkIsFollowedToTheFileItNames) {
  const sources src;
  const std::string image = reference({.args = {src.listing, "-o", "boot.img"}}).at("boot.img");
  struct link_case {
    const char* what;
    std::map<std::string, std::string> links;  // name -> text
    std::string output;                        // the name given to -o
    std::string written;                       // the file that must hold the image
  };
  const std::vector<link_case> cases = {
      {"a link to a file", {{"boot.img", "real.img"}}, "boot.img", "real.img"},
      {"a chain of links",
       {{"boot.img", "one"}, {"one", "two"}, {"two", "real.img"}},
       "boot.img",
       "real.img"},
      {"a link into another folder", {{"boot.img", "sub/real.img"}}, "boot.img", "sub/real.img"},
      {"a relative text read against the link's folder",
       {{"sub/link", "../real.img"}},
       "sub/link",
       "real.img"},
      {"a link to a link in another folder",
       {{"boot.img", "sub/link"}, {"sub/link", "../real.img"}},
       "boot.img",
       "real.img"},
      {"a link that names nothing yet", {{"boot.img", "sub/new.img"}}, "boot.img", "sub/new.img"},
  };
  for (const bool named : {false, true}) {
    for (const link_case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (named ? ", named temporary" : ""));
      scratch_dir dir;
      fs::create_directory(dir / "sub");
      std::map<std::string, std::string> expected{{"sub", "(folder)"}};
      for (const auto& [name, text] : c.links) {
        fs::create_symlink(text, dir / name);
        expected[name] = "-> " + text;
      }
      if (c.written != "sub/new.img") {
        write_file(dir / c.written, "old image\n");
        expected[c.written] = "old image\n";
      }
      EXPECT_EQ(run({.args = {src.listing, "-o", c.output}, .dir = dir.path(), .named = named}), 0);
      expected[c.written] = image;
      EXPECT_EQ(entries_in(dir.path()), expected);
    }
  }

  // An absolute link, the map, the listing and the labels file through
  // links too, and hexlink-labels' output.
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporaries" : "unnamed temporaries");
    scratch_dir dir;
    const std::vector<std::string> args = {src.listing, "-o",       "boot.img",
                                           "--map",     "boot.map", "--listing",
                                           "boot.lst",  "--labels", "boot.labels"};
    std::map<std::string, std::string> expected = reference({.args = args});
    fs::create_directory(dir / "real");
    for (auto [name, bytes] : std::map(expected)) {
      write_file(dir / ("real/" + name), "old\n");
      fs::create_symlink(name == "boot.img" ? dir / ("real/" + name) : "real/" + name, dir / name);
      expected["real/" + name] = bytes;
      expected[name] = "-> " + (name == "boot.img" ? dir / ("real/" + name) : "real/" + name);
    }
    expected["real"] = "(folder)";
    EXPECT_EQ(run({.args = args, .dir = dir.path(), .named = named}), 0);
    EXPECT_EQ(entries_in(dir.path()), expected);

    scratch_dir labels_dir;
    fs::create_symlink("real.labels", labels_dir / "labels");
    write_file(labels_dir / "real.labels", "old 0x1\n");
    EXPECT_EQ(run({.binary = HEXLINK_LABELS_BINARY,
                   .args = {"-o", "labels"},
                   .dir = labels_dir.path(),
                   .stdin_bytes = Listing,
                   .named = named}),
              0);
    EXPECT_EQ(entries_in(labels_dir.path()),
              (std::map<std::string, std::string>{{"labels", "-> real.labels"},
                                                  {"real.labels", "start 0x00007c00\n"}}));
  }
}

// A link to standard output, as /dev/stdout is (made here, never the
// system's own): with standard output a file, the file gets the image; a
// link to /dev/null or to a pipe writes into it, and the link stays.
TEST(OutputFile, ALinkToStandardOutputOrADeviceWritesThere) {
  const sources src;
  const std::string image = reference({.args = {src.listing, "-o", "boot.img"}}).at("boot.img");
  scratch_dir dir;
  fs::create_symlink("/proc/self/fd/1", dir / "stdout");
  fs::create_symlink("/dev/null", dir / "null");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink("fifo", dir / "pipe");
  const std::map<std::string, std::string> links{{"stdout", "-> /proc/self/fd/1"},
                                                 {"null", "-> /dev/null"},
                                                 {"fifo", "(fifo)"},
                                                 {"pipe", "-> fifo"}};

  const int out = open((dir / "out.img").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(out, 0);
  EXPECT_EQ(run({.args = {src.listing, "-o", "stdout"}, .dir = dir.path(), .stdout_fd = out}), 0);
  close(out);
  std::map<std::string, std::string> expected = links;
  expected["out.img"] = image;
  EXPECT_EQ(entries_in(dir.path()), expected);

  EXPECT_EQ(run({.args = {src.listing, "-o", "null", "--map", "null"}, .dir = dir.path()}), 0);
  EXPECT_EQ(entries_in(dir.path()), expected);

  // The reader is there first, so that the writer's open does not wait.
  const int reader = open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(run({.args = {src.listing, "-o", "pipe"}, .dir = dir.path()}), 0);
  std::string piped(image.size() + 1, '\0');
  const ssize_t n = read(reader, piped.data(), piped.size());
  close(reader);
  EXPECT_EQ(piped.substr(0, n > 0 ? static_cast<size_t>(n) : 0), image);
  EXPECT_EQ(entries_in(dir.path()), expected);
}

// An image of many runs between fills goes out as pieces, more of them
// than one writev takes (IOV_MAX): every byte in order, to a file and to
// standard output alike. The expected bytes are made here from the
// listing's own rule: a header's start above the running address fills the
// gap with zeros.
TEST(OutputFile, AnImageOfManyFillsIsWrittenInOrder) {
  std::string listing = "eb fe\n" + Signature;
  std::string image = "\xeb\xfe" + std::string(508, '\0') + "\x55\xaa";
  constexpr int Runs = 3000;  // two pieces each: its fill and its byte
  static_assert(2 * Runs > IOV_MAX);
  for (int i = 0; i < Runs; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "== s%d %x\n%02x\n", i, 0x7e02 + 3 * i, i & 0xff);
    listing += line;
    image += std::string(2, '\0');
    image += static_cast<char>(i & 0xff);
  }
  const sources src(listing);
  EXPECT_EQ(reference({.args = {src.listing, "-o", "boot.img"}}).at("boot.img"), image);

  scratch_dir dir;
  const int out = open((dir / "out.img").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(out, 0);
  EXPECT_EQ(run({.args = {src.listing}, .dir = dir.path(), .stdout_fd = out}), 0);
  close(out);
  EXPECT_EQ(entries_in(dir.path()), (std::map<std::string, std::string>{{"out.img", image}}));
}

struct file_identity {
  dev_t device;
  ino_t inode;
  nlink_t links;
  mode_t mode;
  uid_t owner;
  gid_t group;
  bool operator==(const file_identity&) const = default;
};

file_identity identity(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {};
  return {st.st_dev, st.st_ino, st.st_nlink, st.st_mode & 07777, st.st_uid, st.st_gid};
}

// A file with a second name is replaced in place: both names read the new
// image, longer or shorter than the old one, and it stays one file with its
// mode, but without set-ID bits.
TEST(OutputFile, AFileWithSeveralNamesStaysOneFile) {
  const sources src;
  const std::string image = reference({.args = {src.listing, "-o", "boot.img"}}).at("boot.img");
  for (const bool named : {false, true}) {
    for (const std::string& old : {std::string("old\n"), std::string(5000, 'x')}) {
      for (const mode_t mode : {mode_t{0640}, mode_t{04750}}) {
        SCOPED_TRACE(std::to_string(old.size()) + " old bytes, mode " + std::to_string(mode) +
                     (named ? ", named temporary" : ""));
        scratch_dir dir;
        fs::create_directory(dir / "sub");
        write_file(dir / "boot.img", old);
        chmod((dir / "boot.img").c_str(), mode);
        ASSERT_EQ(link((dir / "boot.img").c_str(), (dir / "sub/copy.img").c_str()), 0);
        file_identity before = identity(dir / "boot.img");
        EXPECT_EQ(run({.args = {src.listing, "-o", "boot.img"}, .dir = dir.path(), .named = named}),
                  0);
        before.mode &= ~mode_t{06000};
        EXPECT_EQ(identity(dir / "boot.img"), before);
        EXPECT_EQ(entries_in(dir.path()),
                  (std::map<std::string, std::string>{
                      {"boot.img", image}, {"sub", "(folder)"}, {"sub/copy.img", image}}));
      }
    }
  }
  // hexlink-labels' output too.
  scratch_dir dir;
  write_file(dir / "labels", "old 0x1\n");
  ASSERT_EQ(link((dir / "labels").c_str(), (dir / "other").c_str()), 0);
  EXPECT_EQ(run({.binary = HEXLINK_LABELS_BINARY,
                 .args = {"-olabels"},
                 .dir = dir.path(),
                 .stdin_bytes = Listing}),
            0);
  EXPECT_EQ(entries_in(dir.path()),
            (std::map<std::string, std::string>{{"labels", "start 0x00007c00\n"},
                                                {"other", "start 0x00007c00\n"}}));
}

// The user and group the old files here belong to: neither the test's nor
// the writer's.
constexpr uid_t Old_owner = 1234;
constexpr gid_t Old_group = 1235;
// The writer without privileges.
constexpr uid_t Nobody = 65534;

// A replaced file keeps its owner and group where the writer may give them
// (root may), and its permission bits but set-user-ID and set-group-ID,
// which would otherwise make the new contents run as the old owner (or as
// root). A writer that may not give the owner makes the file its own.
TEST(OutputFile, ReplacedFilesKeepTheirOwnerButNoSetIdBits) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to own files as others";
  const sources src;
  const std::string image = reference({.args = {src.listing, "-o", "boot.img"}}).at("boot.img");
  struct owner_case {
    mode_t old_mode;
    std::optional<uid_t> writer;
    mode_t mode;
    uid_t owner;
    gid_t group;
  };
  const owner_case cases[] = {
      {04755, {}, 0755, Old_owner, Old_group}, {02755, {}, 0755, Old_owner, Old_group},
      {06711, {}, 0711, Old_owner, Old_group}, {0640, {}, 0640, Old_owner, Old_group},
      {04777, Nobody, 0777, Nobody, Nobody},   {02777, Nobody, 0777, Nobody, Nobody},
  };
  for (const bool named : {false, true}) {
    for (const owner_case& c : cases) {
      SCOPED_TRACE("mode " + std::to_string(c.old_mode) + (c.writer ? ", by nobody" : ", by root") +
                   (named ? ", named temporary" : ""));
      scratch_dir dir;
      chmod(dir.path().c_str(), 0777);
      write_file(dir / "boot.img", "old\n");
      ASSERT_EQ(chown((dir / "boot.img").c_str(), Old_owner, Old_group), 0);
      ASSERT_EQ(chmod((dir / "boot.img").c_str(), c.old_mode), 0);
      EXPECT_EQ(run({.args = {src.listing, "-o", "boot.img"},
                     .dir = dir.path(),
                     .user = c.writer,
                     .named = named}),
                0);
      const file_identity after = identity(dir / "boot.img");
      EXPECT_EQ(after.mode, c.mode);
      EXPECT_EQ(after.owner, c.owner);
      EXPECT_EQ(after.group, c.group);
      EXPECT_EQ(entries_in(dir.path()), (std::map<std::string, std::string>{{"boot.img", image}}));
    }
  }
}

// A folder that its writer may write but not list (0333) takes the outputs
// all the same, each replaced whole.
TEST(OutputFile, AFolderThatCannotBeListedTakesTheOutputs) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as another user";
  const sources src;
  const std::vector<std::string> args = {src.listing, "-o", "boot.img", "--map", "boot.map"};
  const std::map<std::string, std::string> made = reference({.args = args});
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporaries" : "unnamed temporaries");
    scratch_dir dir;
    write_file(dir / "boot.img", "old\n");
    chown((dir / "boot.img").c_str(), Nobody, Nobody);
    chmod(dir.path().c_str(), 0333);
    EXPECT_EQ(run({.args = args, .dir = dir.path(), .user = Nobody, .named = named}), 0);
    chmod(dir.path().c_str(), 0700);
    EXPECT_EQ(entries_in(dir.path()), made);
  }
}

// A name as long as a directory entry takes (255 bytes), where
// ".NAME.XXXXXX" would not fit: cut short, the hidden name does, in bytes
// of ASCII and of UTF-8 alike.
TEST(OutputFile, NamesUpToTheLongestAreWritten) {
  const sources src;
  const std::string image = reference({.args = {src.listing, "-o", "boot.img"}}).at("boot.img");
  std::vector<std::string> names;
  for (const size_t size : {246, 247, 248, 250, 255}) names.push_back(std::string(size, 'n'));
  std::string accented;
  while (accented.size() + 2 <= NAME_MAX) accented += "\xc3\xa9";  // é
  names.push_back(accented);
  names.push_back("x" + accented.substr(0, accented.size() - 2));
  for (const bool named : {false, true}) {
    for (const std::string& name : names) {
      SCOPED_TRACE(std::to_string(name.size()) + " bytes" + (named ? ", named temporary" : ""));
      scratch_dir dir;
      write_file(dir / name, "old\n");
      EXPECT_EQ(run({.args = {src.listing, "-o", name, "--map", name.substr(1)},
                     .dir = dir.path(),
                     .named = named}),
                0);
      const std::map<std::string, std::string> found = entries_in(dir.path());
      EXPECT_EQ(found.size(), 2u);
      EXPECT_EQ(found.count(name) ? found.at(name) : "", image);
      EXPECT_EQ(found.count(name.substr(1)), 1u);
    }
  }
  scratch_dir dir;
  const std::string name(NAME_MAX, 'l');
  EXPECT_EQ(run({.binary = HEXLINK_LABELS_BINARY,
                 .args = {"-o", name},
                 .dir = dir.path(),
                 .stdin_bytes = Listing,
                 .named = true}),
            0);
  EXPECT_EQ(entries_in(dir.path()),
            (std::map<std::string, std::string>{{name, "start 0x00007c00\n"}}));
}

// A run under ptrace, stopped at its system calls.
class traced_run {
 public:
  explicit traced_run(launch l) {
    l.traced = true;
    pid_ = start(l);
    int status = 0;
    // Stopped at the exec.
    if (waitpid(pid_, &status, 0) != pid_ || !WIFSTOPPED(status) ||
        ptrace(PTRACE_SETOPTIONS, pid_, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0)
      throw std::runtime_error("the run cannot be traced");
  }
  ~traced_run() {
    if (!ended_) {
      kill(pid_, SIGKILL);
      wait_for(pid_);
    }
  }
  traced_run(const traced_run&) = delete;
  traced_run& operator=(const traced_run&) = delete;

  pid_t pid() const { return pid_; }

  // Runs on to the return of the first call among `returns` that succeeds,
  // or to the start of a call among `starts`; false when the run ends
  // first.
  bool run_to(std::initializer_list<long> returns, std::initializer_list<long> starts = {}) {
    const auto among = [](std::initializer_list<long> calls, uint64_t nr) {
      for (long c : calls)
        if (static_cast<uint64_t>(c) == nr) return true;
      return false;
    };
    while (!ended_) {
      ptrace(PTRACE_SYSCALL, pid_, nullptr, signal_);
      signal_ = 0;
      int status = 0;
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      if (!WIFSTOPPED(status)) {
        ended_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        return false;
      }
      if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
        signal_ = WSTOPSIG(status);  // passed on
        continue;
      }
      __ptrace_syscall_info info{};
      ptrace(PTRACE_GET_SYSCALL_INFO, pid_, sizeof info, &info);
      if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
        call_ = info.entry.nr;
        if (among(starts, call_)) return true;
      } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && info.exit.rval == 0 &&
                 among(returns, call_)) {
        return true;
      }
    }
    return false;
  }

  // Lets the run go on untraced: its status once it ends.
  int finish() {
    if (!ended_) {
      ptrace(PTRACE_DETACH, pid_, nullptr, signal_);
      status_ = wait_for(pid_);
      ended_ = true;
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = 0;
  int signal_ = 0;
  uint64_t call_ = 0;
};

const std::initializer_list<long> Renames = {SYS_rename, SYS_renameat, SYS_renameat2};

// Four outputs, all of them old, of the listing: the signal comes right
// after the first of them has been renamed over its target. The run still
// commits the whole set, then ends of the signal.
void signal_during_commit(const sources& src) {
  const std::vector<std::string> args = {src.listing, "-o",       "boot.img",  "--labels", "labels",
                                         "--map",     "boot.map", "--listing", "boot.lst"};
  const std::map<std::string, std::string> made = reference({.args = args});
  ASSERT_EQ(made.size(), 4u);
  for (const bool named : {false, true}) {
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
      SCOPED_TRACE(std::to_string(signal_number) + (named ? ", named temporaries" : ""));
      scratch_dir dir;
      for (const auto& [name, bytes] : made) write_file(dir / name, "old\n");
      traced_run r({.args = args, .dir = dir.path(), .named = named});
      ASSERT_TRUE(r.run_to(Renames)) << "the run ended before any rename";
      kill(r.pid(), signal_number);
      EXPECT_EQ(r.finish(), -signal_number);
      EXPECT_EQ(entries_in(dir.path()), made);
    }
  }
}

// So for a listing of one part, read on the program's own thread, and for
// one of several parts, read on the pool's threads, which are there when
// the signal comes: the signal is the main thread's to take, never one of
// theirs, which would end the run in the middle of its commit.
TEST(OutputFile, ASignalDuringTheCommitLeavesAWholeSet) {
  std::string parts = Listing;
  while (parts.size() < (size_t{1} << 18)) parts += "90 90 90 90 90 90 90 90 90 90 90 90 90 90\n";
  for (const std::string& listing : {Listing, parts}) {
    SCOPED_TRACE(std::to_string(listing.size()) + " bytes of listing");
    const sources src(listing);
    signal_during_commit(src);
  }
}

// Two runs with different listings into the same four outputs: the first
// is held after its first rename, the second is let run until it waits for
// the first (it is stopped as it calls flock, the commit's lock) or ends,
// then both finish. The files are all the second run's, never a mix.
TEST(OutputFile, TwoRunsIntoTheSameFilesLeaveOneRunsSet) {
  const sources first;
  const sources second("other:\n90\n90\neb fd\n" + Signature);
  const auto args = [](const std::string& listing) {
    return std::vector<std::string>{listing, "-o",       "boot.img",  "--labels", "labels",
                                    "--map", "boot.map", "--listing", "boot.lst"};
  };
  const std::map<std::string, std::string> made = reference({.args = args(second.listing)});
  ASSERT_NE(made, reference({.args = args(first.listing)}));
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporaries" : "unnamed temporaries");
    scratch_dir dir;
    traced_run one({.args = args(first.listing), .dir = dir.path(), .named = named});
    ASSERT_TRUE(one.run_to(Renames));
    traced_run two({.args = args(second.listing), .dir = dir.path(), .named = named});
    two.run_to({}, {SYS_flock});
    EXPECT_EQ(one.finish(), 0);
    EXPECT_EQ(two.finish(), 0);
    EXPECT_EQ(entries_in(dir.path()), made);
  }
}

// commit_all on its own, in a child: the second file's folder is gone by
// the commit, so its temporary cannot be given a name there; the first
// file, whose temporary could, stays as it was too, and nothing is left.
TEST(OutputFile, AFailureBeforeTheRenamesLeavesEveryFile) {
  scratch_dir dir;
  fs::create_directory(dir / "gone");
  write_file(dir / "a", "old a\n");
  const outcome o = run_in_child([&] {
    output_file a;
    output_file b;
    if (a.open(dir / "a") != 0 || b.open(dir / "gone/b") != 0) _exit(3);
    if (a.write("new a\n") != 0 || b.write("new b\n") != 0) _exit(4);
    rmdir((dir / "gone").c_str());
    output_file* const set[] = {&a, &b};
    const commit_result r = commit_all(set);
    _exit(r.error == -ENOENT && r.index == 1 ? 0 : 5);
  });
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(entries_in(dir.path()), (std::map<std::string, std::string>{{"a", "old a\n"}}));
}

}  // namespace
}  // namespace hexlink::testing
