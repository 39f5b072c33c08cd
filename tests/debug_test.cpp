// Debugging an image: hexlink-image's ELF file read back by binutils
// (readelf's headers, symbols and decoded line rows, objcopy's image) and
// by gdb offline, the symbols typed by the image's code, the gdb script's
// names for the labels, the options' refusals, and a live run: tests/debug/protected.hex booted in
// qemu-system-i386 halted with its gdb server on a loopback port, and gdb
// driven by the script through a break in real mode and one after the
// switch to protected mode. Every child runs under a time limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/child.h"
#include "toolchain/elf_file.h"
#include "toolchain/gdb_script.h"
#include "toolchain/layout.h"

namespace hexlink::testing {
namespace {

// How long a tool may run before the test ends it; each takes well under a
// second here.
constexpr int Tool_limit = 60;

std::string fixture(const std::string& name) {
  return read_file(std::string(HEXLINK_SOURCE_DIR) + "/tests/debug/" + name);
}

// A tool found on PATH, or a skip of the test that names its package.
#define TOOL_OR_SKIP(var, name, package)                                  \
  const std::optional<std::string> var = find_on_path(name);              \
  if (!var)                                                               \
  GTEST_SKIP() << name << " is not installed (Debian package " << package \
               << "), so this is not checked"

// Two listings in two directories and a labels file of a label outside the
// image, padded past the listings' end: sub/protected.hex, then tail.hex.
constexpr char Tail[] =
    "# after the boot sector\n"
    "more:\n"
    "90                              # nop\n"
    "== far 7f00\n"
    "far:\n"
    "eb far/disp8\n";
const std::vector<std::string> Debug_args = {"sub/protected.hex",
                                             "tail.hex",
                                             "-L",
                                             "outside.labels",
                                             "-o",
                                             "boot.img",
                                             "--elf",
                                             "boot.elf",
                                             "--gdb-script",
                                             "boot.gdb",
                                             "--labels",
                                             "boot.labels",
                                             "--pad-to",
                                             "4096"};

struct made_files {
  scratch_dir dir;
  bounded_outcome run;
};

// The debugging outputs of the two listings, made in a fresh directory.
void make_debug_files(made_files& m) {
  std::filesystem::create_directory(m.dir / "sub");
  write_file(m.dir / "sub/protected.hex", fixture("protected.hex"));
  write_file(m.dir / "tail.hex", Tail);
  write_file(m.dir / "outside.labels", "video 0xb8000\n");
  std::vector<std::string> args = {HEXLINK_IMAGE_BINARY};
  args.insert(args.end(), Debug_args.begin(), Debug_args.end());
  m.run = run_bounded(args, m.dir.path(), Tool_limit);
  ASSERT_EQ(m.run.status, 0) << m.run.output;
}

// The rows the line information must hold: every line with bytes (or a
// header's fill after it), by its input's path and line, at its address,
// as the layout places them.
struct row {
  std::string file;  // as given on the command line
  uint32_t line;
  uint32_t address;
  bool operator<(const row& o) const {
    return std::tie(address, file, line) < std::tie(o.address, o.file, o.line);
  }
  bool operator==(const row&) const = default;
};
std::vector<row> expected_rows() {
  std::vector<input_file> listings = {{"sub/protected.hex", fixture("protected.hex"), 0},
                                      {"tail.hex", Tail, 0}};
  layout_request request;
  request.image = true;
  request.lines = true;
  const layout_result r = lay_out({}, listings, request);
  EXPECT_FALSE(r.failed);
  std::vector<row> rows;
  for (const line_record& l : r.lines)
    if (l.bytes_end > l.bytes_begin || l.fill > 0)
      rows.push_back({r.names[l.file], l.line, l.address});
  return rows;
}

// Text with every run of spaces one space, as readelf's columns read.
std::string squeezed(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != ' ' || out.empty() || out.back() != ' ') out += c;
  return out;
}

// The words of a line.
std::vector<std::string> words_of(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::string basename_of(const std::string& path) {
  return path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
}

std::string hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%x", v);
  return b;
}

// The labels file's addresses, by name.
std::map<std::string, uint32_t> addresses_in(const std::string& labels) {
  std::map<std::string, uint32_t> out;
  std::istringstream in(labels);
  std::string name, address;
  while (in >> name >> address) out[name] = static_cast<uint32_t>(std::stoul(address, nullptr, 16));
  return out;
}

struct symbol {
  uint32_t value;
  uint32_t size;
  std::string type;
  std::string section;
};
// readelf -sW's symbols, by name.
std::map<std::string, symbol> symbols_of(const std::string& readelf, const std::string& dir,
                                         const std::string& elf) {
  const bounded_outcome r = run_bounded({readelf, "-sW", elf}, dir, Tool_limit);
  EXPECT_EQ(r.status, 0) << r.output;
  std::map<std::string, symbol> out;
  std::istringstream in(r.output);
  for (std::string l; std::getline(in, l);) {
    // Num: Value Size Type Bind Vis Ndx Name
    const std::vector<std::string> w = words_of(l);
    if (w.size() != 8 || !w[0].ends_with(':') || w[4] != "GLOBAL") continue;
    out[w[7]] = {static_cast<uint32_t>(std::stoul(w[1], nullptr, 16)),
                 static_cast<uint32_t>(std::stoul(w[2])), w[3], w[6]};
  }
  return out;
}

TEST(DebugElf, HeadersSymbolsAndTheImageReadBack) {
  TOOL_OR_SKIP(readelf, "readelf", "binutils");
  TOOL_OR_SKIP(objcopy, "objcopy", "binutils");
  made_files m;
  make_debug_files(m);
  const std::string dir = m.dir.path();

  const bounded_outcome headers = run_bounded({*readelf, "-hlW", "boot.elf"}, dir, Tool_limit);
  ASSERT_EQ(headers.status, 0) << headers.output;
  const std::string fields = squeezed(headers.output);
  for (const char* field :
       {"Class: ELF32", "Data: 2's complement, little endian", "Type: EXEC (Executable file)",
        "Machine: Intel 80386", "Entry point address: 0x7c00",
        // One segment: the whole image, padding included, at its address.
        " LOAD 0x000054 0x00007c00 0x00007c00 0x01000 0x01000 RWE 0x4\n"})
    EXPECT_NE(fields.find(field), std::string::npos) << field << " not in:\n" << fields;

  // objcopy gives the image back byte for byte, fills and padding included.
  const bounded_outcome copy =
      run_bounded({*objcopy, "-O", "binary", "boot.elf", "back.img"}, dir, Tool_limit);
  ASSERT_EQ(copy.status, 0) << copy.output;
  const std::string image = read_file(m.dir / "boot.img");
  EXPECT_EQ(image.size(), 4096u);
  EXPECT_TRUE(read_file(m.dir / "back.img") == image);

  // A symbol for every label, at its address; its size runs to the next
  // label, the last one's to the end of the listings' bytes; the label of
  // the labels file, outside the image, is absolute.
  const std::map<std::string, uint32_t> labels = addresses_in(read_file(m.dir / "boot.labels"));
  const std::map<std::string, symbol> symbols = symbols_of(*readelf, dir, "boot.elf");
  ASSERT_EQ(symbols.size(), labels.size());
  const std::map<std::string, uint32_t> sizes = {
      {"start", 0x17},        {"protected-mode", 10}, {"halt", 3}, {"gdt", 24},
      {"gdt-pointer", 0x1c4}, {"more", 0x100},        {"far", 2},  {"video", 0}};
  for (const auto& [name, address] : labels) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(symbols.count(name));
    const symbol& s = symbols.at(name);
    EXPECT_EQ(s.value, address);
    EXPECT_EQ(s.size, sizes.at(name));
    EXPECT_EQ(s.section, name == "video" ? "ABS" : "1");
  }
  // Typed by the decoding of the image's code: the labels where the flow
  // runs (into 32-bit code too) are functions, the GDT and the bytes no flow
  // reaches are data, and the label outside the image has no type.
  const std::map<std::string, std::string> types = {
      {"start", "FUNC"}, {"protected-mode", "FUNC"}, {"halt", "FUNC"},
      {"gdt", "OBJECT"}, {"gdt-pointer", "OBJECT"},  {"more", "OBJECT"},
      {"far", "OBJECT"}, {"video", "NOTYPE"}};
  for (const auto& [name, type] : types) EXPECT_EQ(symbols.at(name).type, type) << name;
}

TEST(DebugElf, ALineRowForEveryLineWithBytes) {
  TOOL_OR_SKIP(readelf, "readelf", "binutils");
  made_files m;
  make_debug_files(m);
  const bounded_outcome r =
      run_bounded({*readelf, "--debug-dump=decodedline", "boot.elf"}, m.dir.path(), Tool_limit);
  ASSERT_EQ(r.status, 0) << r.output;
  std::vector<row> rows;
  std::vector<uint32_t> ends;
  std::istringstream in(r.output);
  for (std::string l; std::getline(in, l);) {
    // File Line Address [View] [Stmt]
    const std::vector<std::string> w = words_of(l);
    if (w.size() < 3 || !w[2].starts_with("0x") || w[0] == "File") continue;
    const uint32_t address = static_cast<uint32_t>(std::stoul(w[2], nullptr, 16));
    if (w[1] == "-")
      ends.push_back(address);
    else
      rows.push_back({w[0], static_cast<uint32_t>(std::stoul(w[1])), address});
  }
  std::vector<row> expected;
  for (const row& e : expected_rows()) expected.push_back({basename_of(e.file), e.line, e.address});
  EXPECT_EQ(rows, expected);
  // One sequence, to the end of the listings' bytes (not the padding).
  EXPECT_EQ(ends, std::vector<uint32_t>{0x7f02});
}

TEST(DebugGdb, InfoLineOfEveryRowAndABreakAtEveryLabel) {
  TOOL_OR_SKIP(gdb, "gdb", "gdb");
  made_files m;
  make_debug_files(m);
  const std::string dir = m.dir.path();
  const std::vector<row> rows = expected_rows();
  std::vector<std::string> args = {*gdb, "-nx", "-batch", "-ex", "file " + dir + "/boot.elf"};
  for (const row& r : rows) {
    args.push_back("-ex");
    args.push_back("info line *" + hex(r.address));
  }
  // The breaks as the script writes them in its list of labels.
  const std::string script = read_file(m.dir / "boot.gdb");
  EXPECT_NE(script.find("\nfile \"" + dir + "/boot.elf\"\n"), std::string::npos) << script;
  std::vector<std::pair<std::string, uint32_t>> breaks;
  std::istringstream lines(script);
  for (std::string l; std::getline(lines, l);) {
    // #   break LOCATION  # ADDRESS
    const std::vector<std::string> w = words_of(l);
    if (w.size() != 5 || w[0] != "#" || w[1] != "break") continue;
    breaks.emplace_back(w[2], static_cast<uint32_t>(std::stoul(w[4], nullptr, 16)));
    args.push_back("-ex");
    args.push_back("break " + w[2]);
  }
  EXPECT_EQ(breaks.size(), 8u);
  args.push_back("-ex");
  args.push_back("list 'protected-mode'");
  const bounded_outcome r = run_bounded(args, dir, Tool_limit);
  ASSERT_FALSE(r.timed_out);
  ASSERT_EQ(r.status, 0) << r.output;

  // Each row's address is its line, in its listing named with its
  // directory as it was given (gdb reads it against the unit's directory,
  // the run's working directory, and so finds it to list).
  std::map<uint32_t, row> at;
  for (const row& w : rows) {
    at.emplace(w.address, w);
    const std::string said = "Line " + std::to_string(w.line) + " of \"" + w.file +
                             "\" starts at address " + hex(w.address);
    EXPECT_NE(r.output.find(said), std::string::npos) << said << " not in:\n" << r.output;
  }
  // A label's breakpoint is at its address, on the line of its bytes.
  int number = 0;
  for (const auto& [location, address] : breaks) {
    SCOPED_TRACE(location);
    std::string said = "Breakpoint " + std::to_string(++number) + " at " + hex(address);
    if (at.count(address))
      said +=
          ": file " + at.at(address).file + ", line " + std::to_string(at.at(address).line) + ".";
    EXPECT_NE(r.output.find(said), std::string::npos) << said << " not in:\n" << r.output;
  }
  EXPECT_NE(script.find("#   break 'protected-mode'  # 0x00007c17"), std::string::npos);
  EXPECT_NE(r.output.find("\n20\t66 b8 10 00 "), std::string::npos) << r.output;
}

// The symbols' types by the image's code, on hand-made instructions: the
// ELF file read back by readelf.
TEST(DebugElf, SymbolsTypedByTheCodeThatCoversThem) {
  TOOL_OR_SKIP(readelf, "readelf", "binutils");
  const std::vector<input_file> listings = {
      {"t.hex", "code:\n90\ninside:\n31 c0\ndata:\n68 69\nnext:\neb fe\n", 0}};
  layout_request request;
  request.image = true;
  request.lines = true;
  layout_result layout = lay_out({}, listings, request);
  ASSERT_FALSE(layout.failed);
  struct typed {
    const char* what;
    std::vector<instruction_span> instructions;
    std::map<std::string, std::string> types;
  };
  const typed cases[] = {
      {"no instructions recorded: nothing is known",
       {},
       {{"code", "NOTYPE"}, {"inside", "NOTYPE"}, {"data", "NOTYPE"}, {"next", "NOTYPE"}}},
      {"an instruction starts at each code label; data is what none covers",
       {{0x7c00, 1, 16}, {0x7c01, 2, 16}, {0x7c05, 2, 16}},
       {{"code", "FUNC"}, {"inside", "FUNC"}, {"data", "OBJECT"}, {"next", "FUNC"}}},
      {"a label within an instruction is neither",
       {{0x7c00, 3, 32}, {0x7c05, 2, 32}},
       {{"code", "FUNC"}, {"inside", "NOTYPE"}, {"data", "OBJECT"}, {"next", "FUNC"}}},
  };
  for (const typed& c : cases) {
    SCOPED_TRACE(c.what);
    layout.instructions = c.instructions;
    scratch_dir dir;
    std::string bytes;
    const elf_file elf(layout, dir.path(), "test");
    ASSERT_EQ(elf.write(layout.image,
                        [&](std::string_view b) {
                          bytes += b;
                          return 0;
                        }),
              0);
    EXPECT_EQ(bytes.size(), elf.size());
    write_file(dir / "t.elf", bytes);
    std::map<std::string, std::string> types;
    for (const auto& [name, s] : symbols_of(*readelf, dir.path(), "t.elf")) types[name] = s.type;
    EXPECT_EQ(types, c.types);
  }
}

TEST(DebugGdb, LabelsAsBreakTakesThem) {
  const std::tuple<const char*, uint32_t, const char*> cases[] = {
      {"main", 0x7c05, "main"},
      {"_start2", 0x7c00, "_start2"},
      {"serial-init", 0x7c3d, "'serial-init'"},  // an expression: serial - init
      {"a.b", 0x7c00, "'a.b'"},
      {"7c00", 0x7c00, "'7c00'"},  // a number
      {"$x", 0x7c00, "'$x'"},      // a convenience variable
      {"it's", 0x7c10, "*0x00007c10"},
  };
  for (const auto& [name, address, location] : cases)
    EXPECT_EQ(gdb_location(name, address), location) << name;
}

// A run of hexlink-image on boot.hex in a fresh directory holding
// boot-far.hex and bios.labels too: its status, a part of what it says, and
// whether it writes boot.img.
struct checked_run {
  const char* what;
  std::vector<std::string> args;
  int status;
  std::string err;
  bool writes;
};

TEST(DebugOptions, TheScriptsElfFileAnOutputThatNamesAnInputAndTheElfFilesRoom) {
  const std::string listing = "f4\neb fe\n== signature 7dfe\n55 aa\n";
  // An image as large as 32-bit addresses allow, held as a length of fill,
  // with more symbols than fit the 31 KiB that an ELF32 file has left.
  std::string far_listing;
  for (int i = 0; i < 3000; ++i) {
    far_listing += 'l';
    far_listing += std::to_string(i);
    far_listing += ":\n90\n";
  }
  far_listing += "== far ffffff00\nf4\n";
  const checked_run runs[] = {
      {"an ELF file and its script",
       {"--elf", "boot.elf", "--gdb-script", "boot.gdb"},
       0,
       "",
       true},
      {"a script without an ELF file",
       {"--gdb-script", "boot.gdb"},
       2,
       "option '--gdb-script' needs '--elf FILE'",
       false},
      {"a script of an ELF file on standard output",
       {"--elf", "-", "--gdb-script", "boot.gdb"},
       2,
       "option '--gdb-script' needs '--elf FILE'",
       false},
      {"an ELF file over the listing",
       {"--elf", "boot.hex"},
       2,
       "hexlink-image: the output 'boot.hex' is the listing 'boot.hex'; name another file",
       false},
      {"a script over a labels file",
       {"-L", "bios.labels", "--elf", "boot.elf", "--gdb-script", "bios.labels"},
       2,
       "hexlink-image: the output 'bios.labels' is the labels file 'bios.labels'; name another",
       false},
      {"an ELF file past 4 GiB",
       {"--elf", "boot.elf", "boot-far.hex"},
       1,
       "hexlink-image: error: the ELF file of --elf would be 4295015861 bytes, more than the "
       "4294967295 bytes",
       false},
  };
  for (const checked_run& c : runs) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    write_file(dir / "boot.hex", listing);
    write_file(dir / "boot-far.hex", far_listing);
    write_file(dir / "bios.labels", "video 0xb8000\n");
    std::vector<std::string> args = {HEXLINK_IMAGE_BINARY, "-o", "boot.img"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    if (std::find(c.args.begin(), c.args.end(), "boot-far.hex") == c.args.end())
      args.push_back("boot.hex");
    const bounded_outcome r = run_bounded(args, dir.path(), Tool_limit);
    EXPECT_EQ(r.status, c.status) << r.output;
    if (c.err.empty())
      EXPECT_EQ(r.output, "");
    else
      EXPECT_NE(r.output.find(c.err), std::string::npos) << r.output;
    std::set<std::string> files;
    for (const auto& [name, bytes] : entries_in(dir.path())) files.insert(name);
    std::set<std::string> expected{"boot.hex", "boot-far.hex", "bios.labels"};
    if (c.writes) expected.insert({"boot.img", "boot.elf", "boot.gdb"});
    EXPECT_EQ(files, expected);
  }
}

// A port on the loopback that nothing listens on now.
int free_port() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  int port = -1;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
    port = ntohs(a.sin_port);
  close(s);
  return port;
}

// qemu-system-i386 halted at its first instruction with its gdb server on
// `port`, ended with SIGKILL when the test is done with it.
class halted_qemu {
 public:
  halted_qemu(const std::string& qemu, const std::string& image, int port, const std::string& log) {
    std::vector<std::string> args = {qemu,
                                     "-S",
                                     "-gdb",
                                     "tcp:127.0.0.1:" + std::to_string(port),
                                     "-nographic",
                                     "-drive",
                                     "format=raw,file=" + image,
                                     "-device",
                                     "isa-debug-exit,iobase=0xf4,iosize=0x04",
                                     "-no-reboot"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      const int in = open("/dev/null", O_RDONLY);
      const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (in < 0 || out < 0) _exit(120);
      dup2(in, 0);
      dup2(out, 1);
      dup2(out, 2);
      execv(argv[0], argv.data());
      _exit(122);
    }
  }
  ~halted_qemu() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  halted_qemu(const halted_qemu&) = delete;
  halted_qemu& operator=(const halted_qemu&) = delete;

 private:
  pid_t pid_ = -1;
};

TEST(DebugQemu, TheScriptBreaksAtLabelsAndDecodesEachModeAsItRuns) {
  TOOL_OR_SKIP(qemu, "qemu-system-i386", "qemu-system-x86");
  TOOL_OR_SKIP(gdb, "gdb", "gdb");
  made_files m;
  make_debug_files(m);
  const std::string dir = m.dir.path();
  // The script attaches to qemu -s's port, 1234; this qemu listens on a
  // free one.
  const int port = free_port();
  ASSERT_GT(port, 0);
  std::string script = read_file(m.dir / "boot.gdb");
  const std::string attach = "target remote localhost:1234\n";
  ASSERT_NE(script.find(attach), std::string::npos) << script;
  script.replace(script.find(attach), attach.size(),
                 "target remote 127.0.0.1:" + std::to_string(port) + "\n");
  write_file(m.dir / "test.gdb", script);

  const halted_qemu q(*qemu, dir + "/boot.img", port, dir + "/qemu.log");
  // gdb retries the connection while qemu starts.
  const bounded_outcome r = run_bounded({*gdb,
                                         "-nx",
                                         "-batch",
                                         "-x",
                                         "test.gdb",
                                         "-ex",
                                         "break start",
                                         "-ex",
                                         "continue",
                                         "-ex",
                                         "x/i $pc",
                                         "-ex",
                                         "info line *$pc",
                                         "-ex",
                                         "next",
                                         "-ex",
                                         "info line *$pc",
                                         "-ex",
                                         "break 'protected-mode'",
                                         "-ex",
                                         "continue",
                                         "-ex",
                                         "x/i $pc",
                                         "-ex",
                                         "info line *$pc",
                                         "-ex",
                                         "kill"},
                                        dir, Tool_limit);
  ASSERT_FALSE(r.timed_out) << r.output;
  const std::string listing = "sub/protected.hex";
  for (const std::string& said : {
           // Real mode: a break at the first label, its line, and the code
           // decoded as 16-bit ("xor eax, eax" in 32-bit).
           "Breakpoint 1, start () at " + listing + ":9\n",
           std::string("=> 0x7c00 <start>:\txor    %ax,%ax\n"),
           "Line 9 of \"" + listing + "\" starts at address 0x7c00 <start>",
           // next: the following line of the listing.
           "Line 10 of \"" + listing + "\" starts at address 0x7c02 <start+2>",
           // After the switch: 32-bit ("mov eax, 0xd88e0010" in 16-bit).
           "Breakpoint 2, protected-mode () at " + listing + ":20\n",
           std::string("=> 0x7c17 <protected-mode>:\tmov    $0x10,%ax\n"),
           "Line 20 of \"" + listing + "\" starts at address 0x7c17 <protected-mode>",
       })
    EXPECT_NE(r.output.find(said), std::string::npos) << said << " not in:\n" << r.output;
}

}  // namespace
}  // namespace hexlink::testing
