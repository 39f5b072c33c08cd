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
// running address at its definition.
//
// It is a program as a boot image holds one, which decodes as it is meant
// to: a first sector of 16-bit code that loads a descriptor table (its own
// data, reached by no flow) and jumps far into 32-bit code, and the boot
// signature; then 32-bit code, one real instruction a line, that runs from
// the sector's end to a halt loop at the listing's end. Every reference is
// the operand of its instruction, of the width the mode gives it: a call or
// conditional jump (e8, 0f 8x, 7x, e2) to a label of the code, a move or push
// of an address (b8+r, 68), a memory operand (a1, a3, 8b, ff 15, c7 05) at a
// label of the data. The data lie in islands the code jumps over (eb or e9
// to the label past them), and so does a segment header, whose fill no flow
// reaches. A label is code or data by its number: the first is the entry, the
// second and third the descriptor table and its pointer, the fourth the
// 32-bit code's start; then one in eight is data, the one after it code. So
// no reference or byte of the code draws a report from hexlink-image.
//
// A disp8 reference jumps back to the last label of the code within its
// reach; one that has none is a disp32 call or jump instead. An imm16 names a
// label below 0x10000 (an address it holds whole); a disp16 (66 e8) is made
// only below 0x10000, where a 16-bit call lands where it means to, and is a
// disp32 call above. An imm8 is made only when the mix asks for it (no label
// of the image fits 8 bits: each draws -Wtruncation).
//
// Options (defaults in brackets):
//   --seed S                 random seed [1]; the same seed gives the same files
//   --ref-share F            share of instruction lines with a label reference [0.35]
//   --refs N                 aim for about N references instead of a share; lines
//                            get two references (mov [label], label) when one
//                            a line cannot reach N
//   --mix K=W,...            weights of the reference kinds imm8, imm16, imm32,
//                            disp8, disp16, disp32
//                            [imm8=0,imm16=2,imm32=22,disp8=20,disp16=2,disp32=50]
//   --far F                  share of disp32 references on call/jump lines
//                            (e8, 0f 8x), which makes them relative [0.8]
//   --comment-lines F        share of lines that are whole-line comments [0.06]
//   --blank-lines F          share of blank lines [0.03]
//   --trailing-comments F    share of instruction lines with a trailing comment [0.12]
//   --segments N             segment headers, the first at the top and the
//                            boot signature's second [2 + 1 per 256 KiB]
//   --name-words N           words in a label name, at most [3]
//   --fitting-fields         only fields whose value always fits them: the
//                            mix's imm8, imm16 and disp16 weights are 0 (an
//                            address past 0x7fff, which hex2 refuses in 2
//                            bytes). For hex2, which has no 1-byte absolute
//                            reference and refuses a 2-byte value outside
//                            -32768..32767
#include <algorithm>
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
  double mix[Kind_count] = {0, 2, 22, 20, 2, 50};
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
  if (o.labels < 4)
    usage("the program needs at least 4 labels: entry, table, pointer, 32-bit start");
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

// A general register but esp, which holds the stack.
uint32_t other_than_esp(Random& r) {
  const uint32_t reg = r.below(7);
  return reg < 4 ? reg : reg + 1;
}

// A 32-bit instruction without a reference, its length mostly short, that
// neither jumps nor stops the flow: register moves and arithmetic, a
// register's push or pop, immediates and stack operands.
std::string plain_instruction(Random& r) {
  static const uint32_t lengths[] = {1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 4, 4, 5, 6, 7};
  const uint32_t n = lengths[r.below(sizeof lengths / sizeof lengths[0])];
  const uint32_t reg = r.below(8);
  // A register-to-register ModRM byte (mod 3).
  const uint32_t rr = 0xc0 | r.below(64);
  switch (n) {
    case 1: {
      static const uint32_t one[] = {0x40, 0x48, 0x50, 0x58};  // inc, dec, push, pop r32
      const uint32_t op = one[r.below(4)];
      return hex_byte(op == 0x58 && reg == 4 ? 0x90 : op + reg);  // not pop esp
    }
    case 2: {
      static const uint32_t two[] = {0x01, 0x29, 0x31, 0x89, 0x85, 0x39, 0x21, 0x09};
      if (r.chance(0.25)) return hex_byte(0xb0 + reg) + ' ' + random_bytes(r, 1);  // mov r8, imm8
      return hex_byte(two[r.below(8)]) + ' ' + hex_byte(rr);
    }
    case 3:
      switch (r.below(3)) {
        case 0:  // add, or, and, sub, xor, cmp r32, imm8
          return "83 " + hex_byte(0xc0 | static_cast<uint32_t>(r.below(8)) << 3 | reg) + ' ' +
                 random_bytes(r, 1);
        case 1:  // mov r32, [ebp+disp8]
          return "8b " + hex_byte(0x45 | reg << 3) + ' ' + random_bytes(r, 1);
        default:  // movzx r32, r8
          return "0f b6 " + hex_byte(rr);
      }
    case 4:  // mov r32, [esp+disp8]
      return "8b " + hex_byte(0x44 | reg << 3) + " 24 " + random_bytes(r, 1);
    case 5:  // mov r32, imm32
      return hex_byte(0xb8 + other_than_esp(r)) + ' ' + random_bytes(r, 4);
    case 6:  // add, or, and, sub, xor, cmp r32, imm32
      return "81 " + hex_byte(0xc0 | static_cast<uint32_t>(r.below(8)) << 3 | reg) + ' ' +
             random_bytes(r, 4);
    default:  // mov dword [ebp+disp8], imm32
      return "c7 45 " + random_bytes(r, 5);
  }
}

// The bytes written for n hex bytes of the image: two digits and a space each.
constexpr uint64_t out_bytes(uint64_t n) {
  return 3 * n;
}

// Where addresses of 16 bits end: an imm16 holds a label below it whole, and
// a 16-bit call made below it lands where it means to.
constexpr uint32_t Below_64k = 0x10000;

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
  bool header_due = false;  // waiting for a code label to put after it
  uint32_t low_labels = 0;  // the labels placed below 0x10000
  int64_t last_code = -1;   // the last label of the code placed

  uint64_t instruction_lines = 0;
  uint64_t other_line_bytes = 0;  // every line but label definitions
  uint64_t label_line_bytes = 0;
  uint64_t refs = 0;
  uint64_t rows_searched = 0;  // label-table rows that the lookups of all references visit
  uint64_t refs_of[Kind_count] = {};
  uint64_t far_lines = 0;
  uint64_t data_bytes = 0;
  uint64_t comment_lines = 0, blank_lines = 0, trailing = 0, fill_bytes = 0;

  explicit Generator(const Options& opts) : o(opts), r(opts.seed) {
    names = make_names(r, o.labels, o.name_words);
    label_address.assign(o.labels, 0);
  }

  // The labels of the data: the descriptor table and its pointer, then one
  // in eight (the last label is always code, for the code after its island).
  bool is_data(uint32_t i) const {
    return i == 1 || i == 2 || (i >= 4 && i % 8 == 6 && i + 1 < o.labels);
  }
  // A label of the 32-bit code: not the entry, which is 16-bit.
  bool is_code32(uint32_t i) const { return i >= 3 && !is_data(i); }

  uint32_t any_label() { return r.below(o.labels); }
  uint32_t data_label() {
    while (true)
      if (const uint32_t i = r.below(o.labels); is_data(i)) return i;
  }
  uint32_t code_label() {
    while (true)
      if (const uint32_t i = r.below(o.labels); is_code32(i)) return i;
  }

  void add_line(std::string text) {
    text += '\n';
    listing_bytes += text.size();
    lines.push_back(std::move(text));
  }

  // A line of the image's bytes that is no instruction.
  void bytes_line(const std::string& text, uint32_t width) {
    address += width;
    output_bytes += out_bytes(width) + 1;
    other_line_bytes += text.size() + 1;
    add_line(text);
  }

  void place_label() {
    label_address[placed] = address;
    if (address < Below_64k) low_labels = placed + 1;
    if (!is_data(placed)) last_code = placed;
    std::string text = names[placed] + ":";
    label_line_bytes += text.size() + 1;
    add_line(std::move(text));
    ++placed;
  }

  // A header named code or data in turn, at `start` when it is not 0: the
  // fill hexlink writes up to it, eight bytes a line.
  void place_header(uint32_t start) {
    std::string text = "== ";
    text += (headers_placed % 2 == 0) ? "code" : "data";
    output_bytes += 13;  // "# 0x" + 8 digits + newline
    if (start != 0) {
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

  // Appends " name/kind": a reference to label `target`.
  void add_reference(std::string& text, Kind k, uint32_t target, bool far = false) {
    text += ' ';
    text += names[target];
    text += '/';
    text += Kind_names[k];
    ++refs;
    ++refs_of[k];
    rows_searched += target + 1;  // the table holds the labels in definition order
    if (far && k == Disp32) ++far_lines;
  }

  // The line that jumps to label `target`, `over` bytes past the line's end:
  // a short jump when it reaches.
  void jump_over(uint32_t target, uint64_t over) {
    std::string text;
    uint32_t width;
    if (over <= 127) {
      text = "eb";
      add_reference(text, Disp8, target);
      width = 2;
    } else {
      text = "e9";
      add_reference(text, Disp32, target, true);
      width = 5;
    }
    address += width;
    output_bytes += out_bytes(width) + 1;
    other_line_bytes += text.size() + 1;
    ++instruction_lines;
    add_line(std::move(text));
  }

  // The first sector: 16-bit code that loads the descriptor table and jumps
  // far into the 32-bit code at the second sector, the table (a null
  // descriptor, then 4 GiB code and data, 32-bit), its pointer, and the boot
  // signature.
  void first_sector() {
    place_header(0);
    place_label();                     // the entry
    bytes_line("fa", 1);               // cli
    bytes_line("31 c0", 2);            // xor ax, ax
    bytes_line("8e d8", 2);            // mov ds, ax
    std::string lgdt = "67 0f 01 15";  // lgdt [pointer], a 32-bit address
    add_reference(lgdt, Imm32, 2);
    bytes_line(lgdt, 8);
    bytes_line("0f 20 c0", 3);  // mov eax, cr0
    bytes_line("0c 01", 2);     // or al, 1: protection on
    bytes_line("0f 22 c0", 3);  // mov cr0, eax
    std::string far = "66 ea";  // jmp 0x8:start, offset and selector of 32 bits
    add_reference(far, Imm32, 3);
    far += " 08 00";
    bytes_line(far, 8);
    place_label();  // the descriptor table
    bytes_line("00 00 00 00 00 00 00 00", 8);
    bytes_line("ff ff 00 00 00 9a cf 00", 8);
    bytes_line("ff ff 00 00 00 92 cf 00", 8);
    place_label();  // its pointer: limit, base
    std::string pointer = "17 00";
    add_reference(pointer, Imm32, 1);
    bytes_line(pointer, 6);
    place_header(0x7dfe);
    bytes_line("55 aa", 2);
    place_label();                    // the 32-bit code
    bytes_line("66 b8 10 00", 4);     // mov ax, 0x10: the data segment
    bytes_line("8e d8", 2);           // mov ds, ax
    bytes_line("8e c0", 2);           // mov es, ax
    bytes_line("8e d0", 2);           // mov ss, ax
    bytes_line("bc 00 00 09 00", 5);  // mov esp, 0x90000
    data_bytes += 8 * 3 + 6;
  }

  // A data label, its island of bytes, and the code label after it, which
  // the code jumps to over them.
  void data_island() {
    const uint32_t size = 2 + r.below(15);
    jump_over(placed + 1, size);
    place_label();
    for (uint32_t done = 0; done < size;) {
      const uint32_t n = std::min<uint32_t>(size - done, 8 + r.below(9));
      bytes_line(random_bytes(r, n), n);
      done += n;
    }
    data_bytes += size;
    place_label();
  }

  // A segment header in the code, which the code jumps over to the label
  // after it: its start just ahead of the code, aligned as a linker script
  // would, or none.
  void code_header() {
    header_due = false;
    uint32_t start = 0;
    if (r.chance(0.8)) {
      const uint32_t align = r.chance(0.9) ? 16 : 512;
      start = (address + 5 + align - 1) & ~(align - 1);
    }
    jump_over(placed, 128);  // past a header's fill: a near jump
    if (start != 0 && start < address) start = 0;
    place_header(start);
    place_label();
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

  // One reference of kind k on the line `text`, its instruction's bytes
  // counted in `width`; a kind that cannot be made here becomes a disp32
  // call or jump.
  void one_reference(std::string& text, uint32_t& width, Kind k) {
    if (k == Disp8) {
      // A short conditional jump or loop back to the last label of the code.
      if (last_code >= 3 && address + 2 - label_address[last_code] <= 128) {
        text = r.below(4) == 0 ? "e2" : hex_byte(0x70 + r.below(16));
        add_reference(text, Disp8, static_cast<uint32_t>(last_code));
        width = 2;
        return;
      }
      k = Disp32;
    }
    if (k == Disp16) {
      if (address + 4 < Below_64k) {
        text = "66 e8";  // a 16-bit call, to a label of the code below 0x10000
        uint32_t target = 3;
        if (low_labels > 4)
          for (uint32_t i = 0; i < 8; ++i)
            if (const uint32_t t = r.below(low_labels); is_code32(t)) target = t;
        add_reference(text, Disp16, target);
        width = 4;
        return;
      }
      k = Disp32;
    }
    switch (k) {
      case Imm8:  // mov r8, imm8
        text = hex_byte(0xb0 + r.below(8));
        add_reference(text, Imm8, any_label());
        width = 2;
        return;
      case Imm16:  // mov r16, imm16
        text = "66 " + hex_byte(0xb8 + r.below(8));
        add_reference(text, Imm16, r.below(low_labels));
        width = 4;
        return;
      case Imm32:  // push imm32, mov r32, imm32
        text = r.chance(0.3) ? "68" : hex_byte(0xb8 + other_than_esp(r));
        add_reference(text, Imm32, any_label());
        width = 5;
        return;
      default:
        break;
    }
    if (r.chance(o.far)) {  // a call or a conditional jump
      const bool call = r.below(2) == 0;
      text = call ? "e8" : "0f " + hex_byte(0x80 + r.below(16));
      add_reference(text, Disp32, code_label(), true);
      width = call ? 5 : 6;
      return;
    }
    switch (r.below(5)) {
      case 0:  // mov eax, [label]
        text = "a1";
        width = 5;
        break;
      case 1:  // mov [label], eax
        text = "a3";
        width = 5;
        break;
      case 2:  // mov r32, [label]
        text = "8b " + hex_byte(0x05 + 8 * r.below(8));
        width = 6;
        break;
      case 3:  // call [label]
        text = "ff 15";
        width = 6;
        break;
      default:  // mov dword [label], imm32: four more bytes follow
        text = "c7 05";
        width = 10;
        break;
    }
    add_reference(text, Disp32, data_label());
    if (width == 10) text += ' ' + random_bytes(r, 4);
  }

  // An instruction line with 0, 1 or 2 references.
  void instruction_line(uint32_t references) {
    std::string text;
    uint32_t width = 0;
    if (references == 0) {
      text = plain_instruction(r);
      width = static_cast<uint32_t>((text.size() + 1) / 3);
    } else if (references == 1) {
      one_reference(text, width, pick_kind());
    } else {
      // mov [label], label: an absolute address and an immediate.
      text = "c7 05";
      width = 2 + 4 + 4;
      add_reference(text, Disp32, data_label());
      add_reference(text, Imm32, any_label());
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

  // The next label, where it is due: a label of the code in the flow (after
  // the header that waits for one), one of the data in its island.
  void next_label() {
    if (is_data(placed)) {
      data_island();
    } else if (header_due) {
      code_header();
    } else {
      place_label();
    }
  }

  void run() {
    first_sector();
    while (listing_bytes < o.size) {
      // Labels and headers are spread evenly over the listing.
      while (placed < o.labels &&
             static_cast<double>(placed) * o.size <= static_cast<double>(listing_bytes) * o.labels)
        next_label();
      if (!header_due && headers_placed < o.segments &&
          static_cast<double>(headers_placed) * o.size <=
              static_cast<double>(listing_bytes) * o.segments)
        header_due = placed < o.labels;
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
    while (placed < o.labels) next_label();
    // The end of the flow: hlt, and a jump back to it should an interrupt
    // wake the processor.
    bytes_line("f4", 1);
    bytes_line("eb fd", 2);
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
  put("data_bytes", g.data_bytes);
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
