// The fuzz target of hexlink-image: one run of the program per input, checked
// against the two passes it stands for. hexlink-labels, then hexlink, then
// packing hexlink's byte words must give hexlink-image's image; its labels
// file must be hexlink-labels' own; what hexlink-labels refuses it refuses
// with the same diagnostics; and a run that fails leaves every file it names
// as it was.
//
// An input that begins with the byte 0x01 is a recipe: the four bytes after
// it choose the shape of the run (below), the rest makes a listing, a labels
// file and planted faults (labels_generator.h). Any other input is a labels
// file, a NUL byte, then the listing, as for the labels target, and its shape
// comes from a hash of its bytes.
//
// The shape: the listing cut at line boundaries into one to three files, the
// last newline of some of them dropped (neither for a listing above a
// mebibyte, whose size is the point); a single listing sometimes given on
// standard input instead; the labels file sometimes cut in two; two-character
// words that are not bytes planted on some lines ('od'), or bytes in capitals
// ('AB', a byte all the same); --map, --listing, --elf, --pad-sectors or
// --pad-to at times (--elf only for an image far below 4 GiB); an older
// version of each output file present or not; now and then an output in a
// directory that does not exist (never with --elf); and the size of the
// parts hexlink-image reads each listing in, from a byte to the default.
//
// Each execution, in the directory image-run/ below the working directory:
//  1. runs hexlink-labels (run_labels) on the listings joined as one (each
//     file's last line ended by a newline), with the labels files as its
//     arguments, and requires the status and output that the labels model
//     gives (labels_model.h);
//  2. when the pass succeeds, runs hexlink's model (model.h) on the joined
//     listing with that labels file and packs its output: every word but the
//     address comments is a byte, from two hex digits in either case; a word
//     that is not one makes the image impossible;
//  3. runs hexlink-image (run_image) with -o image.bin --labels out.labels,
//     -L for each labels file, the options of the shape and the listings;
//  4. requires:
//     - the status: 2 for an output that cannot be created, otherwise 1 when
//       the pass refuses, a word is not a byte or --pad-to is too small, and
//       0 otherwise;
//     - standard error: exactly hexlink-labels' own, its "<stdin>:LINE"
//       renamed to the listing's file and line and its program name to
//       hexlink-image's, once the lines hexlink-image adds are taken out: its
//       "is not a byte" errors (as many as the packed image has such words,
//       and one on each planted line), then the missing boot signature
//       warning or the --pad-to error, exactly when they are due; the status
//       2 message whole; both programs report every diagnostic
//       (--max-errors=0), and the places that texts name (a suggestion's
//       definition, a name's other references, how a listing is given) are
//       masked on both sides;
//     - on success: the image byte for byte the packed bytes with the zeros
//       of the padding, the labels file hexlink-labels' output, the map and
//       the listing written, and the ELF file's one loadable segment the
//       image, byte for byte, at 0x7c00;
//     - on failure: every output file byte for byte what it was before, or
//       still absent;
//     - always: nothing on standard output, and no other file in the
//       directory (no temporary left).
//     For a recipe, each planted fault must be reported on its line and at
//     its column, renamed to the file and line it ended up in.
// Any difference, crash, sanitizer report, exit through the runtime's _exit
// (--wrap=_exit) or run still going after Run_seconds is a finding.
//
//   hexlink_image_fuzz_target FILE      one input from FILE (the fuzzer passes @@)
//   HEXLINK_FUZZ_VERBOSE=1              also print the outcome when it agrees
// image-run/ keeps the files of the last run, the listings among them.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "programs/image_entry.h"
#include "programs/labels_entry.h"
#include "tests/fuzz/harness.h"
#include "tests/fuzz/labels_generator.h"
#include "tests/fuzz/labels_model.h"
#include "tests/fuzz/model.h"
#include "toolchain/layout.h"

namespace {

using hexlink::fuzz::broken;
using hexlink::fuzz::contents;
using hexlink::fuzz::expected_finding;
using hexlink::fuzz::fuzz_input;
using hexlink::fuzz::labels_verdict;
using hexlink::fuzz::memory_file_at;
using hexlink::fuzz::named_file;
using hexlink::fuzz::read_all;
using hexlink::fuzz::report;
using hexlink::fuzz::Report_fd;
using hexlink::fuzz::shown;
using hexlink::fuzz::write_all;

constexpr size_t Labels_cap = 16 * 1024;
constexpr size_t Input_cap = 256 * 1024;
constexpr size_t Recipe_cap = 64 * 1024;
// Listings above this are never cut into files: their size is what matters.
constexpr size_t Split_cap = 1 << 20;
constexpr unsigned Run_seconds = 20;
constexpr char Recipe_mark = 0x01;
constexpr uint32_t Image_start = 0x7c00;
const char* const Run_dir = "image-run";
const char* const Image = "image.bin";
const char* const Labels_out = "out.labels";
const char* const Map = "out.map";
const char* const Listing_out = "out.lst";
const char* const Elf_out = "out.elf";
const std::string Stdin = "<stdin>";
const std::string Outside = "outside.labels";
const std::string Outside_more = "more.labels";

const char* Phase = "setting up";

[[noreturn]] void finding(const char* what) {
  report("FINDING: %s (while %s)\n", what, Phase);
  std::abort();
}

extern "C" void on_alarm(int) {
  report("FINDING: the run hung (still running after %us, %s)\n", Run_seconds, Phase);
  std::abort();
}

// A file's bytes, or nothing when it does not exist.
std::optional<std::string> file_at(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    broken(path.c_str());
  }
  std::string s = read_all(fd);
  close(fd);
  return s;
}

void put_file(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) broken(path.c_str());
  write_all(fd, bytes);
  close(fd);
}

std::set<std::string> entries_of(const char* dir) {
  std::set<std::string> names;
  DIR* d = opendir(dir);
  if (d == nullptr) broken(dir);
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  closedir(d);
  return names;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

// The choices of a run's shape, one field of bits at a time.
// The bytes of an ELF32 file's first program header, when it is the one
// loadable segment at 0x7c00 that hexlink-image writes; "(no segment)"
// otherwise. Read field by field, little-endian, from its place in the file.
std::string elf_segment(const std::string& elf) {
  const auto u32 = [&](size_t at) -> uint64_t {
    if (at + 4 > elf.size()) return UINT64_MAX;
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v |= uint32_t{static_cast<uint8_t>(elf[at + i])} << (8 * i);
    return v;
  };
  const std::string none = "(no segment)";
  if (elf.compare(0, 4,
                  "\x7f"
                  "ELF") != 0 ||
      elf.size() < 52)
    return none;
  const uint64_t header = u32(28);  // e_phoff
  if (header == UINT64_MAX || u32(header) != 1 /* PT_LOAD */ || u32(header + 8) != 0x7c00)
    return none;
  const uint64_t offset = u32(header + 4), size = u32(header + 16);
  if (offset == UINT64_MAX || size == UINT64_MAX || offset + size > elf.size()) return none;
  return elf.substr(offset, size);
}

class shape_bits {
 public:
  explicit shape_bits(uint32_t bits) : bits_(bits) {}
  uint32_t take(unsigned width) {
    const uint32_t v = bits_ & ((1u << width) - 1);
    bits_ = bits_ >> width | bits_ << (32 - width);
    return v;
  }

 private:
  uint32_t bits_;
};

uint32_t hash_of(std::string_view data) {
  uint32_t h = 2166136261u;
  for (char c : data) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  return h;
}

// A listing file as the run gives it, and where its lines lie in the joined
// listing.
struct part {
  std::string name;
  std::string bytes;
  uint32_t first_line;  // in the joined listing, from 1
  uint32_t lines;
};

uint32_t line_count(const std::string& bytes) {
  const auto n = static_cast<uint32_t>(std::count(bytes.begin(), bytes.end(), '\n'));
  return n + (!bytes.empty() && bytes.back() != '\n' ? 1 : 0);
}

// The file and line of a line of the joined listing.
std::pair<std::string, uint32_t> placed_at(const std::vector<part>& parts, uint32_t line) {
  for (const part& p : parts)
    if (line < p.first_line + p.lines) return {p.name, line - p.first_line + 1};
  const part& last = parts.back();
  return {last.name, line - last.first_line + 1};
}

// The margin before a source line of a diagnostic, "    12 | ", and before
// its caret, "       | ": a line number of at least four columns.
std::string margin(const std::string& number, bool caret) {
  const std::string pad(number.size() < 4 ? 4 - number.size() : 0, ' ');
  return " " + pad + (caret ? std::string(number.size(), ' ') : number) + " | ";
}

// Whether a line of standard error is a diagnostic's source or caret line:
// spaces, maybe digits, then " | ".
bool is_margin_line(const std::string& l) {
  const size_t bar = l.find(" | ");
  if (bar == std::string::npos || l.empty() || l[0] != ' ') return false;
  for (size_t i = 0; i < bar; ++i)
    if (l[i] != ' ' && (l[i] < '0' || l[i] > '9')) return false;
  return true;
}

// A word of two bytes as diagnostics show it: a letter of two UTF-8 bytes
// (but a C1 control) as it is; otherwise each byte that is a control or not
// ASCII as \xHH.
std::string shown_word(const std::string& word) {
  const auto b0 = static_cast<unsigned char>(word[0]), b1 = static_cast<unsigned char>(word[1]);
  if (b0 >= 0xc2 && b0 <= 0xdf && (b1 & 0xc0) == 0x80 && !(b0 == 0xc2 && b1 < 0xa0)) return word;
  std::string out;
  for (const unsigned char c : word) {
    if (c == '\t' || (c >= 0x20 && c < 0x7f)) {
      out += static_cast<char>(c);
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    }
  }
  return out;
}

// A report of hexlink-labels without its warnings that a word is not a
// byte, each with its source lines: hexlink-image refuses those words.
std::string without_not_byte_warnings(const std::string& err) {
  std::string out;
  bool in_not_byte = false;
  for (const std::string& l : lines_of(err)) {
    if (in_not_byte && is_margin_line(l)) continue;
    // Its note of advice, and the note's source lines.
    if (in_not_byte &&
        l.find(": note: a word of two characters is a byte of the image") != std::string::npos)
      continue;
    const size_t e = l.find(": warning: '");
    in_not_byte = e != std::string::npos && l.ends_with("' is not a byte [-Wnot-a-byte]");
    if (!in_not_byte) out += l + "\n";
  }
  return out;
}

// A line of diagnostics with the places that texts name masked: the
// definitions a suggestion points to and the other references of a name are
// counted in the listing's files by hexlink-image and in the one listing by
// hexlink-labels, a labels file that is a listing is told how each
// program's command line takes one, and a binary listing is named by its
// own file (and, without -o, told of it).
std::string masked(std::string line) {
  if (const size_t at = line.find("' is not a listing but a binary file");
      at != std::string::npos) {
    const size_t text = line.find(": error: ");
    if (text != std::string::npos && text < at)
      return line.substr(0, text + 9) + "...' is not a listing but a binary file";
  }
  // Its note, which tells hexlink-image's user of -o.
  if (const size_t at = line.find(": note: it holds NUL bytes, the first on this line");
      at != std::string::npos)
    return line.substr(0, at) + ": note: it holds NUL bytes, the first on this line";
  for (size_t at = 0; (at = line.find("(defined at ", at)) != std::string::npos;) {
    const size_t end = line.find(')', at);
    if (end == std::string::npos) break;
    line.replace(at, end - at, "(defined at ...");
    at += 16;
  }
  for (const char* cut : {"' is also referred to ", "where a labels file has 'NAME ADDRESS'"}) {
    if (const size_t at = line.find(cut); at != std::string::npos)
      line.resize(at + std::strlen(cut));
  }
  return line;
}

std::string masked_lines(const std::string& err) {
  std::string out;
  for (const std::string& l : lines_of(err)) out += masked(l) + "\n";
  return out;
}

// hexlink's diagnostics of the joined listing as hexlink-image gives them:
// "<stdin>:LINE:" becomes the listing's own file and line (in the margin of
// its source line too), and the program's name its own.
std::string renamed(const std::string& err, const std::vector<part>& parts) {
  std::string out;
  const std::string program = "hexlink-labels: ";
  std::string number;  // of the last diagnostic renamed, for its margin
  for (const std::string& l : lines_of(err)) {
    if (!number.empty() && is_margin_line(l)) {
      const size_t bar = l.find(" | ");
      const bool caret = l.find_first_of("0123456789") > bar;
      out += margin(number, caret) + l.substr(bar + 3) + "\n";
      continue;
    }
    number.clear();
    if (l.starts_with(program)) {
      out += "hexlink-image: " + l.substr(program.size()) + "\n";
      continue;
    }
    if (l.starts_with(Stdin + ":")) {
      const size_t digits = Stdin.size() + 1;
      const size_t colon = l.find(':', digits);
      if (colon != std::string::npos && colon > digits) {
        const auto line = static_cast<uint32_t>(std::stoul(l.substr(digits, colon - digits)));
        const auto [file, at] = placed_at(parts, line);
        out += file + ":" + std::to_string(at) + l.substr(colon) + "\n";
        number = std::to_string(at);
        continue;
      }
    }
    out += l + "\n";
  }
  return out;
}

bool is_hexlink_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// hexlink's output packed: every word but the address comments is a byte.
struct packed {
  std::string bytes;
  size_t not_bytes = 0;  // words that are not two hex digits
};

packed pack(const std::string& output) {
  packed p;
  for (const std::string& line : lines_of(output)) {
    size_t i = 0;
    while (true) {
      while (i < line.size() && is_hexlink_space(line[i])) ++i;
      if (i >= line.size()) break;
      const size_t start = i;
      while (i < line.size() && !is_hexlink_space(line[i])) ++i;
      const std::string_view word = std::string_view(line).substr(start, i - start);
      if (word == "#") {
        char expected[16];
        std::snprintf(expected, sizeof expected, "0x%08zx", Image_start + p.bytes.size());
        while (i < line.size() && is_hexlink_space(line[i])) ++i;
        if (line.substr(i, 10) != expected) finding("hexlink's model writes a wrong address");
        break;
      }
      if (word.size() == 2 && hex_value(word[0]) >= 0 && hex_value(word[1]) >= 0) {
        p.bytes += static_cast<char>(hex_value(word[0]) << 4 | hex_value(word[1]));
      } else {
        p.bytes += '\0';
        ++p.not_bytes;
      }
    }
  }
  return p;
}

// Two-character words that no image can hold; none is a comment, a
// definition or a reference.
const char* const Not_bytes[] = {"od", "g0", "0g", "zz", "x1", "--", "..", "OD", "Zf", "+1"};

// Lines whose first word is a byte: "ab ..." with more words or none.
bool starts_with_byte(std::string_view line) {
  return line.size() >= 2 && line.size() < 500 && hex_value(line[0]) >= 0 &&
         hex_value(line[1]) >= 0 &&
         (line.size() == 2 || line[2] == ' ' || line[2] == '\t' || line[2] == '\r' ||
          line[2] == '\n');
}

struct planted_word {
  uint32_t line;  // in the joined listing
  std::string word;
};

// Replaces the first byte of up to `count` lines, chosen from `seed`: with a
// word that is not a byte (kept in `planted`), or with the same byte in
// capitals.
void rewrite_bytes(std::string& listing, uint32_t seed, uint32_t count, bool capitals,
                   std::vector<planted_word>& planted) {
  std::vector<std::pair<size_t, uint32_t>> starts;  // offset, line
  uint32_t line = 1;
  for (size_t pos = 0; pos < listing.size(); ++line) {
    size_t end = listing.find('\n', pos);
    if (end == std::string::npos) end = listing.size();
    // A line that holds a NUL byte is read as no words: the binary file's
    // one error stands for it.
    const std::string_view text = std::string_view(listing).substr(pos, end - pos);
    if (starts_with_byte(text) && text.find('\0') == std::string_view::npos)
      starts.push_back({pos, line});
    pos = end + 1;
  }
  if (starts.empty()) return;
  std::set<size_t> done;
  for (uint32_t k = 0; k < count; ++k) {
    const size_t pick = (seed * 2654435761u + k * 40503u) % starts.size();
    if (!done.insert(pick).second) continue;
    const auto [at, at_line] = starts[pick];
    if (capitals) {
      for (size_t i = at; i < at + 2; ++i)
        if (listing[i] >= 'a' && listing[i] <= 'f') listing[i] = static_cast<char>(listing[i] - 32);
    } else {
      const std::string word = Not_bytes[(seed >> 8 ^ k) % std::size(Not_bytes)];
      listing.replace(at, 2, word);
      planted.push_back({at_line, word});
    }
  }
}

// Cuts the text at line starts into `count` parts at most, none empty.
std::vector<std::string> cut(const std::string& text, uint32_t count, uint32_t seed) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == '\n') starts.push_back(i + 1);
  std::set<size_t> at;
  for (uint32_t k = 1; k < count && !starts.empty(); ++k)
    at.insert(starts[(seed * 2246822519u + k * 3266489917u) % starts.size()]);
  std::vector<std::string> pieces;
  size_t from = 0;
  for (size_t a : at) {
    pieces.push_back(text.substr(from, a - from));
    from = a;
  }
  pieces.push_back(text.substr(from));
  return pieces;
}

void clear_run_dir() {
  mkdir(Run_dir, 0755);
  for (const std::string& name : entries_of(Run_dir)) {
    const std::string path = std::string(Run_dir) + "/" + name;
    if (unlink(path.c_str()) != 0) broken(path.c_str());
  }
  if (chdir(Run_dir) != 0) broken(Run_dir);
}

struct run_outcome {
  int status;
  std::string out;
  std::string err;
};

// One of the programs in this process: `stdin_bytes` on descriptor 0, memory
// files on 1 and 2.
template <class Program>
run_outcome run(Program program, const std::vector<std::string>& arguments,
                const std::string& stdin_bytes) {
  memory_file_at(0, "stdin", stdin_bytes, 0);
  memory_file_at(1, "stdout", "", 0);
  memory_file_at(2, "stderr", "", 0);
  std::vector<std::string> strings = arguments;
  std::vector<char*> args;
  for (auto& a : strings) args.push_back(a.data());
  args.push_back(nullptr);
  const int status = program(static_cast<int>(strings.size()), args.data());
  return {status, contents(1), contents(2)};
}

}  // namespace

extern "C" [[noreturn]] void __real__exit(int status);
#ifdef HEXLINK_FUZZ_COVERAGE
extern "C" int __llvm_profile_write_file(void);
#endif

// The runtime's exit: never the way a run of the programs may end.
extern "C" [[noreturn]] void __wrap__exit(int status) {
  report("FINDING: the run ended through the runtime's exit with status %d while %s\n", status,
         Phase);
  report("  standard error: \"%s\"\n", shown(contents(2)).c_str());
  std::abort();
}

int main(int argc, char** argv) {
  hexlink::fuzz::take_reports_aside();
  const std::string data = fuzz_input(argc, argv);

  // The inputs.
  std::vector<named_file> labels_files;
  std::string listing;
  std::vector<expected_finding> planted;
  uint32_t bits = 0;
  const bool recipe = !data.empty() && data[0] == Recipe_mark;
  if (recipe) {
    if (data.size() > Recipe_cap) return 0;
    for (size_t i = 1; i < 5; ++i)
      bits |= static_cast<uint32_t>(i < data.size() ? static_cast<uint8_t>(data[i]) : 0)
              << (8 * (i - 1));
    auto g =
        hexlink::fuzz::generate(std::string_view(data).substr(std::min<size_t>(5, data.size())));
    labels_files = std::move(g.files);
    listing = std::move(g.listing);
    planted = std::move(g.planted);
  } else {
    const size_t nul = data.find('\0');
    if (nul != std::string::npos && nul > 0) labels_files.push_back({Outside, data.substr(0, nul)});
    listing = nul == std::string::npos ? data : data.substr(nul + 1);
    if ((!labels_files.empty() && labels_files[0].second.size() > Labels_cap) ||
        listing.size() > Input_cap)
      return 0;
    bits = hash_of(data);
  }
  shape_bits shape(bits);
  const uint32_t files_wanted = listing.size() > Split_cap ? 1 : 1 + shape.take(2) % 3;
  // A bit a file: its last newline dropped (not for a listing whose size is
  // the point: the fault planted at its limit would move).
  const uint32_t drops = listing.size() > Split_cap ? 0 : shape.take(3);
  const bool on_stdin = shape.take(2) == 0;
  const bool cut_labels = shape.take(1) == 1;
  const uint32_t words = shape.take(2);  // 1: not bytes planted, 2: capitals
  const uint32_t olds = shape.take(4);   // a bit an output: an older version exists
  const bool with_map = shape.take(1) == 1;
  const bool with_listing = shape.take(1) == 1;
  const uint32_t padding = shape.take(3);  // 1: --pad-sectors, 2 and 3: --pad-to
  const uint32_t pad_sizes[] = {0, 510, 512, 1024, 513, 4096, 1474560, 0x10000};
  const uint32_t pad_to = pad_sizes[shape.take(3)];
  const bool unwritable = shape.take(4) == 0;
  const uint32_t unwritable_output = shape.take(2);
  // The parts the listings are read in: most runs cut a fuzzed listing,
  // small as it is, as a large one is cut.
  const size_t part_sizes[] = {hexlink::layout_request{}.part_bytes, 1, 7, 16, 64, 256, 1024, 8192};
  const size_t part_bytes = part_sizes[shape.take(3)];
  const bool with_elf = shape.take(1) == 1;

  // Words that are not bytes, or bytes in capitals, before the listing is
  // cut: the planted lines are those of the joined listing.
  std::vector<planted_word> not_bytes;
  if (listing.size() <= Split_cap && (words == 1 || words == 2))
    rewrite_bytes(listing, bits, 1 + (bits >> 16) % 2, words == 2, not_bytes);

  std::vector<part> parts;
  {
    const std::vector<std::string> pieces = cut(listing, files_wanted, bits);
    uint32_t first = 1;
    for (size_t i = 0; i < pieces.size(); ++i) {
      part p{on_stdin && pieces.size() == 1 ? Stdin : "listing-" + std::to_string(i + 1) + ".hex",
             pieces[i], first, 0};
      // A file whose last line is empty keeps its newline: without it the
      // line would be gone, not ended by the end of the file.
      const size_t n = p.bytes.size();
      if ((drops >> i & 1) && n > 1 && p.bytes[n - 1] == '\n' && p.bytes[n - 2] != '\n')
        p.bytes.pop_back();
      p.lines = line_count(p.bytes);
      first += p.lines;
      parts.push_back(std::move(p));
    }
  }
  // The single listing they stand for.
  std::string joined;
  for (size_t i = 0; i < parts.size(); ++i) {
    joined += parts[i].bytes;
    if (i + 1 < parts.size() && !parts[i].bytes.empty() && parts[i].bytes.back() != '\n')
      joined += '\n';
  }

  if (cut_labels && labels_files.size() == 1) {
    const std::vector<std::string> pieces = cut(labels_files[0].second, 2, bits >> 3);
    if (pieces.size() == 2) {
      const uint32_t first_lines = line_count(pieces[0]);
      labels_files = {{Outside, pieces[0]}, {Outside_more, pieces[1]}};
      for (auto& p : planted) {
        if (p.file == Outside && p.line > first_lines) {
          p.file = Outside_more;
          p.line -= first_lines;
        }
      }
    }
  }

  const labels_verdict expected = hexlink::fuzz::expected_labels(labels_files, joined);
  // An image of more than a mebibyte of fill is not made here.
  if (expected.huge) return 0;

  clear_run_dir();
  for (const auto& f : labels_files) put_file(f.first, f.second);
  for (const part& p : parts)
    if (p.name != Stdin) put_file(p.name, p.bytes);

  struct output_case {
    const char* option;
    std::string path;
    std::optional<std::string> before;
  };
  std::vector<output_case> outputs = {{"-o", Image, {}}, {"--labels", Labels_out, {}}};
  if (with_map) outputs.push_back({"--map", Map, {}});
  if (with_listing) outputs.push_back({"--listing", Listing_out, {}});
  for (size_t i = 0; i < outputs.size(); ++i) {
    if (olds >> i & 1) {
      outputs[i].before = "an older " + outputs[i].path + "\n";
      put_file(outputs[i].path, *outputs[i].before);
    }
  }
  const std::string* missing_dir_output = nullptr;
  if (unwritable) {
    output_case& o = outputs[unwritable_output % outputs.size()];
    o.path = "missing/" + o.path;
    o.before.reset();
    missing_dir_output = &o.path;
  }
  const std::set<std::string> before_run = entries_of(".");

  signal(SIGALRM, on_alarm);
  alarm(Run_seconds);

  // 1. hexlink-labels on the joined listing.
  Phase = "running hexlink-labels";
  // Both programs report every diagnostic: hexlink-image counts the words
  // that are not bytes as errors, hexlink-labels as warnings, so a limit of
  // errors would cut their reports at different places.
  std::vector<std::string> labels_args{"hexlink-labels", "--max-errors=0"};
  for (const std::string& w : hexlink::fuzz::Decoder_warnings) labels_args.push_back("-Wno-" + w);
  for (const auto& f : labels_files) labels_args.push_back(f.first);
  const run_outcome pass = run(hexlink::run_labels, labels_args, joined);
  Phase = "checking hexlink-labels";
  if (pass.status != expected.status || pass.out != expected.out) {
    report("  status %d, model %d\n  stdout \"%s\"\n  model  \"%s\"\n  stderr \"%s\"\n",
           pass.status, expected.status, shown(pass.out).c_str(), shown(expected.out).c_str(),
           shown(pass.err, 2000).c_str());
    finding("hexlink-labels differs from the labels model");
  }

  // 2. hexlink's model and the packed image.
  Phase = "running hexlink's model";
  std::optional<packed> image;
  if (pass.status == 0) {
    const hexlink::fuzz::verdict converted =
        hexlink::fuzz::expected_run(pass.out, joined, uint64_t{1} << 40);
    if (converted.status != 0) {
      report("  model of hexlink: status %d, \"%s\"\n", converted.status,
             shown(converted.err).c_str());
      finding("hexlink's model refuses what hexlink-labels accepted");
    }
    image = pack(converted.out);
  }

  // The ELF file, of an image far below the 4 GiB that ELF32 offsets reach
  // (one of more is an error of its own), and never where another output
  // cannot be written (that output is what the run reports).
  if (with_elf && missing_dir_output == nullptr &&
      (!image || image->bytes.size() < (uint64_t{1} << 30)))
    outputs.push_back({"--elf", Elf_out, {}});

  // 3. hexlink-image.
  Phase = "running hexlink-image";
  // A segment below the running address is an error of hexlink-image's
  // own; as a warning, its report is hexlink-labels'.
  std::vector<std::string> image_args{"hexlink-image", "--max-errors=0",
                                      "-Wno-error=segment-overlap"};
  for (const std::string& w : hexlink::fuzz::Decoder_warnings) image_args.push_back("-Wno-" + w);
  for (const output_case& o : outputs) {
    image_args.push_back(o.option);
    image_args.push_back(o.path);
  }
  for (const auto& f : labels_files) {
    image_args.push_back("-L");
    image_args.push_back(f.first);
  }
  if (padding == 1) image_args.push_back("--pad-sectors");
  if (padding == 2 || padding == 3) image_args.push_back("--pad-to=" + std::to_string(pad_to));
  image_args.push_back("--");
  for (const part& p : parts) image_args.push_back(p.name == Stdin ? "-" : p.name);
  const run_outcome made =
      run([&](int argc, char** argv) { return hexlink::run_image(argc, argv, part_bytes); },
          image_args, parts.size() == 1 && parts[0].name == Stdin ? joined : "");
  alarm(0);

  // 4. What it must have done.
  Phase = "checking hexlink-image";
  std::string image_bytes;
  int status = 0;
  std::string expected_err;
  if (missing_dir_output != nullptr) {
    status = 2;
    const char* what = "image";
    for (const output_case& o : outputs) {
      if (&o.path != missing_dir_output) continue;
      what = o.option == std::string("-o")         ? "image"
             : o.option == std::string("--labels") ? "labels file"
             : o.option == std::string("--map")    ? "map"
                                                   : "listing";
    }
    expected_err = "hexlink-image: cannot write the " + std::string(what) + " '" +
                   *missing_dir_output + "': " + std::strerror(ENOENT) + "\n";
  } else {
    expected_err = masked_lines(renamed(pass.err, parts));
    if (pass.status != 0 || (image && image->not_bytes > 0)) {
      status = 1;
    } else {
      image_bytes = image->bytes;
      uint64_t size = image_bytes.size();
      if (padding == 1) size = (size + 511) / 512 * 512;
      std::string tail;
      if (padding == 2 || padding == 3) {
        if (pad_to < size) {
          status = 1;
          tail = "hexlink-image: error: the image is ";
        }
        size = pad_to;
      }
      if (status == 0) {
        image_bytes.resize(size, '\0');
        if (image_bytes.size() < 512 || image_bytes.substr(510, 2) != "\x55\xaa")
          tail = "hexlink-image: warning: ";
      }
      if (!tail.empty()) {
        // Its own two lines, last: the diagnostic and its note of advice;
        // their words are the program's.
        const std::vector<std::string> lines = lines_of(made.err);
        // A missing signature whose place a header's fill took is told at
        // that header, with its source line and caret, and so is its note.
        const size_t n = lines.size();
        const bool at_header =
            n >= 6 && tail == "hexlink-image: warning: " &&
            lines[n - 6].find(": warning: the image has no boot signature at offset 510 ") !=
                std::string::npos &&
            lines[n - 3].find(": note: this header fills ") != std::string::npos;
        if (at_header) {
          for (size_t k = n - 6; k < n; ++k) expected_err += lines[k] + "\n";
        } else {
          if (n < 2 || !lines[n - 2].starts_with(tail) ||
              !lines[n - 1].starts_with("hexlink-image: note: ") || !made.err.ends_with("\n")) {
            report("  stderr \"%s\"\n  its last two lines must begin \"%s\" and its note\n",
                   shown(made.err, 2000).c_str(), tail.c_str());
            finding("hexlink-image's own last diagnostic is missing");
          }
          for (size_t k = n < 2 ? 0 : n - 2; k < n; ++k) expected_err += lines[k] + "\n";
        }
      }
    }
  }

  // The "is not a byte" errors, with their source lines, taken out of what
  // is compared, and the warnings hexlink-labels gives for the same words.
  if (status != 2) expected_err = without_not_byte_warnings(expected_err);
  std::string err_rest;
  std::vector<std::string> not_byte_lines;
  bool in_not_byte = false;
  for (const std::string& l : lines_of(made.err)) {
    if (in_not_byte && is_margin_line(l)) continue;
    const size_t e = l.find(": error: '");
    // The word: two bytes, each shown as itself or as \xHH (a longer word
    // that is not a byte is hexlink-labels' error too, in other words).
    const size_t text = e == std::string::npos || !l.ends_with("' is not a byte")
                            ? std::string::npos
                            : l.rfind("' is not a byte");
    // Its note of advice, which the labels pass words otherwise.
    const bool its_note =
        in_not_byte &&
        l.find(": note: a word of two characters is a byte of the image") != std::string::npos;
    if (its_note) continue;
    in_not_byte = status != 2 && text != std::string::npos && text >= e + 12 && text <= e + 18;
    if (in_not_byte)
      not_byte_lines.push_back(l);
    else
      err_rest += masked(l) + "\n";
  }
  if (made.status != status || made.out != "" || err_rest != expected_err) {
    report("  status %d, expected %d\n  stdout \"%s\"\n", made.status, status,
           shown(made.out).c_str());
    report("  stderr   \"%s\"\n  expected \"%s\"\n  hexlink-labels' \"%s\"\n",
           shown(made.err, 3000).c_str(), shown(expected_err, 3000).c_str(),
           shown(pass.err, 3000).c_str());
    finding("hexlink-image differs from hexlink-labels and hexlink");
  }
  const size_t not_bytes_due = status == 2 ? 0 : image ? image->not_bytes : not_bytes.size();
  if ((image || recipe) && not_byte_lines.size() != not_bytes_due) {
    report("  %zu 'is not a byte' errors, %zu due\n  stderr \"%s\"\n", not_byte_lines.size(),
           not_bytes_due, shown(made.err, 3000).c_str());
    finding("hexlink-image reports words that are not bytes wrongly");
  }
  if (status != 2) {
    for (const planted_word& w : not_bytes) {
      const auto [file, line] = placed_at(parts, w.line);
      const std::string want = file + ":" + std::to_string(line) + ":";
      const std::string text = ": error: '" + shown_word(w.word) + "' is not a byte";
      if (std::none_of(not_byte_lines.begin(), not_byte_lines.end(), [&](const std::string& l) {
            return l.starts_with(want) && l.ends_with(text);
          })) {
        report("  want \"%s...\"\n  stderr \"%s\"\n", want.c_str(), shown(made.err, 3000).c_str());
        finding("a word that is not a byte is not reported on its line");
      }
    }
    for (const expected_finding& p : planted) {
      std::string file = p.file;
      uint32_t line = p.line;
      if (file == Stdin) std::tie(file, line) = placed_at(parts, p.line);
      const std::string want =
          file + ":" + std::to_string(line) + ":" + std::to_string(p.column) + ": ";
      if (made.err.find(want) != 0 && made.err.find("\n" + want) == std::string::npos) {
        report("  %s %s\n  stderr \"%s\"\n", want.c_str(), p.kind.c_str(),
               shown(made.err, 3000).c_str());
        finding("a planted fault is not reported on its line");
      }
    }
  }

  // The files.
  std::set<std::string> after_expected = before_run;
  for (const output_case& o : outputs) {
    const std::optional<std::string> now = file_at(o.path);
    if (status != 0) {
      if (now != o.before) {
        report("  %s: \"%s\", before \"%s\"\n", o.path.c_str(),
               now ? shown(*now).c_str() : "(none)",
               o.before ? shown(*o.before).c_str() : "(none)");
        finding("a failed run changed an output file");
      }
      continue;
    }
    after_expected.insert(o.path);
    std::optional<std::string> want;
    if (o.path == Image) want = image_bytes;
    if (o.path == Labels_out) want = pass.out;
    if (!now || (want && *now != *want) || (!want && now == o.before)) {
      report("  %s: \"%s\"\n  expected \"%s\"\n", o.path.c_str(),
             now ? shown(*now).c_str() : "(none)", want ? shown(*want).c_str() : "(written anew)");
      finding("an output file is not what the passes give");
    }
    if (o.path == Elf_out && now && elf_segment(*now) != image_bytes) {
      report("  %s: \"%s\"\n  its segment must be the image \"%s\"\n", o.path.c_str(),
             shown(*now).c_str(), shown(image_bytes).c_str());
      finding("the ELF file's segment is not the image");
    }
  }
  const std::set<std::string> after = entries_of(".");
  if (after != after_expected) {
    std::string listed;
    for (const auto& n : after)
      if (!after_expected.count(n)) listed += " +" + n;
    for (const auto& n : after_expected)
      if (!after.count(n)) listed += " -" + n;
    report("  the directory differs:%s\n", listed.c_str());
    finding("files left or missing after the run");
  }

  if (std::getenv("HEXLINK_FUZZ_VERBOSE")) {
    report(
        "agrees: status %d, %zu listing file(s), %zu labels file(s), %zu not bytes, %zu planted, "
        "image %zu bytes\n",
        status, parts.size(), labels_files.size(), not_byte_lines.size(), planted.size(),
        image_bytes.size());
  }
  if (chdir("..") != 0) broken("chdir");
#ifdef HEXLINK_FUZZ_COVERAGE
  __llvm_profile_write_file();
#endif
  __real__exit(0);
}
