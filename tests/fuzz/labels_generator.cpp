#include "tests/fuzz/labels_generator.h"

#include <cstdint>
#include <set>

namespace hexlink::fuzz {

namespace {

constexpr uint32_t Image_start = 0x7c00;
constexpr size_t Max_lines = 3000;
const std::string Outside = "outside.labels";
const std::string Stdin = "<stdin>";

// The recipe, one byte a choice; 0 once it is used up.
class recipe_reader {
 public:
  explicit recipe_reader(std::string_view bytes) : bytes_(bytes) {}
  bool more() const { return pos_ < bytes_.size(); }
  uint32_t next() { return pos_ < bytes_.size() ? static_cast<uint8_t>(bytes_[pos_++]) : 0; }
  uint32_t below(uint32_t n) { return next() % n; }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
};

std::string hex2(uint32_t v) {
  static const char digits[] = "0123456789abcdef";
  return {digits[(v >> 4) & 0xf], digits[v & 0xf]};
}

std::string hex(uint32_t v) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  do {
    s.insert(s.begin(), digits[v & 0xf]);
    v >>= 4;
  } while (v != 0);
  return s;
}

const char* const Metadata[] = {"imm8", "imm16", "imm32", "disp8", "disp16", "disp32"};
const uint32_t Widths[] = {1, 2, 4, 1, 2, 4};

struct known_label {
  std::string name;
  uint32_t address;
};

class generator {
 public:
  explicit generator(std::string_view bytes) : r_(bytes) {}
  generated run();

 private:
  // A line of the listing; its address is the running address after it.
  void line(const std::string& text, uint32_t size) {
    g_.listing += text;
    g_.listing += crlf_ ? "\r\n" : "\n";
    ++lines_;
    address_ += size;
  }
  // A fault on line `at`, about the word at `column` (from 1).
  void plant(const std::string& file, uint32_t at, uint32_t column, const char* kind) {
    g_.planted.push_back({file, at, column, kind});
  }
  std::string fresh(char prefix) { return prefix + std::to_string(serial_++); }
  std::string space() { return r_.below(8) == 0 ? "\t" : " "; }
  std::string bytes(uint32_t count) {
    std::string s;
    for (uint32_t i = 0; i < count; ++i) s += (i ? space() : "") + hex2(r_.next());
    return s;
  }
  void define(const std::string& name, const std::string& before = "", uint32_t size = 0) {
    labels_.insert(name);
    line(before + name + ":" + (r_.below(6) == 0 ? " # here" : ""), size);
    defined_.push_back({name, address_});
    placed_.push_back({name, address_});
  }
  // A label any reference may name: one defined, or one promised for later.
  std::string any_label() {
    const uint32_t pick = r_.next();
    if (!defined_.empty() && pick % 3 != 0) return defined_[pick % defined_.size()].name;
    if (!promised_.empty() && pick % 2 == 0) return promised_[pick % promised_.size()];
    promised_.push_back(fresh('P'));
    return promised_.back();
  }
  void instruction();
  void header();
  void outside_label();
  void fault();
  void limits();
  void outside_line(const std::string& text) {
    g_.files.resize(1);
    g_.files[0].first = Outside;
    g_.files[0].second += text + "\n";
    ++outside_lines_;
  }

  recipe_reader r_;
  generated g_;
  bool crlf_ = false;
  uint32_t lines_ = 0;
  uint32_t outside_lines_ = 0;
  std::string long_outside_line_;  // written last
  uint32_t address_ = Image_start;
  uint32_t serial_ = 100;             // names of three bytes at least: two would be bytes
  std::vector<known_label> defined_;  // the labels file's and the listing's
  std::vector<known_label> placed_;   // the listing's, with their addresses, for disp8
  std::vector<std::string> promised_;
  std::set<std::string> labels_;  // every name the table holds
  bool limits_done_ = false;
};

// One to four bytes of an instruction, and perhaps a reference behind them.
void generator::instruction() {
  const uint32_t count = 1 + r_.below(4);
  std::string text = bytes(count);
  uint32_t size = count;
  if (r_.below(3) != 0) {
    uint32_t kind = r_.below(6);
    std::string name;
    if (kind == 3) {
      // disp8 reaches only labels within -128..127 of the end of the line;
      // the listing's labels lie in the order of their addresses.
      const uint32_t end = address_ + size + 1;
      for (auto it = placed_.rbegin(); it != placed_.rend(); ++it) {
        const auto d = static_cast<int32_t>(it->address - end);
        if (d < -128) break;
        if (d <= 127) {
          name = it->name;
          break;
        }
      }
      if (name.empty()) kind = 0;
    }
    if (name.empty()) name = any_label();
    std::string word = name + (r_.below(8) == 0 ? "//" : "/") + Metadata[kind];
    if (r_.below(8) == 0) word += "/note";
    if (kind == 5 && r_.below(2) == 0) text = r_.below(2) ? "e8" : "0f 8" + hex(r_.below(16));
    text += space() + word;
    // The line's size, from the words it holds: a byte counts 1.
    size = 0;
    for (size_t i = 0; i < text.size();) {
      while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
      const size_t start = i;
      while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
      if (i > start) size += i - start == 2 ? 1 : Widths[kind];
    }
  }
  if (r_.below(6) == 0) text += " # " + bytes(2);
  line(text, size);
}

void generator::header() {
  const std::string name = "seg" + std::to_string(serial_++);
  switch (r_.below(4)) {
    case 0:
      line("== " + name, 0);
      break;
    case 1:
      line("== " + name + " " + (r_.below(2) ? "0x" : "") + hex(address_), 0);
      break;
    default: {
      const uint32_t start = address_ + 1 + r_.below(64);
      line("== " + name + " " + (r_.below(2) ? "0x" : "0") + hex(start) +
               (r_.below(4) == 0 ? " # start" : ""),
           0);
      address_ = start;
    }
  }
}

void generator::outside_label() {
  const std::string name = fresh('E');
  uint32_t address = r_.next() | r_.next() << 8;
  if (r_.below(2)) address |= r_.next() << 16 | r_.next() << 24;
  if (r_.below(4) == 0) outside_line(r_.below(2) ? "" : "# " + name);
  outside_line((r_.below(4) == 0 ? "  " : "") + name + " " + (r_.below(2) ? "0x" : "") +
               hex(address));
  labels_.insert(name);
  defined_.push_back({name, address});
}

void generator::fault() {
  const uint32_t next = lines_ + 1;
  switch (r_.below(20)) {
    case 0:
      line("e8 " + fresh('U') + "/disp32", 5);
      plant(Stdin, next, 4, "undefined_label");
      break;
    case 1:
      line("b8 " + any_label() + (r_.below(2) ? "" : "/note"), 2);
      plant(Stdin, next, 4, "missing_metadata");
      break;
    case 2: {
      // A short jmp, a short jcc, or a loop or jcxz, which has no long form.
      const std::string name = fresh('F');
      const uint32_t kind = r_.below(3);
      const std::string opcode = kind == 0   ? std::string("eb")
                                 : kind == 1 ? "7" + hex(r_.below(16))
                                             : "e" + hex(r_.below(4));
      line(opcode + " " + name + "/disp8", 2);
      plant(Stdin, next, 4, "disp8_out_of_range");
      const uint32_t filler = 130 + r_.below(100);
      for (uint32_t done = 0; done < filler; done += 20) line(bytes(20), 20);
      define(name);
      break;
    }
    case 3:
      line("b8 " + any_label() + (r_.below(2) ? "/imm8/imm32" : "/disp8/disp32"), 5);
      plant(Stdin, next, 4, "width_mismatch");
      break;
    case 4: {
      const char* const starts[] = {"7C00", "0X7c00", "# start", "--1", "7e00:"};
      const std::string name = "seg" + std::to_string(serial_++);
      line("== " + name + " " + starts[r_.below(5)], 0);
      plant(Stdin, next, static_cast<uint32_t>(name.size()) + 5, "bad_segment_start");
      break;
    }
    case 5:
      line("#" + std::string(511 + r_.below(100), 'x'), 0);
      plant(Stdin, next, 1, "line_too_long");
      break;
    case 6:
      if (defined_.empty()) return;
      line(defined_[r_.below(static_cast<uint32_t>(defined_.size()))].name + ":", 0);
      plant(Stdin, next, 1, "duplicate_label");
      break;
    case 7:
      line(":", 0);
      plant(Stdin, next, 1, "empty_name");
      break;
    case 8:
      line(fresh('S') + "/" + std::to_string(r_.below(10)) + ":", 0);
      plant(Stdin, next, 1, "name_with_slash");
      break;
    case 9: {
      std::string name = fresh('N');
      name.resize(501 + r_.below(10), 'n');
      define(name);
      plant(Stdin, next, 1, "name_too_long");
      break;
    }
    case 10: {
      const std::string name = fresh('D');
      labels_.insert(name);
      line(name + ": " + bytes(1 + r_.below(3)), 0);
      defined_.push_back({name, address_});
      placed_.push_back({name, address_});
      plant(Stdin, next, static_cast<uint32_t>(name.size()) + 3, "dropped_words");
      break;
    }
    case 11: {
      const uint32_t back = 1 + r_.below(16);
      if (address_ - Image_start < back) return;
      const std::string name = "low" + std::to_string(serial_++);
      line("== " + name + " " + hex(address_ - back), 0);
      plant(Stdin, next, static_cast<uint32_t>(name.size()) + 5, "segment_overlap");
      break;
    }
    case 12: {
      const std::string name = fresh('M');
      outside_line(name + (r_.below(2) ? "" : " # no address"));
      labels_.insert(name);
      plant(Outside, outside_lines_, static_cast<uint32_t>(name.size()) + 1, "missing_address");
      break;
    }
    case 13: {
      const std::string name = fresh('B');
      outside_line(name + " " + (r_.below(2) ? "7C00" : "0X10"));
      labels_.insert(name);
      plant(Outside, outside_lines_, static_cast<uint32_t>(name.size()) + 2, "bad_address");
      break;
    }
    case 14:
      // The labels file's last line: hexlink stops at a line too long, and
      // so does the pass, so no fault after it would be found.
      if (long_outside_line_.empty()) {
        const std::string name = fresh('W');
        long_outside_line_ = name + " 1 " + std::string(508 + r_.below(50), 'x');
        labels_.insert(name);
      }
      break;
    case 15: {
      // A byte with a stray character, a 0x prefix or an h suffix.
      const std::string b = hex2(r_.next());
      const std::string forms[] = {
          b + ",",  b + ";",  "," + b,       "(" + b + ")",
          "0x" + b, "0X" + b, "0" + b + "h", std::string(1, b[0]) + b[1] + "."};
      line("b0 " + forms[r_.below(8)], 2);
      plant(Stdin, next, 4, "malformed_byte");
      break;
    }
    case 16: {
      // An assembler's comment: one error, whatever its words.
      const std::string text = "; see ab " + fresh('U') + "/imm16 and " + any_label();
      line("90 " + text, 1 + 1 + 1 + 1 + 2 + 1 + 1);
      plant(Stdin, next, 4, "semicolon_comment");
      break;
    }
    case 17: {
      const char* const misspelt[] = {"dsp16", "DISP16", "disp", "imm", "Imm8", "dips32", "imm3"};
      line("b8 " + any_label() + "/" + misspelt[r_.below(7)], 2);
      plant(Stdin, next, 4, "missing_metadata");
      break;
    }
    case 18: {
      // One name defined nowhere, referred to on several lines: one error at
      // the first, one note at the second.
      const std::string name = fresh('U');
      const uint32_t count = 2 + r_.below(3);
      for (uint32_t k = 0; k < count; ++k) {
        if (k > 0 && r_.below(2)) line(bytes(1), 1);
        if (k < 2) plant(Stdin, lines_ + 1, 4, k == 0 ? "undefined_label" : "other_references");
        line("e8 " + name + "/disp16", 3);
      }
      break;
    }
    case 19: {
      // A reference before the ';' is still checked.
      const std::string name = fresh('U');
      line("90 " + name + "/disp16 ; " + name + "/disp16", 1 + 2 + 1 + 2);
      plant(Stdin, next, 4, "undefined_label");
      plant(Stdin, next, static_cast<uint32_t>(name.size()) + 12, "semicolon_comment");
      break;
    }
  }
}

// Once a recipe at most: a listing or a table as large as hexlink takes, or
// one step larger.
void generator::limits() {
  if (limits_done_) return;
  limits_done_ = true;
  const int delta = static_cast<int>(r_.below(5)) - 2;
  if (r_.below(2) == 0) {
    // Every label in all: those of the labels file and of the listing.
    const size_t want = 32768 + delta;
    while (labels_.size() < want) define(fresh('T'));
    if (delta > 0) {
      // The 32769th is the definition that went past: delta lines back.
      plant(Stdin, lines_ - static_cast<uint32_t>(delta) + 1, 1, "too_many_labels");
    }
    return;
  }
  // The promised labels first, then comment lines up to the size.
  for (const auto& name : promised_) define(name);
  promised_.clear();
  const size_t want = 0x5fffff + delta;
  const std::string eol = crlf_ ? "\r\n" : "\n";
  while (g_.listing.size() + 2 < want) {
    const size_t n = std::min<size_t>(want - g_.listing.size() - eol.size(), 400);
    const size_t before = g_.listing.size();
    line("#" + std::string(n - 1, 'c'), 0);
    if (before <= 0x5fffff && 0x5fffff < g_.listing.size())
      plant(Stdin, lines_, 1, "listing_too_large");
  }
  while (g_.listing.size() < want) {
    const size_t before = g_.listing.size();
    g_.listing += " ";
    if (before == 0x5fffff) plant(Stdin, lines_ + 1, 1, "listing_too_large");
  }
}

generated generator::run() {
  crlf_ = r_.below(16) == 0;
  // Half the recipes plant no fault, so that their listings make the round
  // trip through hexlink.
  const bool faults = r_.below(2) == 0;
  while (r_.more() && lines_ < Max_lines) {
    const uint32_t op = r_.below(32);
    if (op < 12) {
      instruction();
    } else if (op < 17) {
      const std::string name = fresh('L');
      if (r_.below(4) == 0) {
        const uint32_t count = 1 + r_.below(3);
        define(name, bytes(count) + " ", count);
      } else {
        define(name);
      }
    } else if (op < 19) {
      line(r_.below(2) ? "" : "# " + bytes(3), 0);
    } else if (op < 21) {
      header();
    } else if (op < 23) {
      outside_label();
    } else if (op < 31) {
      if (faults) {
        fault();
      } else {
        instruction();
      }
    } else if (r_.below(64) == 0) {
      // Rare: a listing of six mebibytes or a full table is slow to make.
      limits();
      break;
    }
  }
  for (const auto& name : promised_) define(name);
  if (!long_outside_line_.empty()) {
    outside_line(long_outside_line_);
    plant(Outside, outside_lines_, 1, "line_too_long");
  }
  return g_;
}

}  // namespace

generated generate(std::string_view recipe) {
  return generator(recipe).run();
}

}  // namespace hexlink::fuzz
