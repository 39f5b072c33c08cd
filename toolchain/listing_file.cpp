#include "toolchain/listing_file.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "toolchain/byte_words.h"
#include "toolchain/objdump_syntax.h"

namespace hexlink {

namespace {

// Bytes shown on one row; a line that produced more continues on the rows
// below it, each with its own address.
constexpr size_t Row_bytes = 8;
// Room for the bytes of a row, "xx " each, and the marks of the two
// references a full row may hold; a row with more pushes its text right.
constexpr size_t Bytes_column = Row_bytes * 3 + 4;
// Room for an instruction's text; a longer one pushes the source right.
constexpr size_t Instruction_column = 32;
// What the instruction column shows for bytes that no instruction of the
// flow covers, and for bytes the decoder could not read again.
constexpr std::string_view Data_text = "(data)";
// No x86 instruction is longer.
constexpr uint32_t Longest_instruction = 15;
constexpr std::string_view Unreadable_text = "(bad)";

std::string address_text(uint32_t address) {
  return hex32(address).substr(2);
}

// A reference's bytes are shown between the marks of its kind: the label's
// address between brackets, a displacement between parentheses.
char opening_mark(const written_reference& r) {
  return r.relative ? '(' : '[';
}
char closing_mark(const written_reference& r) {
  return r.relative ? ')' : ']';
}

// The lines of a layout, row by row.
class listing_writer {
 public:
  explicit listing_writer(const layout_result& layout)
      : layout_(layout), bytes_(layout.image.held_bytes()) {
    places_.reserve(layout.lines.size());
    for (const line_record& l : layout.lines) {
      places_.push_back(layout.names[l.file] + ":" + std::to_string(l.line));
      place_width_ = std::max(place_width_, places_.back().size());
    }
  }

  std::string text() {
    for (size_t i = 0; i < layout_.lines.size(); ++i) add_line(i);
    return std::move(out_);
  }

 private:
  // A line's rows: its bytes cut where an instruction begins or ends, so
  // that each instruction starts a row, and into rows of Row_bytes; the
  // source on the first row, a header's fill after the last.
  void add_line(size_t i) {
    const line_record& l = layout_.lines[i];
    std::string place = places_[i];
    place.append(place_width_ - place.size(), ' ');
    const size_t count = l.bytes_end - l.bytes_begin;
    if (count == 0) add_row(place, l.address, l.bytes_begin, 0, std::string(), l.text);
    // The rows of `n` bytes from `done`, cut by Row_bytes, `text` on the
    // first; `again` for bytes an earlier row of the line showed.
    const auto add_rows = [&](size_t done, size_t n, const std::string& text, bool again) {
      for (size_t k = 0; k < n;) {
        const size_t row = std::min(Row_bytes, n - k);
        const bool first = !again && done + k == 0;
        add_row(first ? place : std::string(place_width_, ' '),
                l.address + static_cast<uint32_t>(done + k), l.bytes_begin + done + k, row,
                k == 0 ? text : std::string(), first ? l.text : std::string_view());
        k += row;
      }
    };
    const auto add_instruction = [&](const instruction_span& s, size_t done, size_t n, bool again) {
      note_mode(s);
      add_rows(done, n, text_of(s, i, done), again);
    };
    const instruction_span* const spans_end =
        layout_.instructions.data() + layout_.instructions.size();
    for (size_t done = 0; done < count;) {
      const uint32_t address = l.address + static_cast<uint32_t>(done);
      const instruction_span* next = span_after(address);
      size_t piece = count - done;  // the bytes until the next cut
      if (next != nullptr) piece = std::min<size_t>(piece, next->address - address);
      if (const instruction_span* s = span_starting(address)) {
        piece = std::min<size_t>(count - done, s->length);
        add_instruction(*s, done, piece, false);
        // The same bytes reached in the other mode too: that instruction's
        // row after this one's.
        for (const instruction_span* t = s + 1; t != spans_end && t->address == address; ++t)
          add_instruction(*t, done, std::min<size_t>(count - done, t->length), true);
        // An instruction the flow decodes inside this one (a jump into its
        // middle): a row of its own, with the bytes the two share shown
        // again; the rest of it follows as the rows after this one.
        for (const instruction_span* o = next; o != nullptr && o->address < address + piece;
             o = span_after(o->address)) {
          const size_t from = done + (o->address - address);
          add_instruction(*o, from, std::min<size_t>(done + piece - from, o->length), true);
        }
      } else if (const instruction_span* c = span_covering(address)) {
        // The rest of an instruction that began before.
        piece = std::min<size_t>(piece, c->address + c->length - address);
        add_rows(done, piece, std::string(), false);
      } else {
        add_rows(done, piece, std::string(Data_text), false);
      }
      done += piece;
    }
    if (l.fill > 0) {
      const uint32_t address = l.address + static_cast<uint32_t>(count);
      out_.append(place_width_ + 2, ' ');
      out_ += address_text(address);
      out_ += "  (";
      out_ += bytes_count(l.fill);
      out_ += " of zero fill, to ";
      out_ += hex32(address + static_cast<uint32_t>(l.fill));
      out_ += ")\n";
    }
  }

  void add_row(std::string row, uint64_t address, size_t held, size_t n,
               const std::string& instruction, std::string_view source) {
    row += "  ";
    row += address_text(static_cast<uint32_t>(address));
    row += "  ";
    std::string shown = bytes_text(held, n);
    shown.resize(std::max(shown.size() + 1, Bytes_column), ' ');
    row += shown;
    if (!instruction.empty() || !source.empty()) {
      row += ' ';
      row += instruction;
      // Two spaces at least: a text has no two in a row, so the columns part.
      row.append(
          std::max<size_t>(
              Instruction_column + 1 - std::min(Instruction_column + 1, instruction.size()), 2),
          ' ');
      row += source;
    }
    while (!row.empty() && row.back() == ' ') row.pop_back();
    out_ += row;
    out_ += '\n';
  }

  // The `n` bytes from held byte `held`, each reference's between its
  // marks (a reference cut by the end of the row is closed there and
  // opened again on the next).
  std::string bytes_text(size_t held, size_t n) const {
    const std::vector<written_reference>& refs = layout_.written_references;
    auto r = std::upper_bound(refs.begin(), refs.end(), held,
                              [](size_t at, const written_reference& w) { return at < w.at; });
    if (r != refs.begin() && std::prev(r)->at + std::prev(r)->width > held) --r;
    std::string shown;
    for (size_t k = 0; k < n; ++k) {
      const size_t b = held + k;
      while (r != refs.end() && r->at + r->width <= b) ++r;
      const bool in = r != refs.end() && r->at <= b;
      if (k > 0) shown += ' ';
      if (in && (b == r->at || k == 0)) shown += opening_mark(*r);
      shown += Hex_digits[bytes_[b] >> 4];
      shown += Hex_digits[bytes_[b] & 0xf];
      if (in && (b + 1 == r->at + r->width || k + 1 == n)) shown += closing_mark(*r);
    }
    return shown;
  }

  // The instruction that begins at `address`, or none.
  const instruction_span* span_starting(uint32_t address) const {
    const std::vector<instruction_span>& spans = layout_.instructions;
    auto s =
        std::lower_bound(spans.begin(), spans.end(), address,
                         [](const instruction_span& span, uint32_t a) { return span.address < a; });
    return s != spans.end() && s->address == address ? &*s : nullptr;
  }
  // The instruction that began before `address` and covers it, the last to
  // begin of those that do (the flow may decode the same bytes twice), or
  // none.
  const instruction_span* span_covering(uint32_t address) const {
    const std::vector<instruction_span>& spans = layout_.instructions;
    auto s =
        std::lower_bound(spans.begin(), spans.end(), address,
                         [](const instruction_span& span, uint32_t a) { return span.address < a; });
    while (s != spans.begin()) {
      --s;
      if (address - s->address >= Longest_instruction) break;
      if (address - s->address < s->length) return &*s;
    }
    return nullptr;
  }
  // The first instruction that begins after `address`, or none.
  const instruction_span* span_after(uint32_t address) const {
    const std::vector<instruction_span>& spans = layout_.instructions;
    auto s =
        std::upper_bound(spans.begin(), spans.end(), address,
                         [](uint32_t a, const instruction_span& span) { return a < span.address; });
    return s == spans.end() ? nullptr : &*s;
  }

  // The text of the instruction that begins `done` bytes into line `i`: its
  // bytes taken from that line and, for one that runs on, from those after
  // it, a header's fill included.
  std::string text_of(const instruction_span& s, size_t i, size_t done) const {
    std::array<uint8_t, 15> bytes{};
    size_t have = 0;
    for (size_t j = i; j < layout_.lines.size() && have < s.length; ++j, done = 0) {
      const line_record& l = layout_.lines[j];
      for (size_t b = l.bytes_begin + done; b < l.bytes_end && have < s.length; ++b)
        bytes[have++] = bytes_[b];
      for (uint64_t f = 0; f < l.fill && have < s.length; ++f) bytes[have++] = 0;
    }
    const std::optional<std::string> text =
        have == s.length ? decoder_(bytes.data(), have, s.bits, s.address) : std::nullopt;
    return text ? *text : std::string(Unreadable_text);
  }

  // A row that says where the mode changes, before the instruction of
  // `s`'s row.
  void note_mode(const instruction_span& s) {
    if (s.bits == bits_) return;
    bits_ = s.bits;
    add_row(std::string(place_width_, ' '), s.address, 0, 0,
            std::string(bits_ == 32 ? "(32-bit code)" : "(16-bit code)"), {});
  }

  const layout_result& layout_;
  const uint8_t* bytes_;
  std::vector<std::string> places_;
  size_t place_width_ = 0;
  objdump_syntax decoder_;
  // The mode of the last instruction shown: the image starts in 16-bit
  // code, and a row says where the mode changes.
  uint8_t bits_ = 16;
  std::string out_;
};

}  // namespace

// "FILE:LINE  ADDRESS  BYTES  INSTRUCTION  SOURCE", the place padded to the
// widest one, one row per instruction (more for a long one) of each line of
// the listings, each run of data cut into rows of eight; a segment header's
// fill as one row that says how much and up to where.
std::string listing_file_text(const layout_result& layout) {
  return listing_writer(layout).text();
}

}  // namespace hexlink
