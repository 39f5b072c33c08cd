// hexlink_peers: the inputs of the peers that the benchmark measures hexlink
// against, made from a listing, and the packer of hexlink's output.
//
//   hexlink_peers hex2 < listing > FILE.hex2   input of hex2 (mescc-tools)
//   hexlink_peers nasm < listing > FILE.asm    a NASM source (-f bin)
//   hexlink_peers pack < resolved > image      the bytes of hexlink's output
//
// The listing is read by the rules of hexlink's reference (README.md): a word
// that begins with '#' is a comment to the end of its line; one whose last
// byte is ':' defines a label, and the rest of its line is dropped; "=="
// is a segment header (its name, then optionally its start in hex); a word
// of two characters is a byte; anything else is a reference
// NAME/METADATA, written as the first of imm8, imm16, imm32, disp8, disp16,
// disp32 that it carries. disp8 and disp16 are measured from the address
// past the line; disp32 too when the line's first word is e8 or e9, or 0f
// followed by a word that begins with '8', and is the label's address
// otherwise. The image starts at 0x7c00; a header whose start lies above the
// running address fills the gap with zero bytes.
//
// Both peers get the same image, line for line:
//   hex2   bytes as they are; imm16 as $L, imm32 and absolute disp32 as &L;
//          a relative field as !L>E, @L>E or %L>E (1, 2 or 4 bytes of L - E),
//          where :E is a label placed at the end of the line. hex2 has no
//          1-byte absolute reference: a listing with imm8 is refused. hex2
//          itself refuses a 2-byte value outside -32768..32767, which
//          hexlink cuts to 16 bits: imm16 of a label at 0x8000 or above, a
//          disp16 further than that (hexlink_generate --fitting-fields
//          makes listings without such fields). The fill of a segment header is written out as 00
//          bytes. To be run as hex2 --architecture x86 --little-endian --base-address 0x7c00.
//   nasm   org 0x7c00; bytes and 1-byte fields as db, 2-byte as dw, 4-byte
//          as dd; a relative field as L - E, with E: at the end of the line;
//          the fill as times START - 0x7c00 - ($ - $$) db 0, counted by NASM.
//          To be run as nasm -f bin -w-number-overflow (imm8 is the low byte
//          of an address, which NASM warns about).
// Labels are renamed L0, L1, ... in the order they are first seen, since the
// listing's names hold characters ('$', ':', '-') that neither peer takes;
// line ends are E0, E1, ... Comments are kept, so that each peer reads
// about as much text as hexlink does. A listing the converter cannot carry
// over (a reference to a label it does not define, a byte that is not hex,
// conflicting widths) is refused, with its line, and status 1.
//
// pack reads hexlink's output (lines of "xx " words; lines that begin with
// '#' are address comments) and writes the bytes, like
// grep -v '^#' | xxd -r -p.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

enum class peer { hex2, nasm };

enum class field { imm8, imm16, imm32, disp8, disp16, disp32, none };
constexpr std::string_view Field_names[] = {"imm8", "imm16", "imm32", "disp8", "disp16", "disp32"};
constexpr int Field_widths[] = {1, 2, 4, 1, 2, 4};
constexpr uint32_t Image_start = 0x7c00;

std::string read_all(FILE* f) {
  std::string s;
  char buf[1 << 16];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  if (std::ferror(f)) {
    std::perror("hexlink_peers: reading standard input");
    std::exit(2);
  }
  return s;
}

void write_all(const std::string& s) {
  if (std::fwrite(s.data(), 1, s.size(), stdout) != s.size() || std::fflush(stdout) != 0) {
    std::perror("hexlink_peers: writing standard output");
    std::exit(2);
  }
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct reference {
  uint32_t label;
  field f;
  bool relative;
};

// One word of a line that puts bytes into the image.
struct item {
  bool is_byte;
  uint8_t byte;
  reference ref;
};

class converter {
 public:
  explicit converter(peer p) : peer_(p) {
    if (peer_ == peer::nasm) out_ = "bits 32\norg 0x7c00\n";
  }

  void line(std::string_view text, uint64_t number) {
    number_ = number;
    std::vector<std::string_view> words;
    std::string_view comment;
    bool has_comment = false;
    size_t i = 0;
    while (i < text.size()) {
      while (i < text.size() && is_blank(text[i])) ++i;
      if (i == text.size()) break;
      if (text[i] == '#') {
        comment = text.substr(i + 1);
        has_comment = true;
        break;
      }
      size_t start = i;
      while (i < text.size() && !is_blank(text[i])) ++i;
      words.push_back(text.substr(start, i - start));
    }

    std::vector<item> items;
    uint32_t size = 0;
    std::string_view definition;
    bool defines = false;
    bool header = false;
    std::string_view header_start;
    for (size_t w = 0; w < words.size(); ++w) {
      std::string_view word = words[w];
      if (word.back() == ':') {
        definition = word.substr(0, word.size() - 1);
        if (definition.empty()) fail("a definition without a name", word);
        defines = true;
        has_comment = false;  // dropped with the rest of the line
        break;
      }
      if (word == "==") {
        header = true;
        if (w + 2 < words.size()) header_start = words[w + 2];
        break;
      }
      if (word.size() == 2) {
        int hi = hex_digit(word[0]), lo = hex_digit(word[1]);
        if (hi < 0 || lo < 0) fail("a byte that is not two hex digits", word);
        items.push_back({true, static_cast<uint8_t>(hi * 16 + lo), {}});
        size += 1;
        continue;
      }
      reference r = parse_reference(word, words);
      items.push_back({false, 0, r});
      size += static_cast<uint32_t>(Field_widths[static_cast<int>(r.f)]);
    }

    bool any_relative = false;
    for (const item& it : items) any_relative |= !it.is_byte && it.ref.relative;
    uint32_t end_label = any_relative ? line_ends_++ : 0;
    if (peer_ == peer::hex2) {
      write_hex2(items, end_label);
    } else {
      write_nasm(items, end_label);
    }
    address_ += size;

    if (defines) {
      uint32_t id = label_id(definition);
      if (defined_[id]) fail("a label defined twice", definition);
      defined_[id] = true;
      out_ += peer_ == peer::hex2 ? ":L" : "L";
      out_ += std::to_string(id);
      if (peer_ == peer::nasm) out_ += ':';
      if (!items.empty()) out_ += '\n';
    }
    if (header) segment(header_start);
    if (has_comment) {
      if (!out_.empty() && out_.back() != '\n') out_ += ' ';
      out_ += peer_ == peer::hex2 ? '#' : ';';
      out_ += comment;
    }
    out_ += '\n';
  }

  // Every referenced label must be defined: the peers have no labels file.
  std::string finish() {
    for (size_t id = 0; id < defined_.size(); ++id) {
      if (!defined_[id]) {
        std::fprintf(stderr, "hexlink_peers: label '%s' is referenced but not defined\n",
                     names_[id].c_str());
        std::exit(1);
      }
    }
    return std::move(out_);
  }

 private:
  [[noreturn]] void fail(const char* why, std::string_view word) {
    std::fprintf(stderr, "hexlink_peers: line %llu: %s: '%.*s'\n",
                 static_cast<unsigned long long>(number_), why, static_cast<int>(word.size()),
                 word.data());
    std::exit(1);
  }

  uint32_t label_id(std::string_view name) {
    auto [it, added] = ids_.try_emplace(std::string(name), static_cast<uint32_t>(names_.size()));
    if (added) {
      names_.emplace_back(name);
      defined_.push_back(false);
    }
    return it->second;
  }

  // The name before the first '/' (after any it begins with), and the
  // fields its metadata carry: the first one is written, the widest one is
  // what hexlink counts, and the two must agree.
  reference parse_reference(std::string_view word, const std::vector<std::string_view>& words) {
    size_t p = 0;
    while (p < word.size() && word[p] == '/') ++p;
    size_t slash = word.find('/', p);
    if (slash == std::string_view::npos) fail("a reference without metadata", word);
    std::string_view name = word.substr(p, slash - p);
    if (name.empty()) fail("a reference without a name", word);
    field first = field::none;
    int widest = 0;
    size_t q = slash + 1;
    while (q <= word.size()) {
      size_t next = word.find('/', q);
      if (next == std::string_view::npos) next = word.size();
      std::string_view meta = word.substr(q, next - q);
      for (int f = 0; f < 6; ++f) {
        if (meta == Field_names[f]) {
          if (first == field::none || f < static_cast<int>(first)) first = static_cast<field>(f);
          if (Field_widths[f] > widest) widest = Field_widths[f];
        }
      }
      q = next + 1;
    }
    if (first == field::none) fail("a reference without a field", word);
    if (Field_widths[static_cast<int>(first)] != widest) fail("conflicting field widths", word);
    bool relative = first == field::disp8 || first == field::disp16;
    if (first == field::disp32) relative = call_or_jump(words);
    if (peer_ == peer::hex2 && first == field::imm8)
      fail("hex2 has no 1-byte absolute reference (imm8)", word);
    return {label_id(name), first, relative};
  }

  // The line's first word names e8 or e9, or 0f with a second word that
  // begins with '8'.
  static bool call_or_jump(const std::vector<std::string_view>& words) {
    std::string_view first = words[0];
    size_t p = 0;
    while (p < first.size() && first[p] == '/') ++p;
    first = first.substr(p, first.find('/', p) - p);
    if (first == "e8" || first == "e9") return true;
    return first == "0f" && words.size() > 1 && words[1][0] == '8';
  }

  void write_hex2(const std::vector<item>& items, uint32_t end_label) {
    static const char Digits[] = "0123456789abcdef";
    static const char Relative_sigil[] = {'!', '@', '%'};
    for (const item& it : items) {
      if (it.is_byte) {
        out_ += Digits[it.byte >> 4];
        out_ += Digits[it.byte & 15];
      } else {
        int f = static_cast<int>(it.ref.f);
        int width = Field_widths[f];
        if (it.ref.relative) {
          out_ += Relative_sigil[width == 1 ? 0 : width == 2 ? 1 : 2];
        } else {
          out_ += width == 2 ? '$' : '&';
        }
        out_ += 'L';
        out_ += std::to_string(it.ref.label);
        if (it.ref.relative) {
          out_ += ">E";
          out_ += std::to_string(end_label);
        }
      }
      out_ += ' ';
    }
    if (end_label_used(items)) {
      out_ += ":E";
      out_ += std::to_string(end_label);
    }
  }

  void write_nasm(const std::vector<item>& items, uint32_t end_label) {
    static const char Digits[] = "0123456789abcdef";
    int directive_width = 0;  // of the directive open on the current line
    for (const item& it : items) {
      int width = it.is_byte ? 1 : Field_widths[static_cast<int>(it.ref.f)];
      if (width != directive_width) {
        if (directive_width != 0) out_ += '\n';
        out_ += width == 1 ? "db " : width == 2 ? "dw " : "dd ";
        directive_width = width;
      } else {
        out_ += ',';
      }
      if (it.is_byte) {
        out_ += "0x";
        out_ += Digits[it.byte >> 4];
        out_ += Digits[it.byte & 15];
      } else {
        out_ += 'L';
        out_ += std::to_string(it.ref.label);
        if (it.ref.relative) {
          out_ += "-E";
          out_ += std::to_string(end_label);
        }
      }
    }
    if (end_label_used(items)) {
      out_ += "\nE";
      out_ += std::to_string(end_label);
      out_ += ':';
    }
  }

  static bool end_label_used(const std::vector<item>& items) {
    for (const item& it : items)
      if (!it.is_byte && it.ref.relative) return true;
    return false;
  }

  // A header with a start above the running address fills up to it.
  void segment(std::string_view start_word) {
    if (start_word.empty() || start_word[0] == '#') return;
    std::string_view digits = start_word;
    if (digits.size() > 2 && digits[0] == '0' && digits[1] == 'x') digits.remove_prefix(2);
    uint64_t start = 0;
    for (char c : digits) {
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) || start > 0xffffffffu)
        fail("a segment start that is not a lowercase hex number", start_word);
      start = start * 16 + static_cast<uint64_t>(hex_digit(c));
    }
    if (start <= address_) return;
    if (peer_ == peer::hex2) {
      for (uint64_t a = address_; a < start; ++a)
        out_ += (a - address_) % 16 == 15 ? "00\n" : "00 ";
    } else {
      char buf[64];
      std::snprintf(buf, sizeof buf, "times 0x%llx - 0x%x - ($ - $$) db 0",
                    static_cast<unsigned long long>(start), Image_start);
      out_ += buf;
    }
    address_ = static_cast<uint32_t>(start);
  }

  peer peer_;
  std::string out_;
  uint64_t number_ = 0;
  uint32_t address_ = Image_start;
  uint32_t line_ends_ = 0;
  std::unordered_map<std::string, uint32_t> ids_;
  std::vector<std::string> names_;
  std::vector<bool> defined_;
};

int convert(peer p) {
  std::string listing = read_all(stdin);
  converter c(p);
  size_t start = 0;
  uint64_t number = 1;
  while (start < listing.size()) {
    size_t newline = listing.find('\n', start);
    if (newline == std::string::npos) newline = listing.size();
    c.line(std::string_view(listing).substr(start, newline - start), number++);
    start = newline + 1;
  }
  write_all(c.finish());
  return 0;
}

int pack() {
  std::string text = read_all(stdin);
  std::string image;
  image.reserve(text.size() / 3);
  size_t i = 0;
  uint64_t line = 1;
  while (i < text.size()) {
    if (text[i] == '#') {  // an address comment, to the end of its line
      while (i < text.size() && text[i] != '\n') ++i;
      continue;
    }
    char c = text[i];
    if (c == '\n') ++line;
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    int hi = hex_digit(c);
    int lo = i + 1 < text.size() ? hex_digit(text[i + 1]) : -1;
    if (hi < 0 || lo < 0) {
      std::fprintf(stderr, "hexlink_peers pack: line %llu: not a hex byte\n",
                   static_cast<unsigned long long>(line));
      return 1;
    }
    image += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  write_all(image);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view mode = argc == 2 ? argv[1] : "";
  if (mode == "hex2") return convert(peer::hex2);
  if (mode == "nasm") return convert(peer::nasm);
  if (mode == "pack") return pack();
  std::fprintf(stderr,
               "usage: hexlink_peers hex2 < listing > FILE.hex2\n"
               "       hexlink_peers nasm < listing > FILE.asm\n"
               "       hexlink_peers pack < hexlink-output > image\n");
  return 2;
}
