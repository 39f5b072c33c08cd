#include "tests/fuzz/model.h"

#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace hexlink::fuzz {

namespace {

constexpr size_t Line_room = 512;         // the line buffers
constexpr size_t Input_room = 0x600000;   // the input stream
constexpr size_t Label_rows = 32768;      // the label table
constexpr uint64_t Heap_room = 0x800000;  // Heap, where the names live
constexpr uint32_t Image_start = 0x7c00;

// A fatal error with its complete text on standard error, status 1.
struct fatal_error {
  std::string message;
};
// Standard output refused a write.
struct write_failed {};

std::string hex32(uint32_t v) {
  static const char digits[] = "0123456789abcdef";
  std::string s = "0x";
  for (int shift = 28; shift >= 0; shift -= 4) s += digits[(v >> shift) & 0xf];
  return s;
}

bool is_whitespace(uint8_t c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

// One line in a line buffer, read word by word.
struct line_cursor {
  std::string_view bytes;
  size_t read = 0;

  // The next word, or nothing (the null slice). A comment runs from its '#' up
  // to the newline.
  std::optional<std::string_view> next_word() {
    while (read < bytes.size() && is_whitespace(static_cast<uint8_t>(bytes[read]))) ++read;
    if (read >= bytes.size()) return std::nullopt;
    size_t start = read;
    if (bytes[read] == '#') {
      while (read < bytes.size() && bytes[read] != '\n') ++read;
    } else {
      while (read < bytes.size() && !is_whitespace(static_cast<uint8_t>(bytes[read]))) ++read;
    }
    return bytes.substr(start, read - start);
  }
};

// The next line of `text` from `pos`, as a 512-byte line buffer receives it.
// False at the end of the text.
bool next_line(std::string_view text, size_t& pos, std::string_view& line, const char* too_long) {
  size_t start = pos;
  size_t n = 0;
  for (;;) {
    if (n >= Line_room) throw fatal_error{too_long};
    if (pos >= text.size()) break;
    char c = text[pos++];
    ++n;
    if (c == '\n') break;
  }
  line = text.substr(start, n);
  return n > 0;
}

uint32_t hex_digit_value(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  throw fatal_error{"invalid hex char: " + hex32(c) + "\n"};
}

uint32_t parse_hex(std::string_view s) {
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
  for (; p < s.size(); ++p) v = v * 16 + hex_digit_value(static_cast<uint8_t>(s[p]));
  return negative ? 0u - v : v;
}

// The pieces of a word cut at runs of '/': the datum first, then the metadata.
std::vector<std::string_view> pieces(std::string_view word) {
  std::vector<std::string_view> out;
  size_t p = 0;
  for (;;) {
    while (p < word.size() && word[p] == '/') ++p;
    size_t start = p;
    while (p < word.size() && word[p] != '/') ++p;
    out.push_back(word.substr(start, p - start));
    if (p >= word.size()) break;
  }
  return out;
}

bool has_metadata(std::string_view word, std::string_view name) {
  auto parts = pieces(word);
  for (size_t i = 1; i < parts.size(); ++i) {
    if (parts[i].empty()) break;
    if (parts[i] == name) return true;
  }
  return false;
}

int32_t width_of(std::string_view word) {
  if (has_metadata(word, "imm32") || has_metadata(word, "disp32")) return 4;
  if (has_metadata(word, "imm16") || has_metadata(word, "disp16")) return 2;
  return 1;
}

bool ends_count(std::string_view word) {
  return word[0] == '#' || word.back() == ':' || word == "==";
}

uint32_t num_bytes(std::string_view text) {
  line_cursor l{text};
  uint32_t total = 0;
  while (auto w = l.next_word()) {
    if (ends_count(*w)) break;
    total += static_cast<uint32_t>(width_of(*w));
  }
  return total;
}

bool is_relative_call_or_jump(std::string_view text) {
  line_cursor l{text};
  auto w = l.next_word();
  if (!w) return false;
  std::string_view datum = pieces(*w)[0];
  if (datum == "e8" || datum == "e9") return true;
  if (datum != "0f") return false;
  auto second = l.next_word();
  return second && (*second)[0] == '8';
}

// Standard output behind its 8-byte buffer: a byte that finds the buffer full
// sends the buffer first, and every send past the limit fails.
struct output {
  uint64_t limit;
  std::string bytes;

  void put(std::string_view s) {
    for (char c : s) {
      uint64_t n = bytes.size();
      if (n > 0 && n % 8 == 0 && n > limit) throw write_failed{};
      bytes += c;
    }
  }
  void emit_hex(uint32_t v, int width) {
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < width; ++i, v >>= 8) {
      char b[3] = {digits[(v >> 4) & 0xf], digits[v & 0xf], ' '};
      put(std::string_view(b, 3));
    }
  }
  // What has reached the descriptor when the run stops now without a flush.
  std::string sent() const {
    uint64_t n = bytes.size();
    return bytes.substr(0, n == 0 ? 0 : (n - 1) / 8 * 8);
  }
};

using label_table = std::unordered_map<std::string, uint32_t>;

label_table load_labels(const std::string& text) {
  label_table table;
  uint64_t heap_used = 0;
  size_t pos = 0;
  std::string_view line;
  while (next_line(text, pos, line, "read-line-buffered: line too long\n")) {
    line_cursor l{line};
    // Blank lines and lines that begin with a comment hold no label.
    auto first = l.next_word();
    if (!first || (*first)[0] == '#') continue;
    std::string name(*first);
    if (table.count(name))
      throw fatal_error{"insert-slice-or-abort: key already exists: " + name + "\n"};
    if (table.size() >= Label_rows) throw fatal_error{"insert-slice-or-abort: table is full\n"};
    // The name's string: its alloc-id, its size word and its bytes, and one
    // byte of the heap always stays free.
    if (heap_used + name.size() + 8 >= Heap_room) throw fatal_error{"allocate: failed\n"};
    heap_used += name.size() + 8;
    auto address = l.next_word();
    if (!address || (*address)[0] == '#')
      throw fatal_error{"load-labels: missing address for label: " + name + "\n"};
    table[name] = parse_hex(*address);
  }
  return table;
}

void segment_header(line_cursor& l, uint32_t& address, output& out) {
  l.next_word();  // the segment's name
  auto start_word = l.next_word();
  if (!start_word) {
    out.put("# " + hex32(address) + "\n");
    return;
  }
  uint32_t start = parse_hex(*start_word);
  out.put("# " + hex32(address) + "\n");
  while (address < start) {
    if ((address & 7) == 0) out.put("\n");
    out.put("00 ");
    ++address;
  }
  out.put("\n# " + hex32(address) + "\n");
}

void emit_output(std::string_view input, const label_table& labels, output& out) {
  uint32_t address = Image_start;
  size_t pos = 0;
  std::string_view text;
  while (next_line(input, pos, text, "read-line: line too long\n")) {
    address += num_bytes(text);
    bool relative = is_relative_call_or_jump(text);
    line_cursor l{text};
    for (;;) {
      auto w = l.next_word();
      if (!w || (*w)[0] == '#') {
        out.put("\n");
        break;
      }
      std::string_view word = *w;
      if (word.back() == ':') break;
      if (word == "==") {
        segment_header(l, address, out);
        break;
      }
      if (word.size() == 2) {
        out.put(word);
        out.put(" ");
        continue;
      }
      std::string datum(pieces(word)[0]);
      auto found = labels.find(datum);
      if (found == labels.end())
        throw fatal_error{"label table: get-slice: key not found: " + datum + "\n"};
      uint32_t value = found->second;
      std::string whole(word);
      if (has_metadata(word, "imm8")) {
        out.emit_hex(value, 1);
      } else if (has_metadata(word, "imm16")) {
        out.emit_hex(value, 2);
      } else if (has_metadata(word, "imm32")) {
        out.emit_hex(value, 4);
      } else if (has_metadata(word, "disp8")) {
        auto d = static_cast<int32_t>(value - address);
        if (d > 127) throw fatal_error{whole + ": label too far below for /disp8; use /disp32"};
        if (d < -128) throw fatal_error{whole + ": label too far above for /disp8; use /disp32"};
        out.emit_hex(static_cast<uint32_t>(d), 1);
      } else if (has_metadata(word, "disp16")) {
        out.emit_hex(value - address, 2);
      } else if (has_metadata(word, "disp32")) {
        out.emit_hex(relative ? value - address : value, 4);
      } else {
        throw fatal_error{"emit-output: missing metadata in " + whole};
      }
    }
  }
}

}  // namespace

verdict expected_run(const std::string& labels, const std::string& input, uint64_t out_limit) {
  output out{out_limit, {}};
  try {
    label_table table = load_labels(labels);
    if (input.size() >= Input_room) throw fatal_error{"slurp: destination too small\n"};
    emit_output(input, table, out);
    if (out.bytes.size() > out_limit) throw write_failed{};
    return {out.bytes, "", 0};
  } catch (const fatal_error& e) {
    return {out.sent(), e.message, 1};
  } catch (const write_failed&) {
    return {out.bytes.substr(0, out_limit), "_write-stream: failed to write to file\n", 1};
  }
}

}  // namespace hexlink::fuzz
