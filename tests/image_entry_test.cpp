// hexlink-image as a program, where the golden cases (tests/golden-image)
// cannot reach: a run interrupted by any signal while it writes a large
// image, a write
// that fails part-way under a file-size limit, standard input or output that
// is a terminal, standard output that is one of the inputs, and the sizes
// --pad-to takes. In every failure the files named on the command line stay
// as they were and no temporary is left beside them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/child.h"

namespace hexlink::testing {
namespace {

const std::string Old_image = "old image\n";
const std::string Signature = "== signature 7dfe\n55 aa\n";

// Starts hexlink-image in `dir` with the given descriptors as its standard
// input, output and error (-1: /dev/null).
pid_t start_image(const std::string& dir, const std::vector<std::string>& args, int in, int out,
                  int err, std::optional<rlim_t> file_size_limit = std::nullopt,
                  bool unnamed_files_refused = false) {
  std::vector<std::string> argv_strings{HEXLINK_IMAGE_BINARY};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // A shell's background job starts with SIGINT ignored; this one must
    // see it as an interactive run does.
    signal(SIGINT, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    if (chdir(dir.c_str()) != 0) _exit(120);
    if (file_size_limit) {
      const rlimit r{*file_size_limit, *file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &r) != 0) _exit(121);
    }
    // A signal that dumps core would leave the core in the directory.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (unnamed_files_refused && !refuse_unnamed_files()) _exit(123);
    const int null = open("/dev/null", O_RDWR);
    dup2(in >= 0 ? in : null, 0);
    dup2(out >= 0 ? out : null, 1);
    dup2(err >= 0 ? err : null, 2);
    execv(argv[0], argv.data());
    _exit(122);
  }
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// Every signal whose default action ends a process and that a handler can
// catch, but the faults of a program's own code (SIGSEGV, SIGILL, SIGFPE),
// and SIGXFSZ, which the programs ignore.
std::vector<int> ending_signals() {
  std::vector<int> signals{SIGHUP,  SIGINT,    SIGQUIT, SIGTRAP, SIGABRT, SIGBUS,
                           SIGUSR1, SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT,
                           SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) signals.push_back(s);
  return signals;
}

// A segment that starts at 0x87c00000 asks for over 2 GiB of zero fill,
// written through the image's temporary, which takes seconds. The signal
// comes once the run has a file of the directory open for writing and
// growing (its temporary, which has no name where the file system allows):
// the run ends of it as any program would, leaving the old image and
// nothing else. So for every signal that ends a process, with unnamed
// temporaries and with named ones (the handlers remove them), and for
// SIGKILL where the temporary has no name. A 1 GiB file-size limit keeps a
// run that the signal missed from filling the disk (it then fails with
// status 2 instead).
TEST(ImageEntry, ASignalDuringALargeWriteLeavesTheOldImage) {
  const std::string listing = "90\n" + Signature + "== far 87c00000\n90\n";
  for (const bool named : {false, true}) {
    std::vector<int> signals = ending_signals();
    if (!named) signals.push_back(SIGKILL);
    for (const int signal_number : signals) {
      SCOPED_TRACE(std::string(named ? "named" : "unnamed") + " temporary, signal " +
                   std::to_string(signal_number));
      scratch_dir dir;
      write_file(dir / "big.hex", listing);
      write_file(dir / "boot.img", Old_image);
      const pid_t pid = start_image(dir.path(), {"big.hex", "-o", "boot.img"}, -1, -1, -1,
                                    rlim_t{1} << 30, named);
      bool growing = false;
      for (int i = 0; i < 1000 && !growing; ++i) {
        const timespec pause{0, 5'000'000};
        nanosleep(&pause, nullptr);
        growing = size_written_in(pid, dir.path()).value_or(0) > 0;
      }
      EXPECT_TRUE(growing) << "no file of the directory grew within 5 s";
      kill(pid, signal_number);
      const int status = wait_for(pid);
      // The sanitized twin reports a SIGBUS itself, and ends with status 1.
      if (signal_number != SIGBUS || status != 1) {
        EXPECT_EQ(status, -signal_number);
      }
      EXPECT_EQ(files_in(dir.path()), (std::map<std::string, std::string>{
                                          {"big.hex", listing}, {"boot.img", Old_image}}));
    }
  }
}

// Under a file-size limit a write fails part-way, as on a full disk: the
// run says which file could not be written and why, ends with status 2, and
// commits none of the files, not even those written whole before it.
TEST(ImageEntry, AFileSizeLimitLeavesEveryFileAsItWas) {
  // 64 KiB of fill after the first sector; a small image with a listing
  // file of over 64 KiB, a row for each of its blank lines.
  const std::string big_image = "eb fe\n" + Signature + "== far 17c00\n90\n";
  const std::string long_listing = std::string(3000, '\n') + "eb fe\n" + Signature;
  struct limited_run {
    const char* what;
    std::string listing;
    std::string err;
  };
  const limited_run runs[] = {
      {"the image passes the limit", big_image,
       "hexlink-image: cannot write the image 'boot.img': File too large\n"},
      {"the listing file passes it, after the whole image", long_listing,
       "hexlink-image: cannot write the listing 'boot.lst': File too large\n"},
  };
  for (const limited_run& r : runs) {
    SCOPED_TRACE(r.what);
    const std::map<std::string, std::string> old_files{
        {"boot.img", Old_image}, {"boot.lst", "old listing\n"}, {"labels", "old 0x1\n"}};
    run_options o;
    o.binary = HEXLINK_IMAGE_BINARY;
    o.args = {"-o", "boot.img", "--listing", "boot.lst", "--labels", "labels"};
    o.stdin_bytes = r.listing;
    o.file_size_limit = 32768;
    o.prepare = [&](const std::string& dir) {
      for (const auto& [name, bytes] : old_files) write_file(dir + "/" + name, bytes);
    };
    o.inspect = [&](const std::string& dir) { EXPECT_EQ(files_in(dir), old_files); };
    EXPECT_EQ(run_hexlink(o), (outcome{"", r.err, 2}));
  }
}

// A pseudo-terminal: the master, and the name of its terminal end.
struct terminal {
  int master = -1;
  std::string name;

  terminal() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
      throw std::runtime_error("no pseudo-terminal");
    name = ptsname(master);
  }
  ~terminal() { close(master); }
};

struct terminal_run {
  int status;
  std::string err;
  std::map<std::string, std::string> files;
};

// Runs hexlink-image in a fresh directory holding boot.hex, a small boot
// sector, with standard input or output (or both) a terminal; the other is
// /dev/null.
terminal_run run_at_terminal(const std::vector<std::string>& args, bool input, bool output) {
  terminal t;
  scratch_dir dir;
  write_file(dir / "boot.hex", "eb fe\n" + Signature);
  const int tty = open(t.name.c_str(), O_RDWR | O_NOCTTY);
  if (tty < 0) throw std::runtime_error("cannot open " + t.name);
  const std::string err_path = dir.path() + ".err";
  const int err = open(err_path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  const pid_t pid = start_image(dir.path(), args, input ? tty : -1, output ? tty : -1, err);
  close(tty);
  terminal_run r;
  r.status = wait_for(pid);
  close(err);
  r.err = read_file(err_path);
  unlink(err_path.c_str());
  r.files = files_in(dir.path());
  r.files.erase("boot.hex");
  return r;
}

// Nothing named and standard input a terminal: nobody is about to type a
// listing, so the usage is shown instead of waiting. An image is no text for
// a terminal either; with -o the terminal is not used at all.
TEST(ImageEntry, ATerminalIsNeitherTheListingNorTheImage) {
  const terminal_run no_listing = run_at_terminal({"-o", "boot.img"}, true, false);
  EXPECT_EQ(no_listing.status, 2);
  EXPECT_TRUE(no_listing.err.starts_with("Usage: hexlink-image [OPTIONS] [LISTING...]\n"))
      << no_listing.err;
  EXPECT_TRUE(no_listing.files.empty());

  const terminal_run to_terminal = run_at_terminal({"boot.hex"}, false, true);
  EXPECT_EQ(to_terminal.status, 2);
  EXPECT_EQ(to_terminal.err,
            "hexlink-image: standard output is a terminal, and an image is not text; name the "
            "image with -o FILE\n");

  const terminal_run dash = run_at_terminal({"boot.hex", "-o", "-"}, false, true);
  EXPECT_EQ(dash.status, 2);
  EXPECT_EQ(dash.err, to_terminal.err);
  EXPECT_TRUE(dash.files.empty());

  // A map is text: a terminal takes it.
  const terminal_run map =
      run_at_terminal({"boot.hex", "-o", "boot.img", "--map", "-"}, false, true);
  EXPECT_EQ(map.status, 0) << map.err;
  EXPECT_EQ(map.files.count("-"), 0u);

  const terminal_run named = run_at_terminal({"boot.hex", "-o", "boot.img"}, true, true);
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.err, "");
  ASSERT_EQ(named.files.count("boot.img"), 1u);
  EXPECT_EQ(named.files.at("boot.img").size(), 512u);
}

// Standard output that is one of the inputs, as `hexlink-image boot.hex >>
// boot.hex` makes it: writing would change the input while it is read, so
// the run is refused and the file stays as it was.
TEST(ImageEntry, RefusesAStandardOutputThatIsAnInput) {
  struct same_file_run {
    const char* what;
    std::vector<std::string> args;
    const char* shared;  // the file that is standard output too
    bool shared_is_stdin;
    std::string err;
  };
  const same_file_run runs[] = {
      {"a listing named",
       {"boot.hex"},
       "boot.hex",
       false,
       "hexlink-image: standard output is the same file as the listing 'boot.hex'; name the "
       "image with -o instead\n"},
      {"the listing on standard input",
       {},
       "boot.hex",
       true,
       "hexlink-image: standard output is the same file as the listing on standard input; name "
       "the image with -o instead\n"},
      {"'-' among the listings",
       {"other.hex", "-"},
       "boot.hex",
       true,
       "hexlink-image: standard output is the same file as the listing on standard input; name "
       "the image with -o instead\n"},
      {"a listing named, the image named '-'",
       {"boot.hex", "-o", "-"},
       "boot.hex",
       false,
       "hexlink-image: standard output is the same file as the listing 'boot.hex'; name the "
       "image with -o instead\n"},
      {"a listing named, the map named '-'",
       {"boot.hex", "-o", "boot.img", "--map", "-"},
       "boot.hex",
       false,
       "hexlink-image: standard output is the same file as the listing 'boot.hex'; name the "
       "map with --map instead\n"},
      {"a labels file, the labels named '-'",
       {"-L", "bios.labels", "-o", "boot.img", "--labels", "-"},
       "bios.labels",
       false,
       "hexlink-image: standard output is the same file as the labels file 'bios.labels'; name "
       "the labels file with --labels instead\n"},
      {"a labels file",
       {"-L", "bios.labels", "boot.hex"},
       "bios.labels",
       false,
       "hexlink-image: standard output is the same file as the labels file 'bios.labels'; name "
       "the image with -o instead\n"},
  };
  const std::map<std::string, std::string> inputs{
      {"boot.hex", "eb fe\n" + Signature}, {"other.hex", "90\n"}, {"bios.labels", "bda 0x400\n"}};
  for (const same_file_run& r : runs) {
    SCOPED_TRACE(r.what);
    scratch_dir dir;
    for (const auto& [name, bytes] : inputs) write_file(dir / name, bytes);
    const int out = open((dir / r.shared).c_str(), O_WRONLY | O_APPEND);
    const int in = r.shared_is_stdin ? open((dir / r.shared).c_str(), O_RDONLY) : -1;
    const std::string err_path = dir.path() + ".err";
    const int err = open(err_path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    const pid_t pid = start_image(dir.path(), r.args, in, out, err);
    close(out);
    if (in >= 0) close(in);
    close(err);
    EXPECT_EQ(wait_for(pid), 2);
    EXPECT_EQ(read_file(err_path), r.err);
    unlink(err_path.c_str());
    EXPECT_EQ(files_in(dir.path()), inputs);
  }
}

// --pad-to takes a number of bytes in decimal, or in hex after 0x or 0X in
// either case, and refuses anything else, a number past 64 bits included.
TEST(ImageEntry, PadToTakesDecimalAndHexSizes) {
  const std::string listing = "eb fe\n" + Signature;
  const std::pair<const char*, size_t> sizes[] = {
      {"512", 512}, {"1024", 1024}, {"0x600", 0x600}, {"0X600", 0x600}, {"0xAbC", 0xabc}};
  for (const auto& [size, bytes] : sizes) {
    SCOPED_TRACE(size);
    run_options o;
    o.binary = HEXLINK_IMAGE_BINARY;
    o.args = {"--pad-to", size};
    o.stdin_bytes = listing;
    const outcome r = run_hexlink(o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.out.size(), bytes);
    EXPECT_EQ(r.out.substr(510), std::string("\x55\xaa") + std::string(bytes - 512, '\0'));
  }
  for (const char* size :
       {"0x", "-1", "+512", "512 ", "0x1g", "1e3", "18446744073709551616", "0x10000000000000000"}) {
    SCOPED_TRACE(size);
    run_options o;
    o.binary = HEXLINK_IMAGE_BINARY;
    o.args = {"--pad-to", size};
    o.stdin_bytes = listing;
    EXPECT_EQ(run_hexlink(o),
              (outcome{"",
                       "hexlink-image: the size '" + std::string(size) +
                           "' of --pad-to is not a number of bytes; write it like 1474560 or "
                           "0x168000\nTry 'hexlink-image --help' for more information.\n",
                       2}));
  }
}

// An image to standard output that cannot take it.
TEST(ImageEntry, AFullStandardOutputIsReported) {
  run_options o;
  o.binary = HEXLINK_IMAGE_BINARY;
  o.stdin_bytes = "eb fe\n" + Signature;
  o.out = sink::full;
  EXPECT_EQ(run_hexlink(o),
            (outcome{"",
                     "hexlink-image: cannot write the image to standard output: No space left "
                     "on device\n",
                     2}));
}

// A run of hexlink-image in a fresh directory that holds boot.hex (a small
// boot sector), an old boot.img and whatever `prepare` adds; `after` is what
// the directory holds once it has ended.
struct directory_run {
  outcome result;
  std::map<std::string, std::string> before;
  std::map<std::string, std::string> after;
};

directory_run run_in_directory(const std::vector<std::string>& args,
                               const std::function<void(const std::string&)>& prepare = {},
                               const std::string& stdin_bytes = "") {
  directory_run r;
  run_options o;
  o.binary = HEXLINK_IMAGE_BINARY;
  o.args = args;
  o.stdin_bytes = stdin_bytes;
  o.prepare = [&](const std::string& dir) {
    write_file(dir + "/boot.hex", "eb fe\n" + Signature);
    write_file(dir + "/boot.img", Old_image);
    if (prepare) prepare(dir);
    r.before = entries_in(dir);
  };
  o.inspect = [&](const std::string& dir) { r.after = entries_in(dir); };
  r.result = run_hexlink(o);
  return r;
}

const std::string Try_help = "Try 'hexlink-image --help' for more information.\n";

// A name, an option or a value the user gave reaches standard error with
// every byte a terminal would act on (an escape, a bell, a byte that is not
// UTF-8) shown as \xHH, as the diagnostics show the listing's words; a
// printable UTF-8 letter stays as it is. Nothing is written on the way.
TEST(ImageEntry, TheMessagesEscapeWhatTheUserGave) {
  struct escaped_run {
    std::vector<std::string> args;
    std::string err;
  };
  const escaped_run runs[] = {
      {{"d\33[2J", "-o", "boot.img"},
       "hexlink-image: cannot read the listing 'd\\x1b[2J': No such file or directory\n"},
      {{"caf\xc3\xa9.hex", "-o", "boot.img"},
       "hexlink-image: cannot read the listing 'caf\xc3\xa9.hex': No such file or directory\n"},
      {{"boot.hex", "-L",
        "\x9b"
        "2J.labels",
        "-o", "boot.img"},
       "hexlink-image: cannot read labels file '\\x9b2J.labels': No such file or directory\n"},
      {{"--\33]0;x\a", "boot.hex"},
       "hexlink-image: unknown option '--\\x1b]0;x\\x07'\n" + Try_help},
      {{"-W\33[2J", "boot.hex"}, "hexlink-image: unknown warning option '-W\\x1b[2J'\n" + Try_help},
      {{"--color=\33c", "boot.hex"},
       "hexlink-image: the value '\\x1bc' of --color is none of auto, always and never\n" +
           Try_help},
      {{"--max-errors=\33c", "boot.hex"},
       "hexlink-image: the value '\\x1bc' of --max-errors is not a count of errors; write it like "
       "20, or 0 for no limit\n" +
           Try_help},
      {{"--pad-to", "1\33[2J", "boot.hex"},
       "hexlink-image: the size '1\\x1b[2J' of --pad-to is not a number of bytes; write it like "
       "1474560 or 0x168000\n" +
           Try_help},
      {{"boot.hex", "-o", "no/\33[2J"},
       "hexlink-image: cannot write the image 'no/\\x1b[2J': No such file or directory\n"},
      {{"boot.hex", "-o", "\33[2J", "--map", "./\33[2J"},
       "hexlink-image: the image '\\x1b[2J' and the map './\\x1b[2J' are one file; name another "
       "file for one of them\n"},
  };
  for (const escaped_run& r : runs) {
    SCOPED_TRACE(escaped(r.args[0] + " " + r.args[1]));
    const directory_run run = run_in_directory(r.args);
    EXPECT_EQ(run.result, (outcome{"", r.err, 2}));
    EXPECT_EQ(run.after, run.before);
  }
  // A listing named so is where its diagnostics say.
  const directory_run listing = run_in_directory({"-o", "boot.img", "\33[2J.hex"}, [](auto& dir) {
    write_file(dir + "/\33[2J.hex", "e8 nowhere/disp16\n");
  });
  EXPECT_EQ(listing.result.status, 1);
  EXPECT_TRUE(listing.result.err.starts_with("\\x1b[2J.hex:1:4: error: ")) << listing.result.err;
  EXPECT_EQ(listing.result.err.find('\33'), std::string::npos) << escaped(listing.result.err);
  const directory_run output = run_in_directory({"\33[2J.hex", "-o", "\33[2J.hex"}, [](auto& dir) {
    write_file(dir + "/\33[2J.hex", "90\n");
  });
  EXPECT_EQ(output.result, (outcome{"",
                                    "hexlink-image: the output '\\x1b[2J.hex' is the listing "
                                    "'\\x1b[2J.hex'; name another file for the output\n",
                                    2}));
}

// --pad-to refuses a size that the image's 32-bit addresses cannot hold: the
// image starts at 0x7c00, so its last byte lies below 2^32 only in the first
// 0xffff8400 bytes. The size is refused as it is read, before any file is
// made; the largest size that fits passes (the listing's error then ends the
// run, before a byte is written). The file-size limit keeps a run that would
// pad from filling the disk.
TEST(ImageEntry, PadToRefusesASizePastTheAddresses) {
  for (const char* size : {"0xffffffffffffffff", "0xffff8401", "4294935553", "0x100000000"}) {
    SCOPED_TRACE(size);
    run_options o;
    o.binary = HEXLINK_IMAGE_BINARY;
    o.args = {"--pad-to", size, "-o", "boot.img", "--map", "boot.map", "listing.hex"};
    o.file_size_limit = 1 << 20;
    o.inspect = [](const std::string& dir) { EXPECT_TRUE(files_in(dir).empty()); };
    EXPECT_EQ(run_hexlink(o),
              (outcome{"",
                       "hexlink-image: the size '" + std::string(size) +
                           "' of --pad-to is more than the 4294935552 bytes that 32-bit addresses "
                           "hold from 0x7c00; write at most 0xffff8400\n" +
                           Try_help,
                       2}));
  }
  for (const char* size : {"0xffff8400", "4294935552"}) {
    SCOPED_TRACE(size);
    run_options o;
    o.binary = HEXLINK_IMAGE_BINARY;
    o.args = {"--pad-to", size, "-o", "boot.img"};
    o.stdin_bytes = "e8 nowhere/disp16\n";
    o.file_size_limit = 1 << 20;
    const outcome r = run_hexlink(o);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(r.err.starts_with("<stdin>:1:4: error: ")) << r.err;
  }
}

// An empty name, most likely an unset variable in a script, names no file:
// refused as the command line is read, before any file is read or made, so
// the old image stays (and no listing is read from standard input).
TEST(ImageEntry, RefusesEveryEmptyName) {
  struct empty_run {
    std::vector<std::string> args;
    std::string err;
  };
  const empty_run runs[] = {
      {{"boot.hex", "-o", ""}, "hexlink-image: option '-o' needs a value\n" + Try_help},
      {{"boot.hex", "-o", "boot.img", "-L", ""},
       "hexlink-image: option '-L' needs a value\n" + Try_help},
      {{"boot.hex", "-o", "boot.img", "--labels", ""},
       "hexlink-image: option '--labels' needs a value\n" + Try_help},
      {{"boot.hex", "-o", "boot.img", "--map", ""},
       "hexlink-image: option '--map' needs a value\n" + Try_help},
      {{"boot.hex", "-o", "boot.img", "--listing", ""},
       "hexlink-image: option '--listing' needs a value\n" + Try_help},
      {{"boot.hex", "", "-o", "boot.img"},
       "hexlink-image: an empty argument names no listing; name a file, or '-' for standard "
       "input\n" +
           Try_help},
      {{"-o", "boot.img", "--", ""},
       "hexlink-image: an empty argument names no listing; name a file, or '-' for standard "
       "input\n" +
           Try_help},
  };
  for (const empty_run& r : runs) {
    SCOPED_TRACE(::testing::PrintToString(r.args));
    const directory_run run = run_in_directory(r.args, {}, "not a listing");
    EXPECT_EQ(run.result, (outcome{"", r.err, 2}));
    EXPECT_EQ(run.after, run.before);
  }
}

// Two outputs that are one file would leave it holding only the one
// committed last: refused before anything is read or made, whether the two
// names are one path, one file there already (a hard link, a symbolic link
// to it), or one place for a file not there yet once the directory and the
// links are resolved. A target that is written in place, as /dev/null, may
// take two outputs.
TEST(ImageEntry, RefusesTwoOutputsThatAreOneFile) {
  struct one_file_run {
    const char* what;
    std::vector<std::string> args;
    std::string err;
  };
  const auto one_file = [](const std::string& a, const std::string& b) {
    return "hexlink-image: the " + a + " and the " + b +
           " are one file; name another file for one of them\n";
  };
  const one_file_run runs[] = {
      {"one path",
       {"boot.hex", "-o", "same", "--map", "same"},
       one_file("image 'same'", "map 'same'")},
      {"one existing file",
       {"boot.hex", "-o", "boot.img", "--listing", "boot.img"},
       one_file("image 'boot.img'", "listing 'boot.img'")},
      {"the directory spelt two ways",
       {"boot.hex", "-o", "x", "--map", "./x"},
       one_file("image 'x'", "map './x'")},
      {"through a folder and back",
       {"boot.hex", "--labels", "sub/../x", "--listing", "x", "-o", "boot.img"},
       one_file("labels file 'sub/../x'", "listing 'x'")},
      {"a hard link",
       {"boot.hex", "-o", "boot.img", "--map", "hard.img"},
       one_file("image 'boot.img'", "map 'hard.img'")},
      {"a link to an existing file",
       {"boot.hex", "-o", "boot.img", "--map", "to-image"},
       one_file("image 'boot.img'", "map 'to-image'")},
      {"a link to a file not there yet",
       {"boot.hex", "-o", "boot.img", "--map", "dangling", "--labels", "sub/new"},
       one_file("labels file 'sub/new'", "map 'dangling'")},
  };
  const auto prepare = [](const std::string& dir) {
    mkdir((dir + "/sub").c_str(), 0777);
    link((dir + "/boot.img").c_str(), (dir + "/hard.img").c_str());
    symlink("boot.img", (dir + "/to-image").c_str());
    symlink("sub/new", (dir + "/dangling").c_str());
  };
  for (const one_file_run& r : runs) {
    SCOPED_TRACE(r.what);
    const directory_run run = run_in_directory(r.args, prepare);
    EXPECT_EQ(run.result, (outcome{"", r.err, 2}));
    EXPECT_EQ(run.after, run.before);
  }
  const directory_run in_place = run_in_directory(
      {"boot.hex", "-o", "/dev/null", "--map", "/dev/null", "--labels", "/dev/null"});
  EXPECT_EQ(in_place.result, (outcome{"", "", 0}));
  EXPECT_EQ(in_place.after, in_place.before);
  // Outputs in one folder by other names are other files.
  const directory_run apart =
      run_in_directory({"boot.hex", "-o", "boot.img", "--map", "./boot.map"});
  EXPECT_EQ(apart.result, (outcome{"", "", 0}));
  EXPECT_EQ(apart.after.size(), apart.before.size() + 1);
}

// '-' names standard output, for the image as for the other outputs
// (./- names a file of that name); standard output takes one of them.
TEST(ImageEntry, ADashNamesStandardOutput) {
  const directory_run image = run_in_directory({"boot.hex", "-o", "-"});
  EXPECT_EQ(image.result.status, 0) << image.result.err;
  EXPECT_EQ(image.result.out.size(), 512u);
  EXPECT_EQ(image.result.out.substr(0, 2), "\xeb\xfe");
  EXPECT_EQ(image.after, image.before);

  const directory_run labels =
      run_in_directory({"-o", "boot.img", "--labels", "-", "-"}, {}, "start:\neb fe\n" + Signature);
  EXPECT_EQ(labels.result, (outcome{"start 0x00007c00\n", "", 0}));
  EXPECT_EQ(labels.after.at("boot.img").size(), 512u);
  EXPECT_EQ(labels.after.count("-"), 0u);

  const directory_run map = run_in_directory({"boot.hex", "--map", "-", "-o", "boot.img"});
  EXPECT_EQ(map.result.status, 0) << map.result.err;
  EXPECT_TRUE(map.result.out.starts_with("Segments\n")) << map.result.out;
  EXPECT_EQ(map.after.count("-"), 0u);

  const directory_run file = run_in_directory({"boot.hex", "-o", "./-"});
  EXPECT_EQ(file.result, (outcome{"", "", 0}));
  EXPECT_EQ(file.after.at("-").size(), 512u);

  struct two_run {
    std::vector<std::string> args;
    std::string err;
  };
  const two_run twos[] = {
      {{"boot.hex", "--map", "-"},
       "hexlink-image: the image and the map are both standard output; name a file for one of "
       "them\n"},
      {{"boot.hex", "-o", "-", "--labels", "-"},
       "hexlink-image: the image and the labels file are both standard output; name a file for "
       "one of them\n"},
      {{"boot.hex", "-o", "boot.img", "--listing", "-", "--map", "-"},
       "hexlink-image: the map and the listing are both standard output; name a file for one of "
       "them\n"},
  };
  for (const two_run& r : twos) {
    SCOPED_TRACE(::testing::PrintToString(r.args));
    const directory_run run = run_in_directory(r.args);
    EXPECT_EQ(run.result, (outcome{"", r.err, 2}));
    EXPECT_EQ(run.after, run.before);
  }
}

// Every error shown of a listing with the most labels hexlink holds and
// many names defined nowhere, each a label with two letters swapped, gets
// its suggestion: the letters of most labels are far from those of a name,
// so few distances are computed and the bound on them is not reached (it
// was by the 24th of the 50 errors shown, when every label of a length
// near enough was compared in full).
TEST(ImageEntry, EveryShownNameDefinedNowhereGetsItsSuggestion) {
  std::string listing = "#=data\n";
  for (int i = 0; i < 32768; ++i) listing += "label_" + std::to_string(i) + ":\n";
  for (int i = 0; i < 60; ++i) listing += "b8 lable_" + std::to_string(i * 523 + 100) + "/imm32\n";
  run_options o;
  o.binary = HEXLINK_IMAGE_BINARY;
  o.stdin_bytes = listing;
  const outcome r = run_hexlink(o);
  EXPECT_EQ(r.status, 1);
  const std::string error = "error: undefined label 'lable_";
  size_t errors = 0, suggested = 0;
  for (size_t at = r.err.find(error); at != std::string::npos; at = r.err.find(error, at + 1)) {
    ++errors;
    const size_t number = at + error.size();
    const std::string line = r.err.substr(number, r.err.find('\n', at) - number);
    const std::string meant = "label_" + line.substr(0, line.find('\''));
    suggested += line.find("; did you mean '" + meant + "'") != std::string::npos;
  }
  EXPECT_EQ(errors, 50u);
  EXPECT_EQ(suggested, 50u) << r.err.substr(0, 2000);
}

}  // namespace
}  // namespace hexlink::testing
