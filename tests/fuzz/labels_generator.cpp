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
  // An operand fault on the next line, about the word at `column`.
  void plant_decoded(uint32_t column, const char* kind) {
    g_.decoded.push_back({Stdin, lines_ + 1, column, kind});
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
  std::string plain();
  std::string listing_label();
  void instruction();
  void operand_fault();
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
  std::string zero_;  // an outside label at 0, once one is needed
};

// A real 16-bit instruction that neither jumps nor ends the flow, without a
// reference: its bytes.
std::string generator::plain() {
  const uint32_t reg = r_.below(8);
  switch (r_.below(8)) {
    case 0:
      return "90";  // nop
    case 1:
      return hex2(0x50 + reg);  // push r16
    case 2:
      return hex2(0x40 + reg);  // inc r16
    case 3: {                   // add, sub, xor, mov, cmp, test, and, or r16, r16
      static const char* const ops[] = {"01", "29", "31", "89", "39", "85", "21", "09"};
      return std::string(ops[reg]) + space() + hex2(0xc0 | r_.below(64));
    }
    case 4:
      return hex2(0xb0 + reg) + space() + bytes(1);  // mov r8, imm8
    case 5:
      return hex2(0xb8 + reg) + space() + bytes(2);  // mov r16, imm16
    case 6:
      return "83" + space() + hex2(0xc0 | r_.below(64)) + space() + bytes(1);  // add... r16, imm8
    default:
      return "8b" + space() + hex2(0x46 | reg << 3) + space() + bytes(1);  // mov r16, [bp+d8]
  }
}

// A label of the listing, which a call or a jump may land on: one placed, or
// one promised for later.
std::string generator::listing_label() {
  const uint32_t pick = r_.next();
  if (!placed_.empty() && pick % 3 != 0) return placed_[pick % placed_.size()].name;
  if (!promised_.empty() && pick % 2 == 0) return promised_[pick % promised_.size()];
  promised_.push_back(fresh('P'));
  return promised_.back();
}

// An instruction, perhaps with a reference as its operand: an immediate
// (b0+r, b8+r, 66 b8+r), a memory operand of a 32-bit address (67 a1), a
// conditional jump or loop back to a label in reach, or a call or
// conditional jump to a label of the listing.
void generator::instruction() {
  if (r_.below(3) == 0) {
    const std::string text = plain();
    uint32_t size = 0;
    for (size_t i = 0; i < text.size(); ++i)
      if (text[i] != ' ' && text[i] != '\t' &&
          (i == 0 || text[i - 1] == ' ' || text[i - 1] == '\t'))
        ++size;
    line(text + (r_.below(6) == 0 ? " # " + bytes(2) : ""), size);
    return;
  }
  uint32_t kind = r_.below(6);
  std::string opcode, name;
  uint32_t opcode_bytes = 1;
  if (kind == 3) {
    // disp8 reaches only labels within -128..127 of the end of the line;
    // the listing's labels lie in the order of their addresses.
    const uint32_t end = address_ + 2;
    for (auto it = placed_.rbegin(); it != placed_.rend(); ++it) {
      const auto d = static_cast<int32_t>(it->address - end);
      if (d < -128) break;
      if (d <= 127) {
        name = it->name;
        break;
      }
    }
    if (name.empty()) {
      kind = 0;
    } else {
      opcode = r_.below(4) == 0 ? "e2" : "7" + hex(r_.below(16));
    }
  }
  switch (kind) {
    case 0:
      opcode = hex2(0xb0 + r_.below(8));
      break;
    case 1:
      opcode = hex2(0xb8 + r_.below(8));
      break;
    case 2:
      opcode = "66" + space() + hex2(0xb8 + r_.below(8));
      opcode_bytes = 2;
      break;
    case 4:
      if (r_.below(2) == 0) {
        opcode = "e8";
      } else {
        opcode = "0f" + space() + "8" + hex(r_.below(16));
        opcode_bytes = 2;
      }
      name = listing_label();
      break;
    case 5:
      opcode = "67" + space() + "a1";
      opcode_bytes = 2;
      break;
    default:
      break;
  }
  if (name.empty()) name = any_label();
  std::string word = name + (r_.below(8) == 0 ? "//" : "/") + Metadata[kind];
  if (r_.below(8) == 0) word += "/note";
  std::string text = opcode + space() + word;
  if (r_.below(6) == 0) text += " # " + bytes(2);
  line(text, opcode_bytes + Widths[kind]);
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
      // An even fill: its zeros decode as whole instructions (00 00).
      const uint32_t start = address_ + 2 + 2 * r_.below(32);
      line("== " + name + " " + (r_.below(2) ? "0x" : "0") + hex(start) +
               (r_.below(4) == 0 ? " # start" : ""),
           0);
      address_ = start;
      // The flow of the code stops at the fill, which is no code; a mark
      // starts it again past it.
      line("#=code16", 0);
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
  const uint32_t which = r_.below(30);
  if (which >= 20) return operand_fault();
  switch (which) {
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
        // Its name is never held: the pass stops at the line.
        long_outside_line_ = name + " 1 " + std::string(508 + r_.below(50), 'x');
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

// A reference that is not the operand its instruction has, one line of the
// checks' cases, and what it draws. Each keeps the flow in step after it: an
// instruction that takes more bytes than its line has takes them from nops,
// and one that leaves bytes over leaves whole instructions (00 00, 08 00).
void generator::operand_fault() {
  // A label of the listing below 0x10000, whose address' high bytes are
  // 00 00; none when there is none.
  std::string low;
  for (auto it = placed_.rbegin(); it != placed_.rend(); ++it) {
    if (it->address < 0x10000) {
      low = it->name;
      break;
    }
  }
  const auto sled = [&] { line("90 90 90 90", 4); };
  switch (r_.below(12)) {
    case 0:  // a stray byte before an immediate: mov ax, imm16
      plant_decoded(7, "operand_field");
      line("b8 00 " + any_label() + "/imm8", 3);
      break;
    case 1:  // a stray byte before a displacement: mov bx, [disp16]
      plant_decoded(10, "operand_field");
      line("8b 1e 00 " + any_label() + "/imm8", 4);
      break;
    case 2:  // a width the instruction does not have
      plant_decoded(4, "operand_width");
      line("b8 " + any_label() + "/imm8 00", 3);
      break;
    case 3:  // the width of 32-bit code in 16-bit code
      if (low.empty()) return;
      plant_decoded(4, "code_mode");
      line("b8 " + low + "/imm32", 5);
      break;
    case 4:
      plant_decoded(7, "code_mode");
      line("66 b8 " + any_label() + "/imm16 00 00", 6);
      break;
    case 5:  // relative on an immediate
      plant_decoded(4, "operand_kind");
      line("b8 " + any_label() + "/disp16", 3);
      break;
    case 6: {  // absolute on a call's displacement: an address of 0 lands past it
      if (zero_.empty()) {
        zero_ = fresh('Z');
        outside_line(zero_ + " 0");
        labels_.insert(zero_);
        defined_.push_back({zero_, 0});
      }
      plant_decoded(4, "operand_kind");
      line("e8 " + zero_ + "/imm16", 3);
      break;
    }
    case 7:  // a far call's pointer of 32-bit code: the selector is 0000
      if (low.empty()) return;
      plant_decoded(4, "far_pointer");
      line("9a " + low + "/imm32 08 00", 7);
      break;
    case 8:  // an instruction cut short: mov byte [x], imm8 without the imm8
      plant_decoded(7, "cut_instruction");
      line("c6 06 " + any_label() + "/imm16", 4);
      sled();
      break;
    case 9: {  // a relative field before the line's end: the call lands on a nop
      const std::string name = fresh('R');
      plant_decoded(4, "relative_not_last");
      line("e8 " + name + "/disp16 90", 4);
      line("90", 1);
      define(name);
      break;
    }
    case 10:  // 32-bit code, marked so, with the width of 16-bit code
      line("#=code32", 0);
      plant_decoded(4, "code_mode");
      line("b8 " + any_label() + "/imm16", 3);
      sled();
      line("#=code16", 0);
      break;
    default:
      if (low.empty()) return;
      line("#=code32", 0);
      plant_decoded(7, "code_mode");
      line("66 b8 " + low + "/imm32", 6);
      line("#=code16", 0);
      break;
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
  // A third of the recipes plant no fault, so that their listings make the
  // round trip through hexlink; a third only operand faults, warnings that
  // the decoding of the code draws, which an error would keep it from.
  const uint32_t faults = r_.below(3);
  while (r_.more() && lines_ < Max_lines) {
    const uint32_t op = r_.below(32);
    if (op < 12) {
      instruction();
    } else if (op < 17) {
      const std::string name = fresh('L');
      if (r_.below(4) == 0) {
        const uint32_t count = 1 + r_.below(3);
        std::string nops;
        for (uint32_t k = 0; k < count; ++k) nops += "90 ";
        define(name, nops, count);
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
      if (faults == 2) {
        fault();
      } else if (faults == 1) {
        operand_fault();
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
