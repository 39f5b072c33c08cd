#include "tests/fuzz/labels_model.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <unordered_map>

namespace hexlink::fuzz {

namespace {

constexpr size_t Content_room = 511;  // bytes of a line before its newline
constexpr size_t Listing_room = 0x5fffff;
constexpr size_t Label_rows = 32768;
constexpr uint64_t Heap_room = 0x800000;  // the names, each its length + 8, one byte free
constexpr size_t Name_room = 500;         // "NAME 0x%08x\n" in 512 bytes
constexpr uint32_t Image_start = 0x7c00;
constexpr uint32_t Huge = 1 << 20;
constexpr uint64_t Image_warned = uint64_t{16} << 20;  // past it, a fill warns
const std::string Stdin = "<stdin>";

bool is_space(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

// The words of one line; a comment runs from its '#' to the newline.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (true) {
    while (i < line.size() && is_space(line[i])) ++i;
    if (i >= line.size()) return words;
    const size_t start = i;
    if (line[i] == '#') {
      while (i < line.size() && line[i] != '\n') ++i;
    } else {
      while (i < line.size() && !is_space(line[i])) ++i;
    }
    words.push_back(line.substr(start, i - start));
  }
}

// The pieces of a word at runs of '/': the datum, then the metadata.
std::vector<std::string_view> pieces(std::string_view word) {
  std::vector<std::string_view> out;
  size_t p = 0;
  while (true) {
    while (p < word.size() && word[p] == '/') ++p;
    const size_t start = p;
    while (p < word.size() && word[p] != '/') ++p;
    out.push_back(word.substr(start, p - start));
    if (p >= word.size()) return out;
  }
}

bool has(std::string_view word, std::string_view metadata) {
  const auto parts = pieces(word);
  for (size_t i = 1; i < parts.size() && !parts[i].empty(); ++i)
    if (parts[i] == metadata) return true;
  return false;
}

int measured_width(std::string_view word) {
  if (has(word, "imm32") || has(word, "disp32")) return 4;
  if (has(word, "imm16") || has(word, "disp16")) return 2;
  return 1;
}

// The metadata that says how a reference is written, or "".
std::string_view field_of(std::string_view word) {
  for (std::string_view m : {"imm8", "imm16", "imm32", "disp8", "disp16", "disp32"})
    if (has(word, m)) return m;
  return "";
}

int written_width(std::string_view field) {
  if (field == "imm8" || field == "disp8") return 1;
  if (field == "imm16" || field == "disp16") return 2;
  return 4;
}

bool is_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// An optional '-', an optional "0" and then an optional "x", lowercase digits.
bool hex_shaped(std::string_view s) {
  if (s.empty()) return false;
  size_t p = 0;
  if (s[p] == '-') ++p;
  if (p < s.size() && s[p] == '0') {
    ++p;
    if (p < s.size() && s[p] == 'x') ++p;
  }
  for (; p < s.size(); ++p)
    if (!is_digit(s[p])) return false;
  return true;
}

uint32_t hex_value(std::string_view s) {
  size_t p = 0;
  bool negative = false;
  if (p < s.size() && s[p] == '-') {
    negative = true;
    ++p;
  }
  if (p < s.size() && s[p] == '0') {
    ++p;
    if (p >= s.size()) return 0;
    if (s[p] == 'x') ++p;
  }
  uint32_t v = 0;
  for (; p < s.size(); ++p)
    v = v * 16 + static_cast<uint32_t>(s[p] <= '9' ? s[p] - '0' : s[p] - 'a' + 10);
  return negative ? 0u - v : v;
}

struct text_line {
  std::string_view text;
  size_t offset;
  size_t content;  // bytes before the newline
};

std::vector<text_line> lines_of(std::string_view text) {
  std::vector<text_line> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    const bool newline = end != std::string_view::npos;
    end = newline ? end + 1 : text.size();
    lines.push_back({text.substr(pos, end - pos), pos, end - pos - (newline ? 1 : 0)});
    pos = end;
  }
  return lines;
}

bool ends_the_count(std::string_view w) {
  return w[0] == '#' || w.back() == ':' || w == "==";
}

uint32_t size_of(const std::vector<std::string_view>& words) {
  uint32_t size = 0;
  for (auto w : words) {
    if (ends_the_count(w)) break;
    size += static_cast<uint32_t>(measured_width(w));
  }
  return size;
}

bool relative_disp32(const std::vector<std::string_view>& words) {
  if (words.empty()) return false;
  const auto datum = pieces(words[0])[0];
  if (datum == "e8" || datum == "e9") return true;
  return datum == "0f" && words.size() > 1 && words[1][0] == '8';
}

// A byte word's value, two hex digits in either case, or -1.
int byte_of(std::string_view w) {
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (w.size() != 2 || digit(w[0]) < 0 || digit(w[1]) < 0) return -1;
  return digit(w[0]) * 16 + digit(w[1]);
}

// The words of a line that its size counts: up to a comment, a definition
// or "==".
size_t counted_words(const std::vector<std::string_view>& words) {
  size_t n = 0;
  while (n < words.size() && !ends_the_count(words[n])) ++n;
  return n;
}

// Whether imm8 or imm16 keeps a value: it fits the field unsigned, or is a
// negative number that sign-extends back from it.
bool fits(std::string_view field, uint32_t v) {
  if (field == "imm8") return v <= 0xff || v >= 0xffffff80u;
  if (field == "imm16") return v <= 0xffff || v >= 0xffff8000u;
  return true;
}

std::string hex2(uint32_t v) {
  static const char digits[] = "0123456789abcdef";
  return {digits[(v >> 4) & 0xf], digits[v & 0xf]};
}

// The column of a word of a line, counted from 1.
uint32_t column_of(std::string_view word, std::string_view line) {
  return static_cast<uint32_t>(word.data() - line.data()) + 1;
}

bool hex_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_byte(std::string_view w) {
  return w.size() == 2 && hex_char(w[0]) && hex_char(w[1]);
}

// Whether a word of three bytes or more, without a '/', is a byte written
// with more than its two digits: punctuation around them, then "0x" and one
// or two digits (or three, the first a 0), or two digits (or three, the
// first a 0) and an "h" after a first decimal digit.
bool spelt_byte(std::string_view w) {
  if (w.find('/') != std::string_view::npos) return false;
  const std::string_view punctuation = "!\"#$%&'()*+,.:;<=>?@[\\]^`{|}~";
  size_t b = 0, e = w.size();
  while (b < e && punctuation.find(w[b]) != std::string_view::npos) ++b;
  while (e > b && punctuation.find(w[e - 1]) != std::string_view::npos) --e;
  const std::string_view core = w.substr(b, e - b);
  auto digits_ok = [](std::string_view d, bool one) {
    if (d.size() == 3 && d[0] == '0') d = d.substr(1);
    if (d.size() == 1) return one && hex_char(d[0]);
    return d.size() == 2 && hex_char(d[0]) && hex_char(d[1]);
  };
  if (core.size() >= 3 && core[0] == '0' && (core[1] == 'x' || core[1] == 'X'))
    return digits_ok(core.substr(2), true);
  if (core.size() >= 3 && (core.back() == 'h' || core.back() == 'H') && core[0] >= '0' &&
      core[0] <= '9')
    return digits_ok(core.substr(0, core.size() - 1), false);
  return core.size() < w.size() && is_byte(core);
}

struct entry {
  std::string name;
  uint32_t address;
  bool known;
  std::string file;
  uint32_t line;
  uint32_t column;
};

struct reference {
  std::string_view word;
  std::string_view datum;
  uint32_t line;
  uint32_t column;
  uint32_t after;  // the running address past its line
};

class model {
 public:
  labels_verdict run(const std::vector<named_file>& files, const std::string& listing);

 private:
  void find(const std::string& file, uint32_t line, uint32_t column, const char* kind,
            bool error = true) {
    v_.findings.push_back({file, line, column, kind});
    errors_ = errors_ || error;
    // These say why in a note of advice, at the same word.
    for (const char* advised : {"malformed_byte",    "semicolon_comment",      "glued_comment",
                                "glued_header",      "byte_order_mark",        "width_mismatch",
                                "bad_segment_start", "missing_address",        "bad_address",
                                "missing_metadata",  "disp8_out_of_range",     "line_too_long",
                                "listing_too_large", "labels_file_too_large",  "too_many_labels",
                                "names_too_large",   "name_with_slash",        "name_too_long",
                                "binary_listing",    "listing_as_labels_file", "dropped_words",
                                "copied_not_a_byte", "dropped_header_words",   "start_as_name",
                                "oversized_image",   "address_wrap",           "truncation"})
      if (std::string_view(kind) == advised) v_.findings.push_back({file, line, column, "advice"});
  }
  void define(std::string_view name, const std::string& file, uint32_t line, uint32_t column,
              uint32_t address, bool known);
  void labels_file(const named_file& f);
  bool is_listing(const named_file& f);
  void walk(const std::string& listing);
  void line_checks(const std::vector<std::string_view>& words, uint32_t line,
                   std::string_view text);
  void check(const reference& r);
  void place(const std::string& listing);

  labels_verdict v_;
  bool errors_ = false;
  std::vector<entry> table_;
  std::unordered_map<std::string, size_t> index_;
  uint64_t heap_ = 0;
  bool table_said_ = false, heap_said_ = false;
  std::vector<reference> references_;
  // The names defined nowhere, each reported at its first reference, and
  // whether a note already gives its others.
  std::unordered_map<std::string, bool> undefined_;
  std::set<uint32_t> accepted_lines_;  // of the listing's definitions that are labels
};

void model::define(std::string_view name, const std::string& file, uint32_t line, uint32_t column,
                   uint32_t address, bool known) {
  if (name.empty()) return find(file, line, column, "empty_name");
  if (name.find('/') != std::string_view::npos) return find(file, line, column, "name_with_slash");
  if (name.size() > Name_room) find(file, line, column, "name_too_long");
  const std::string key(name);
  if (auto it = index_.find(key); it != index_.end()) {
    find(file, line, column, "duplicate_label");
    const entry& first = table_[it->second];
    find(first.file, first.line, first.column, "first_definition", false);
    return;
  }
  index_[key] = table_.size();
  table_.push_back({key, address, known, file, line, column});
  if (file == Stdin) accepted_lines_.insert(line);
  if (table_.size() > Label_rows && !table_said_) {
    table_said_ = true;
    find(file, line, column, "too_many_labels");
  }
  heap_ += name.size() + 8;
  if (heap_ >= Heap_room && !heap_said_) {
    heap_said_ = true;
    find(file, line, column, "names_too_large");
  }
}

// A labels file that is a listing: its first line with a word other than
// a comment begins with "==" or a definition, or is a byte alone, or a byte
// before a byte or before a word with a '/'. One error, and nothing of the
// file read.
bool model::is_listing(const named_file& f) {
  uint32_t n = 0;
  for (const auto& line : lines_of(f.second)) {
    ++n;
    const auto words = words_of(line.text);
    if (words.empty() || words[0][0] == '#') continue;
    const auto w = words[0];
    bool listing = w == "==" || w.back() == ':';
    if (is_byte(w)) {
      listing = listing || words.size() == 1 || words[1][0] == '#' || words[1].size() == 2 ||
                words[1].find('/') != std::string_view::npos;
    }
    if (listing) find(f.first, n, column_of(w, line.text), "listing_as_labels_file");
    return listing;
  }
  return false;
}

void model::labels_file(const named_file& f) {
  if (is_listing(f)) return;
  uint32_t n = 0;
  for (const auto& line : lines_of(f.second)) {
    ++n;
    // hexlink stops at a line too long: nothing of it or after it is read.
    if (line.content > Content_room) {
      find(f.first, n, 1, "line_too_long");
      return;
    }
    auto words = words_of(line.text);
    // A byte order mark at the file's start is one error, and the name is
    // read without it.
    if (n == 1 && !words.empty() && words[0].substr(0, 3) == "\xef\xbb\xbf") {
      find(f.first, 1, column_of(words[0], line.text), "byte_order_mark");
      words[0].remove_prefix(3);
      if (words[0].empty()) words.erase(words.begin());
    }
    if (words.empty() || words[0][0] == '#') continue;
    const uint32_t column = column_of(words[0], line.text);
    if (words.size() < 2 || words[1][0] == '#') {
      define(words[0], f.first, n, column, 0, false);
      find(f.first, n, column + static_cast<uint32_t>(words[0].size()), "missing_address");
    } else if (!hex_shaped(words[1])) {
      define(words[0], f.first, n, column, 0, false);
      find(f.first, n, column_of(words[1], line.text), "bad_address");
    } else {
      define(words[0], f.first, n, column, hex_value(words[1]), true);
    }
  }
}

// The mistake a word opens the rest of its line with, as hexlink-labels
// names it, or null: a ';' first, a UTF-8 byte order mark first, "==" first
// in a word without '/' ("==boot"), or a '#' after the first byte, but in
// the name of a word with metadata ("a#b/imm8"). The word is a byte or a
// reference.
const char* mistake_of(std::string_view w) {
  if (w[0] == ';') return "semicolon_comment";
  if (w.size() >= 3 && w.substr(0, 3) == "\xef\xbb\xbf") return "byte_order_mark";
  const size_t slash = w.find('/');
  if (w.size() > 2 && w.substr(0, 2) == "==" && slash == std::string_view::npos)
    return "glued_header";
  const size_t hash = w.find('#', 1);
  if (hash == std::string_view::npos ||
      (slash != std::string_view::npos && slash > 0 && hash < slash))
    return nullptr;
  return "glued_comment";
}

// The checks of what a line's bytes say: two-character words that are not
// bytes. (What its instructions are is the decoder's, whose warnings the
// runs silence: harness.h.) On a line with a word that begins with ';',
// whose error stands for the rest of the line, only the words before it are
// checked.
void model::line_checks(const std::vector<std::string_view>& words, uint32_t line,
                        std::string_view text) {
  const auto col = [&](std::string_view w) { return column_of(w, text); };
  const size_t counted = counted_words(words);
  size_t semicolon = 0;
  while (semicolon < counted && mistake_of(words[semicolon]) == nullptr) ++semicolon;
  for (size_t i = 0; i < semicolon; ++i) {
    const auto w = words[i];
    if (w.size() == 2 && byte_of(w) < 0) find(Stdin, line, col(w), "copied_not_a_byte", false);
  }
}

void model::walk(const std::string& listing) {
  uint32_t address = Image_start;
  uint64_t image = 0;  // the bytes past Image_start, fills too
  bool image_said = false;
  bool binary_said = false;
  uint32_t n = 0;
  for (const auto& line : lines_of(listing)) {
    ++n;
    if (line.offset <= Listing_room && Listing_room < line.offset + line.text.size())
      find(Stdin, n, 1, "listing_too_large");
    // A line with a NUL byte is no words; the first of the listing is one
    // error.
    if (line.text.find('\0') != std::string_view::npos) {
      if (!binary_said) find(Stdin, n, 0, "binary_listing");
      binary_said = true;
      continue;
    }
    if (line.content > Content_room) find(Stdin, n, 1, "line_too_long");
    const auto words = words_of(line.text);
    // From a word that opens a mistake on, one error and nothing checked.
    bool semicolon = false;
    for (const auto w : words) {
      if (w[0] == '#' || w.back() == ':' || w == "==") break;
      semicolon = semicolon || mistake_of(w) != nullptr;
    }
    line_checks(words, n, line.text);
    const uint32_t size = size_of(words);
    if (!semicolon && uint64_t{address} + size >= uint64_t{1} << 32) {
      // At the word whose bytes reach 2^32.
      const uint64_t to_top = (uint64_t{1} << 32) - address;
      uint64_t offset = 0;
      for (size_t k = 0; k < counted_words(words); ++k) {
        offset += words[k].size() == 2 ? 1 : static_cast<uint64_t>(measured_width(words[k]));
        if (offset >= to_top) {
          find(Stdin, n, column_of(words[k], line.text), "address_wrap", false);
          break;
        }
      }
    }
    image += size;
    address += size;
    semicolon = false;
    for (size_t i = 0; i < words.size(); ++i) {
      const auto w = words[i];
      const uint32_t column = column_of(w, line.text);
      if (w[0] == '#') break;
      if (w.back() == ':') {
        define(w.substr(0, w.size() - 1), Stdin, n, column, address, true);
        if (i + 1 < words.size() && words[i + 1][0] != '#')
          find(Stdin, n, column_of(words[i + 1], line.text), "dropped_words", false);
        break;
      }
      if (w == "==") {
        if (i + 2 >= words.size() && i + 1 < words.size()) {
          // A name that reads as a number, and no start.
          const auto name = words[i + 1];
          const size_t first = name[0] == '-' ? 1 : 0;
          if (hex_shaped(name) && first < name.size() && name[first] >= '0' && name[first] <= '9')
            find(Stdin, n, column_of(name, line.text), "start_as_name", false);
        }
        if (i + 3 < words.size() && words[i + 3][0] != '#')
          find(Stdin, n, column_of(words[i + 3], line.text), "dropped_header_words", false);
        if (i + 2 < words.size()) {
          const auto start = words[i + 2];
          const uint32_t at = column_of(start, line.text);
          if (!hex_shaped(start)) {
            find(Stdin, n, at, "bad_segment_start");
          } else if (hex_value(start) > address) {
            const uint64_t fill = hex_value(start) - address;
            if (!image_said && image + fill > Image_warned) {
              image_said = true;
              find(Stdin, n, at, "oversized_image", false);
            }
            image += fill;
            address = hex_value(start);
          } else if (hex_value(start) < address) {
            find(Stdin, n, at, "segment_overlap", false);
            find(Stdin, n, at, "segment_overlap_advice", false);
          }
        }
        break;
      }
      if (const char* mistake = mistake_of(w); mistake != nullptr && !semicolon) {
        semicolon = true;
        find(Stdin, n, column, mistake);
      }
      if (w.size() == 2 || semicolon) continue;
      references_.push_back({w, pieces(w)[0], n, column, address});
    }
  }
}

void model::check(const reference& r) {
  const auto it = index_.find(std::string(r.datum));
  const auto field = field_of(r.word);
  const uint32_t line = r.line, column = r.column;
  if (it == index_.end() && field.empty() && spelt_byte(r.word))
    return find(Stdin, line, column, "malformed_byte");
  // A word without '/' that names no label is no reference: one error.
  const bool no_slash = r.word.find('/') == std::string_view::npos;
  if (it == index_.end() && r.datum.empty()) {
    find(Stdin, line, column, "undefined_label");
    find(Stdin, line, column, "advice", false);  // its name is empty
  } else if (it == index_.end() && !(no_slash && field.empty())) {
    // One error a name, at its first reference; a note at its second.
    const auto [name, first] = undefined_.try_emplace(std::string(r.datum), false);
    if (first) {
      find(Stdin, line, column, "undefined_label");
    } else if (!name->second) {
      name->second = true;
      find(Stdin, line, column, "other_references", false);
    }
  }
  if (field.empty()) return find(Stdin, line, column, "missing_metadata");
  if (written_width(field) != measured_width(r.word)) {
    find(Stdin, line, column, "width_mismatch");
  } else if (it != index_.end() && table_[it->second].known &&
             !fits(field, table_[it->second].address)) {
    find(Stdin, line, column, "truncation", false);
  }
  if (it == index_.end() || field != "disp8" || !table_[it->second].known) return;
  const auto distance = static_cast<int32_t>(table_[it->second].address - r.after);
  if (distance < -128 || distance > 127) find(Stdin, line, column, "disp8_out_of_range");
}

// The image hexlink writes, byte by byte, with the labels known: each label
// of the listing takes the first byte written after its definition.
void model::place(const std::string& listing) {
  uint32_t address = Image_start;
  std::vector<size_t> waiting;
  auto written = [&](const std::string& byte) {
    for (size_t i : waiting) v_.placed[i].next_byte = byte;
    waiting.clear();
  };
  uint32_t n = 0;
  for (const auto& line : lines_of(listing)) {
    ++n;
    const auto words = words_of(line.text);
    const uint32_t size = size_of(words);
    if (address + size < address) v_.huge = true;  // past 2^32
    address += size;
    const bool relative = relative_disp32(words);
    for (size_t i = 0; i < words.size(); ++i) {
      const auto w = words[i];
      if (w[0] == '#') break;
      if (w.back() == ':') {
        if (accepted_lines_.count(n)) {
          waiting.push_back(v_.placed.size());
          v_.placed.push_back({std::string(w.substr(0, w.size() - 1)), address, std::nullopt});
        }
        break;
      }
      if (w == "==") {
        if (i + 2 < words.size()) {
          const uint32_t start = hex_value(words[i + 2]);
          if (start > address) {
            if (start - address > Huge) v_.huge = true;
            written("00");
            address = start;
          }
        }
        break;
      }
      if (w.size() == 2) {
        written(std::string(w));
        continue;
      }
      const uint32_t value = table_[index_.at(std::string(pieces(w)[0]))].address;
      const auto field = field_of(w);
      uint32_t v = value;
      if (field == "disp8" || field == "disp16" || (field == "disp32" && relative))
        v = value - address;
      written(hex2(v));
    }
    if (address < Image_start || address - Image_start > Huge) v_.huge = true;
  }
  v_.end = address;
}

labels_verdict model::run(const std::vector<named_file>& files, const std::string& listing) {
  for (const auto& f : files) labels_file(f);
  walk(listing);
  for (const auto& r : references_) check(r);
  std::sort(v_.findings.begin(), v_.findings.end());
  v_.status = errors_ ? 1 : 0;
  if (errors_) return v_;
  for (const auto& e : table_) {
    char tail[16];
    static const char digits[] = "0123456789abcdef";
    tail[0] = ' ';
    tail[1] = '0';
    tail[2] = 'x';
    for (int i = 0; i < 8; ++i) tail[3 + i] = digits[(e.address >> (28 - 4 * i)) & 0xf];
    tail[11] = '\n';
    v_.out += e.name;
    v_.out.append(tail, 12);
  }
  place(listing);
  return v_;
}

}  // namespace

labels_verdict expected_labels(const std::vector<named_file>& files, const std::string& listing) {
  return model().run(files, listing);
}

}  // namespace hexlink::fuzz
