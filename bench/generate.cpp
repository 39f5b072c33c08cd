// hexlink_generate: writes a realistic listing and the labels file that goes
// with it, for the benchmarks.
//
//   hexlink_generate --out DIR --size BYTES --labels N [options]
//
// DIR receives three files:
//   listing  the hex listing (standard input of hexlink), about BYTES long
//   labels   one "name 0xaddress" line per label, in definition order
//   stats    key/value lines: what was generated and the exact number of
//            bytes hexlink writes for it
//
// The listing is laid out as hexlink lays it out, from 0x7c00: every label is
// defined once in the listing, and its address in the labels file is the
// running address at its definition. disp8 references always lie within
// -128..127 of the end of their line (a reference that cannot reach a label
// is written as imm8, which has the same width), so the run succeeds.
//
// Options (defaults in brackets):
//   --seed S                 random seed [1]; the same seed gives the same files
//   --ref-share F            share of instruction lines with a label reference [0.35]
//   --refs N                 aim for about N references instead of a share; lines
//                            get two references (mov [label], label) when one
//                            a line cannot reach N
//   --mix K=W,...            weights of the reference kinds imm8, imm16, imm32,
//                            disp8, disp16, disp32
//                            [imm8=4,imm16=2,imm32=22,disp8=20,disp16=2,disp32=50]
//   --far F                  share of disp32 references on call/jump lines
//                            (e8, e9, 0f 8x), which makes them relative [0.8]
//   --comment-lines F        share of lines that are whole-line comments [0.06]
//   --blank-lines F          share of blank lines [0.03]
//   --trailing-comments F    share of instruction lines with a trailing comment [0.12]
//   --segments N             segment headers, the first at the top [2 + 1 per 256 KiB]
//   --name-words N           words in a label name, at most [3]
//   --fitting-fields         only fields whose value always fits them: the
//                            mix's imm8, imm16 and disp16 weights are 0 (an
//                            address or a far displacement, which hexlink
//                            cuts to the field, does not fit), a disp8
//                            reference only points back at the last label,
//                            and one with that label out of reach is made
//                            disp32 instead. For hex2, which has no 1-byte
//                            absolute reference and refuses a 2-byte value
//                            outside -32768..32767
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include <sys/stat.h>

namespace {

// splitmix64: small, fast and the same on every platform (the standard
// library's distributions are not).
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  // 0 .. n-1.
  uint32_t below(uint32_t n) {
    return static_cast<uint32_t>((static_cast<unsigned __int128>(next()) * n) >> 64);
  }
  // [0, 1).
  double unit() { return static_cast<double>(next() >> 11) * 0x1p-53; }
  bool chance(double p) { return unit() < p; }

 private:
  uint64_t state_;
};

enum Kind { Imm8, Imm16, Imm32, Disp8, Disp16, Disp32, Kind_count };
const char* const Kind_names[Kind_count] = {"imm8", "imm16", "imm32", "disp8", "disp16", "disp32"};
const uint32_t Kind_width[Kind_count] = {1, 2, 4, 1, 2, 4};

struct Options {
  std::string out;
  uint64_t size = 0;
  uint32_t labels = 0;
  uint64_t seed = 1;
  double ref_share = 0.35;
  int64_t refs = -1;
  double mix[Kind_count] = {4, 2, 22, 20, 2, 50};
  double far = 0.8;
  double comment_lines = 0.06;
  double blank_lines = 0.03;
  double trailing_comments = 0.12;
  int64_t segments = -1;
  uint32_t name_words = 3;
  bool fitting_fields = false;
};

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr, "hexlink_generate: %s\n", why);
  std::fprintf(stderr,
               "usage: hexlink_generate --out DIR --size BYTES --labels N [--seed S]\n"
               "       [--ref-share F | --refs N] [--mix imm8=W,...,disp32=W] [--far F]\n"
               "       [--comment-lines F] [--blank-lines F] [--trailing-comments F]\n"
               "       [--segments N] [--name-words N] [--fitting-fields]\n");
  std::exit(2);
}

double parse_double(const char* s) {
  char* end = nullptr;
  double v = std::strtod(s, &end);
  if (end == s || *end != '\0' || v < 0) usage("bad number");
  return v;
}

uint64_t parse_count(const char* s) {
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(s, &end, 0);
  if (end == s || errno != 0) usage("bad count");
  // A K or M suffix multiplies by 1024 or 1024 * 1024.
  if (*end == 'K' || *end == 'k') {
    v *= 1024;
    ++end;
  } else if (*end == 'M' || *end == 'm') {
    v *= 1024 * 1024;
    ++end;
  }
  if (*end != '\0') usage("bad count");
  return v;
}

void parse_mix(Options& o, const char* text) {
  std::string s = text;
  size_t pos = 0;
  while (pos < s.size()) {
    size_t comma = s.find(',', pos);
    if (comma == std::string::npos) comma = s.size();
    std::string item = s.substr(pos, comma - pos);
    size_t eq = item.find('=');
    if (eq == std::string::npos) usage("--mix wants KIND=WEIGHT items");
    std::string key = item.substr(0, eq);
    int k = 0;
    while (k < Kind_count && key != Kind_names[k]) ++k;
    if (k == Kind_count) usage("unknown kind in --mix");
    o.mix[k] = parse_double(item.c_str() + eq + 1);
    pos = comma + 1;
  }
}

Options parse(int argc, char** argv) {
  Options o;
  bool have_size = false, have_labels = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) usage("missing value");
      return argv[++i];
    };
    if (a == "--out") {
      o.out = value();
    } else if (a == "--size") {
      o.size = parse_count(value());
      have_size = true;
    } else if (a == "--labels") {
      o.labels = static_cast<uint32_t>(parse_count(value()));
      have_labels = true;
    } else if (a == "--seed") {
      o.seed = parse_count(value());
    } else if (a == "--ref-share") {
      o.ref_share = parse_double(value());
    } else if (a == "--refs") {
      o.refs = static_cast<int64_t>(parse_count(value()));
    } else if (a == "--mix") {
      parse_mix(o, value());
    } else if (a == "--far") {
      o.far = parse_double(value());
    } else if (a == "--comment-lines") {
      o.comment_lines = parse_double(value());
    } else if (a == "--blank-lines") {
      o.blank_lines = parse_double(value());
    } else if (a == "--trailing-comments") {
      o.trailing_comments = parse_double(value());
    } else if (a == "--name-words") {
      o.name_words = static_cast<uint32_t>(parse_count(value()));
      if (o.name_words < 1) usage("--name-words is at least 1");
    } else if (a == "--fitting-fields") {
      o.fitting_fields = true;
    } else if (a == "--segments") {
      o.segments = static_cast<int64_t>(parse_count(value()));
    } else {
      usage(("unknown option " + a).c_str());
    }
  }
  if (o.out.empty() || !have_size || !have_labels) usage("--out, --size and --labels are needed");
  // hexlink takes at most 0x5fffff bytes of input; leave room for the last line.
  if (o.size > 0x5fff00) usage("--size must stay below 0x5fff00");
  if (o.labels > 32768) usage("hexlink holds at most 32768 labels");
  if (o.ref_share > 1) usage("--ref-share is a share, at most 1");
  if (o.fitting_fields) o.mix[Imm8] = o.mix[Imm16] = o.mix[Disp16] = 0;
  double total = 0;
  for (double w : o.mix) total += w;
  if (total <= 0) usage("--mix needs a positive weight");
  if (o.segments < 0) o.segments = 2 + static_cast<int64_t>(o.size / (256 * 1024));
  if (o.segments < 1) o.segments = 1;
  return o;
}

const char* const Words[] = {
    "print",  "read",   "write",   "string", "loop",   "screen", "buffer",  "init",    "disk",
    "sector", "load",   "boot",    "key",    "char",   "line",   "next",    "word",    "table",
    "label",  "emit",   "hex",     "byte",   "stream", "slice",  "check",   "test",    "copy",
    "move",   "cursor", "video",   "mode",   "gdt",    "idt",    "irq",     "handler", "keyboard",
    "timer",  "memory", "page",    "heap",   "alloc",  "scan",   "skip",    "parse",   "number",
    "clear",  "fill",   "compare", "append", "lookup", "flush",  "segment", "entry",   "state"};
const char* const Locals[] = {":loop", ":end", ":break", ":continue", ":found", ":next", ":fail"};

// n in digits and lowercase letters: a short distinct suffix.
std::string base36(uint32_t n) {
  std::string s;
  do {
    s.insert(s.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[n % 36]);
    n /= 36;
  } while (n != 0);
  return s;
}

// Unique label names in the styles a hand-written listing uses: functions
// joined by '-', globals in capitals, local labels behind a '$' with a ':'
// part. None is two bytes long (that would read as a byte) or holds '/'.
std::vector<std::string> make_names(Random& r, uint32_t count, uint32_t max_words) {
  std::vector<std::string> names;
  names.reserve(count);
  std::unordered_set<std::string> seen;
  const uint32_t word_count = sizeof Words / sizeof Words[0];
  const uint32_t local_count = sizeof Locals / sizeof Locals[0];
  while (names.size() < count) {
    std::string name;
    uint32_t style = r.below(10);
    uint32_t parts = 1 + r.below(max_words);
    if (style < 3) name = "$";
    for (uint32_t i = 0; i < parts; ++i) {
      if (i > 0) name += '-';
      name += Words[r.below(word_count)];
    }
    if (style == 9) name[0] = static_cast<char>(name[0] - 'a' + 'A');
    if (style < 3) name += Locals[r.below(local_count)];
    if (!seen.insert(name).second) {
      name += '-' + base36(static_cast<uint32_t>(names.size()));
      if (!seen.insert(name).second) continue;
    }
    names.push_back(name);
  }
  return names;
}

std::string hex_byte(uint32_t b) {
  const char* digits = "0123456789abcdef";
  return std::string{digits[(b >> 4) & 0xf], digits[b & 0xf]};
}

std::string random_bytes(Random& r, uint32_t count) {
  std::string s;
  for (uint32_t i = 0; i < count; ++i) {
    if (i > 0) s += ' ';
    s += hex_byte(r.below(256));
  }
  return s;
}

std::string comment_text(Random& r, uint32_t words) {
  std::string s;
  const uint32_t word_count = sizeof Words / sizeof Words[0];
  for (uint32_t i = 0; i < words; ++i) {
    if (i > 0) s += ' ';
    s += Words[r.below(word_count)];
  }
  return s;
}

// Bytes of an instruction without a reference: mostly short.
uint32_t plain_length(Random& r) {
  static const uint32_t lengths[] = {1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 4, 4, 5, 6, 7};
  return lengths[r.below(sizeof lengths / sizeof lengths[0])];
}

// The bytes written for n hex bytes of the image: two digits and a space each.
constexpr uint64_t out_bytes(uint64_t n) {
  return 3 * n;
}

struct Generator {
  Options o;
  Random r;
  std::vector<std::string> names;
  std::vector<uint32_t> label_address;
  std::vector<std::string> lines;

  uint32_t address = 0x7c00;
  uint64_t listing_bytes = 0;
  uint64_t output_bytes = 0;
  uint32_t placed = 0;
  int64_t headers_placed = 0;

  uint64_t instruction_lines = 0;
  uint64_t other_line_bytes = 0;  // every line but label definitions
  uint64_t label_line_bytes = 0;
  uint64_t refs = 0;
  uint64_t rows_searched = 0;  // label-table rows that the lookups of all references visit
  uint64_t refs_of[Kind_count] = {};
  uint64_t far_lines = 0;
  uint64_t disp8_demoted = 0;
  uint64_t comment_lines = 0, blank_lines = 0, trailing = 0, fill_bytes = 0;

  // Forward disp8 references wait for the next label's address: the line,
  // the offset of "disp8" in it, and the address past the line.
  struct Pending {
    size_t line;
    size_t offset;
    uint32_t end;
  };
  std::vector<Pending> pending;

  explicit Generator(const Options& opts) : o(opts), r(opts.seed) {
    names = make_names(r, o.labels, o.name_words);
    label_address.assign(o.labels, 0);
  }

  void add_line(std::string text) {
    text += '\n';
    listing_bytes += text.size();
    lines.push_back(std::move(text));
  }

  // A reference that can no longer reach its label is written as imm8.
  void demote(const Pending& p) {
    lines[p.line].replace(p.offset, 5, "imm8");
    ++disp8_demoted;
    --refs_of[Disp8];
    ++refs_of[Imm8];
  }

  void place_label() {
    label_address[placed] = address;
    for (const Pending& p : pending) {
      auto d = static_cast<int32_t>(address - p.end);
      if (d > 127 || d < -128) demote(p);
    }
    pending.clear();
    std::string text = names[placed] + ":";
    label_line_bytes += text.size() + 1;
    add_line(std::move(text));
    ++placed;
  }

  void place_header() {
    std::string text = "== ";
    text += (headers_placed % 2 == 0) ? "code" : "data";
    output_bytes += 13;  // "# 0x" + 8 digits + newline
    if (headers_placed > 0 && r.chance(0.8)) {
      // A start just ahead of the image, aligned as a linker script would.
      uint32_t align = r.chance(0.9) ? 16 : 512;
      uint32_t start = (address + align - 1) & ~(align - 1);
      char buf[16];
      std::snprintf(buf, sizeof buf, " 0x%x", start);
      text += buf;
      for (; address < start; ++address) {
        if ((address & 7) == 0) output_bytes += 1;
        output_bytes += 3;
        ++fill_bytes;
      }
      output_bytes += 1 + 13;
    }
    other_line_bytes += text.size() + 1;
    add_line(std::move(text));
    ++headers_placed;
  }

  Kind pick_kind() {
    double total = 0;
    for (double w : o.mix) total += w;
    double x = r.unit() * total;
    for (int k = 0; k < Kind_count; ++k) {
      if (x < o.mix[k]) return static_cast<Kind>(k);
      x -= o.mix[k];
    }
    return Disp32;
  }

  // The opcode bytes that come before a reference of this kind; `far` is set
  // for a call or jump, whose disp32 is relative.
  std::string opcode_for(Kind k, bool& far) {
    far = false;
    switch (k) {
      case Imm8:
        return r.chance(0.5) ? "6a" : hex_byte(0xb0 + r.below(8));
      case Imm16:
        return "66 " + hex_byte(0xb8 + r.below(8));
      case Imm32:
        return r.chance(0.3) ? "68" : hex_byte(0xb8 + r.below(8));
      case Disp8: {
        uint32_t c = r.below(4);
        if (c == 0) return "eb";
        if (c == 1) return "e2";
        return hex_byte(0x70 + r.below(16));
      }
      case Disp16:
        return "66 e9";
      case Disp32:
        if (r.chance(o.far)) {
          far = true;
          uint32_t c = r.below(3);
          if (c == 0) return "e8";
          if (c == 1) return "e9";
          return "0f " + hex_byte(0x80 + r.below(16));
        }
        switch (r.below(4)) {
          case 0:
            return "a1";
          case 1:
            return "8b " + hex_byte(0x05 + 8 * r.below(8));
          case 2:
            return "ff 15";
          default:
            return "c7 05";  // mov [label], imm32: four more bytes follow
        }
      default:
        return "90";
    }
  }

  // Appends " name/kind": a reference of kind k on a line that ends at `end`.
  void add_reference(std::string& text, Kind k, uint32_t end, bool far) {
    uint32_t target = r.below(o.labels);
    bool forward = false;
    if (k == Disp8 && o.fitting_fields) {
      target = placed - 1;  // instruction_line made sure it is in reach
    } else if (k == Disp8) {
      // A short jump: back to the last label when it is close, else ahead
      // to the next one, checked when that label is placed.
      if (placed > 0 && r.chance(0.5) && end - label_address[placed - 1] <= 128) {
        target = placed - 1;
      } else if (placed < o.labels) {
        target = placed;
        forward = true;
      } else {
        k = Imm8;
      }
    }
    text += ' ';
    text += names[target];
    text += '/';
    if (forward) pending.push_back({lines.size(), text.size(), end});
    text += Kind_names[k];
    ++refs;
    ++refs_of[k];
    rows_searched += target + 1;  // the table holds the labels in definition order
    if (far && k == Disp32) ++far_lines;
  }

  // An instruction line with 0, 1 or 2 references.
  void instruction_line(uint32_t references) {
    std::string text;
    uint32_t width = 0;
    if (references == 0) {
      uint32_t n = plain_length(r);
      text = random_bytes(r, n);
      width = n;
    } else if (references == 1) {
      Kind k = pick_kind();
      // With fitting fields a short jump goes back to the last label (its opcode
      // and displacement make 2 bytes), or becomes a long one.
      if (k == Disp8 && o.fitting_fields &&
          !(placed > 0 && address + 2 - label_address[placed - 1] <= 128))
        k = Disp32;
      bool far = false;
      text = opcode_for(k, far);
      uint32_t opcode_bytes = static_cast<uint32_t>((text.size() + 1) / 3);
      bool imm_after = (text == "c7 05");
      width = opcode_bytes + Kind_width[k] + (imm_after ? 4 : 0);
      add_reference(text, k, address + width, far);
      if (imm_after) text += ' ' + random_bytes(r, 4);
    } else {
      // mov [label], label: an absolute address and an immediate.
      text = "c7 05";
      width = 2 + 4 + 4;
      add_reference(text, Disp32, address + width, false);
      add_reference(text, Imm32, address + width, false);
    }
    if (r.chance(o.trailing_comments)) {
      text += "  # ";
      text += comment_text(r, 1 + r.below(5));
      ++trailing;
    }
    address += width;
    output_bytes += out_bytes(width) + 1;
    other_line_bytes += text.size() + 1;
    ++instruction_lines;
    add_line(std::move(text));
  }

  // How many references the next instruction line carries.
  uint32_t references_for_line() {
    if (o.labels == 0) return 0;
    double p = refs_per_line();
    auto whole = static_cast<uint32_t>(p);
    return whole + (r.chance(p - whole) ? 1 : 0);
  }

  // The references the next instruction line should carry on average: the
  // share of lines, or what reaching the wanted count needs, at most 2.
  double refs_per_line() {
    if (o.refs < 0) return o.ref_share;
    int64_t left = o.refs - static_cast<int64_t>(refs);
    if (left <= 0) return 0;
    double per_line = instruction_lines > 0 ? static_cast<double>(other_line_bytes) /
                                                  static_cast<double>(instruction_lines)
                                            : 20.0;
    double label_line = placed > 0 ? static_cast<double>(label_line_bytes) / placed : 16.0;
    double room = static_cast<double>(o.size) - static_cast<double>(listing_bytes) -
                  label_line * (o.labels - placed);
    double lines_left = room / per_line;
    if (lines_left < 1) return 2;
    double p = static_cast<double>(left) / lines_left;
    return p > 2 ? 2 : p;
  }

  void run() {
    place_header();
    while (listing_bytes < o.size) {
      // Labels and headers are spread evenly over the listing.
      while (placed < o.labels &&
             static_cast<double>(placed) * o.size <= static_cast<double>(listing_bytes) * o.labels)
        place_label();
      if (headers_placed < o.segments && static_cast<double>(headers_placed) * o.size <=
                                             static_cast<double>(listing_bytes) * o.segments)
        place_header();
      double x = r.unit();
      if (x < o.comment_lines) {
        std::string text = "# " + comment_text(r, 1 + r.below(8));
        other_line_bytes += text.size() + 1;
        add_line(std::move(text));
        output_bytes += 1;
        ++comment_lines;
      } else if (x < o.comment_lines + o.blank_lines) {
        other_line_bytes += 1;
        add_line("");
        output_bytes += 1;
        ++blank_lines;
      } else {
        instruction_line(references_for_line());
      }
    }
    while (placed < o.labels) place_label();
    for (const Pending& p : pending) demote(p);
    pending.clear();
    if (listing_bytes > 0x5fffff) {
      std::fprintf(stderr, "hexlink_generate: the listing grew past 0x5fffff bytes\n");
      std::exit(1);
    }
  }
};

void write_file(const std::string& path, const std::vector<std::string>& parts) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "hexlink_generate: cannot write %s: %s\n", path.c_str(),
                 std::strerror(errno));
    std::exit(1);
  }
  for (const std::string& p : parts) std::fwrite(p.data(), 1, p.size(), f);
  if (std::fclose(f) != 0) {
    std::fprintf(stderr, "hexlink_generate: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options o = parse(argc, argv);
  if (mkdir(o.out.c_str(), 0755) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "hexlink_generate: cannot make %s: %s\n", o.out.c_str(),
                 std::strerror(errno));
    return 1;
  }
  Generator g(o);
  g.run();
  write_file(o.out + "/listing", g.lines);

  std::vector<std::string> labels;
  labels.reserve(g.names.size());
  uint64_t labels_bytes = 0;
  for (uint32_t i = 0; i < o.labels; ++i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, " 0x%x\n", g.label_address[i]);
    labels.push_back(g.names[i] + buf);
    labels_bytes += labels.back().size();
  }
  write_file(o.out + "/labels", labels);

  std::string stats;
  auto put = [&](const char* key, uint64_t v) {
    stats += key;
    stats += ' ';
    stats += std::to_string(v);
    stats += '\n';
  };
  put("seed", o.seed);
  put("listing_bytes", g.listing_bytes);
  put("listing_lines", g.lines.size());
  put("labels", o.labels);
  put("labels_bytes", labels_bytes);
  put("instruction_lines", g.instruction_lines);
  put("references", g.refs);
  for (int k = 0; k < Kind_count; ++k)
    put(("refs_" + std::string(Kind_names[k])).c_str(), g.refs_of[k]);
  put("rows_searched", g.rows_searched);
  // Loading searches the rows already in the table before every insert.
  put("load_rows_searched", uint64_t{o.labels} * (o.labels - (o.labels > 0 ? 1 : 0)) / 2);
  put("relative_disp32", g.far_lines);
  put("disp8_written_as_imm8", g.disp8_demoted);
  put("comment_lines", g.comment_lines);
  put("blank_lines", g.blank_lines);
  put("trailing_comments", g.trailing);
  put("segment_headers", static_cast<uint64_t>(g.headers_placed));
  put("fill_bytes", g.fill_bytes);
  put("image_end", g.address);
  put("output_bytes", g.output_bytes);
  write_file(o.out + "/stats", {stats});
  std::fputs(stats.c_str(), stdout);
  return 0;
}
