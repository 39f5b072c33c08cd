#include "toolchain/diagnostics.h"

#include "toolchain/byte_words.h"

namespace hexlink {

namespace {

// Words longer than this are shown shortened in messages.
constexpr size_t Quote_room = 64;

// A source line longer than this is shown as this many bytes around its
// word, "..." on the sides cut away.
constexpr size_t Source_room = 200;

constexpr std::string_view Severity_names[] = {"error", "warning", "note"};

// GCC's colours, as its GCC_COLORS names them: error=01;31, warning=01;35,
// note=01;36, caret=01;32, locus=01.
constexpr std::string_view Severity_colors[] = {"\33[01;31m\33[K", "\33[01;35m\33[K",
                                                "\33[01;36m\33[K"};
constexpr std::string_view Caret_color = "\33[01;32m\33[K";
constexpr std::string_view Locus_color = "\33[01m\33[K";
constexpr std::string_view Color_end = "\33[m\33[K";

// The length of the UTF-8 sequence that starts at text[i], when it is a
// whole and shortest one of a printable character; 0 otherwise (a C1
// control, U+0080 to U+009F, counts as not printable).
size_t printable_sequence(std::string_view text, size_t i) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t c = b(i);
  const auto continuation = [&](size_t k) { return k < text.size() && (b(k) & 0xc0) == 0x80; };
  if (c >= 0xc2 && c <= 0xdf) {
    if (!continuation(i + 1)) return 0;
    return c == 0xc2 && b(i + 1) < 0xa0 ? 0 : 2;
  }
  if (c >= 0xe0 && c <= 0xef) {
    if (!continuation(i + 1) || !continuation(i + 2)) return 0;
    if (c == 0xe0 && b(i + 1) < 0xa0) return 0;   // overlong
    if (c == 0xed && b(i + 1) >= 0xa0) return 0;  // a surrogate
    return 3;
  }
  if (c >= 0xf0 && c <= 0xf4) {
    if (!continuation(i + 1) || !continuation(i + 2) || !continuation(i + 3)) return 0;
    if (c == 0xf0 && b(i + 1) < 0x90) return 0;
    if (c == 0xf4 && b(i + 1) >= 0x90) return 0;
    return 4;
  }
  return 0;
}

void paint(std::string& out, std::string_view color, std::string_view text, bool on) {
  if (on) out += color;
  out += text;
  if (on) out += Color_end;
}

// The source line and, under it, a caret at the word's first byte and tildes
// under the rest, the line's number before them as GCC shows it:
//     3 | e8 prnt/disp32
//       |    ^~~~~~~~~~~
// A tab of the line stays a tab under it, so that the caret stands under its
// word however the terminal sets tabs.
void show_source(std::string& out, const diagnostic& d, bool color) {
  std::string_view line = d.source;
  size_t first = d.column - 1;
  size_t width = d.width == 0 ? 1 : d.width;
  if (first > line.size()) first = line.size();
  if (width > line.size() - first) width = line.size() - first;
  if (width == 0) width = 1;
  bool cut_before = false, cut_after = false;
  if (line.size() > Source_room) {
    const size_t from = first > Source_room / 2 ? first - Source_room / 2 : 0;
    cut_before = from > 0;
    cut_after = from + Source_room < line.size();
    line = line.substr(from, Source_room);
    first -= from;
    if (first + width > line.size()) width = line.size() > first ? line.size() - first : 1;
  }
  std::vector<uint32_t> columns;
  const std::string shown = escaped(line, &columns);
  const std::string number = std::to_string(d.line);
  const std::string gutter(number.size() < 4 ? 4 - number.size() : 0, ' ');
  out += ' ';
  out += gutter;
  out += number;
  out += " | ";
  if (cut_before) out += "...";
  out += shown;
  if (cut_after) out += "...";
  out += '\n';
  out += ' ';
  out += gutter;
  out.append(number.size(), ' ');
  out += " | ";
  if (cut_before) out += "   ";
  // Up to the word: spaces, and the line's tabs where they stand.
  for (size_t i = 0; i < first && i < line.size(); ++i) {
    if (line[i] == '\t') {
      out += '\t';
    } else if (i + 1 == line.size() || columns[i + 1] != columns[i]) {
      out.append(columns[i + 1] - columns[i], ' ');
    }
  }
  const size_t last = first + width;
  const uint32_t begin = first < line.size() ? columns[first] : columns.back();
  const uint32_t end = last <= line.size() ? columns[last] : begin + 1;
  std::string mark = "^";
  if (end > begin + 1) mark.append(end - begin - 1, '~');
  paint(out, Caret_color, mark, color);
  out += '\n';
}

}  // namespace

std::string escaped(std::string_view text, std::vector<uint32_t>* columns) {
  std::string out;
  out.reserve(text.size());
  uint32_t column = 0;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<uint8_t>(text[i]);
    size_t n = 1;
    uint32_t shown = 1;
    if (c == '\t' || (c >= 0x20 && c < 0x7f)) {
      out += static_cast<char>(c);
    } else if (c >= 0x80 && (n = printable_sequence(text, i)) > 0) {
      out.append(text.substr(i, n));
    } else {
      n = 1;
      shown = 4;
      out += "\\x";
      out += Hex_digits[c >> 4];
      out += Hex_digits[c & 0xf];
    }
    if (columns != nullptr)
      for (size_t k = 0; k < n; ++k) columns->push_back(column);
    column += shown;
    i += n;
  }
  if (columns != nullptr) columns->push_back(column);
  return out;
}

bool set_warning_option(std::string_view name, bool on, diagnostic_options& options) {
  bool found = false;
  for (size_t k = 0; k < Finding_count; ++k) {
    const auto kind = static_cast<finding>(k);
    if (severity_of(kind) != severity::warning || option_of(kind) != name) continue;
    options.silenced[k] = !on;
    found = true;
  }
  return found;
}

bool set_warning_error(std::string_view name, bool error, diagnostic_options& options) {
  bool found = false;
  for (size_t k = 0; k < Finding_count; ++k) {
    const auto kind = static_cast<finding>(k);
    if (severity_of(kind) != severity::warning || option_of(kind) != name) continue;
    options.errors[k] = error;
    options.kept_warnings[k] = !error;
    found = true;
  }
  return found;
}

bool admit(diagnostic& d, const diagnostic_options& options) {
  d.level = severity_of(d.kind);
  if (d.level != severity::warning) return true;
  const auto k = static_cast<size_t>(d.kind);
  if (options.silenced[k]) return false;
  if (options.errors[k] || (options.warnings_are_errors && !options.kept_warnings[k]))
    d.level = severity::error;
  return true;
}

std::string format_diagnostics(const std::vector<diagnostic>& diagnostics, std::string_view program,
                               bool color) {
  std::string out;
  for (const diagnostic& d : diagnostics) format_diagnostic(out, d, program, color);
  return out;
}

void format_diagnostic(std::string& out, const diagnostic& d, std::string_view program,
                       bool color) {
  std::string locus;
  if (d.file.empty()) {
    locus = program;
  } else {
    locus = escaped(d.file) + ':' + std::to_string(d.line);
    if (d.column > 0) locus += ':' + std::to_string(d.column);
  }
  locus += ':';
  paint(out, Locus_color, locus, color);
  out += ' ';
  const auto level = static_cast<size_t>(d.level);
  const std::string_view severity_color = Severity_colors[level];
  paint(out, severity_color, std::string(Severity_names[level]) + ":", color);
  out += ' ';
  out += escaped(d.text);
  const std::string_view option = option_of(d.kind);
  if (!option.empty()) {
    // As GCC names a warning that -Werror made an error.
    const std::string name = (d.level == severity::error ? "-Werror=" : "-W") + std::string(option);
    out += " [";
    paint(out, severity_color, name, color);
    out += ']';
  }
  out += '\n';
  if (!d.file.empty() && d.column > 0) show_source(out, d, color);
}

std::string message_text(message m, const message_args& args) {
  const std::string_view t = template_of(m);
  size_t room = t.size();
  for (const message_arg& a : args) room += a.value.size();
  std::string out;
  out.reserve(room);
  // The literal runs are copied whole: a report of a million findings fills
  // a million texts.
  size_t i = 0;
  for (size_t open = t.find('{'); open != std::string_view::npos; open = t.find('{', i)) {
    const size_t close = t.find('}', open);
    const std::string_view name = t.substr(open + 1, close - open - 1);
    std::string_view value;
    for (const message_arg& a : args)
      if (a.name == name) value = a.value;
    const bool in_quotes =
        open > i && t[open - 1] == '\'' && close + 1 < t.size() && t[close + 1] == '\'';
    if (in_quotes) {
      out.append(t.substr(i, open - 1 - i));
      out += quoted(value);
      i = close + 2;
    } else {
      out.append(t.substr(i, open - i));
      out.append(value);
      i = close + 1;
    }
  }
  out.append(t.substr(i));
  return out;
}

std::string quoted(std::string_view text) {
  std::string q = "'";
  if (text.size() <= Quote_room) {
    q += text;
  } else {
    q += text.substr(0, Quote_room - 4);
    q += "...";
  }
  q += "'";
  return q;
}

std::string hex32(uint32_t v) {
  std::string s = "0x";
  for (int shift = 28; shift >= 0; shift -= 4) s += Hex_digits[(v >> shift) & 0xf];
  return s;
}

std::string short_hex(uint32_t v) {
  std::string s = hex32(v);
  const size_t first = s.find_first_not_of('0', 2);
  return first == std::string::npos ? "0x0" : "0x" + s.substr(first);
}

std::string bytes_count(uint64_t n) {
  return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

std::string listed(const std::vector<std::string>& items, std::string_view last) {
  std::string s;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) s += i + 1 == items.size() ? std::string(last) : ", ";
    s += items[i];
  }
  return s;
}

}  // namespace hexlink
