#include "toolchain/diagnostics.h"

namespace hexlink {

namespace {

// Words longer than this are shown shortened in messages.
constexpr size_t Quote_room = 64;

constexpr std::string_view Severity_names[] = {"error", "warning", "note"};

}  // namespace

std::string format_diagnostics(const std::vector<diagnostic>& diagnostics,
                               std::string_view program) {
  std::string out;
  for (const diagnostic& d : diagnostics) {
    if (d.file.empty()) {
      out += program;
    } else {
      out += d.file;
      out += ':';
      out += std::to_string(d.line);
    }
    out += ": ";
    out += Severity_names[static_cast<size_t>(severity_of(d.kind))];
    out += ": ";
    out += d.text;
    out += '\n';
  }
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
  static const char digits[] = "0123456789abcdef";
  std::string s = "0x";
  for (int shift = 28; shift >= 0; shift -= 4) s += digits[(v >> shift) & 0xf];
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

}  // namespace hexlink
