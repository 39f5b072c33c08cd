/*
 * Converts places between UTF-16 columns and byte offsets, and file paths to URIs and back. Both
 * column directions share one decoder, so they agree on how malformed bytes count. An offset is
 * found by scanning the text from its start for the line, then walking that line to the column.
 * Nothing is kept between calls, and a returned line is a view that lasts only as long as the
 * caller's text.
 */
#include "lsp/text_positions.h"

#include <cstring>

namespace hexlink::lsp {

namespace {

// The length of the UTF-8 character that begins at `i`, and its UTF-16
// code units; a byte that begins no well-formed character is one byte, one
// unit.
struct character {
  size_t bytes;
  uint32_t units;
};
character character_at(std::string_view s, size_t i) {
  const auto b = static_cast<uint8_t>(s[i]);
  size_t n = 0;
  uint32_t min = 0;
  if (b < 0x80) return {1, 1};
  if ((b & 0xe0) == 0xc0)
    n = 2, min = 0x80;
  else if ((b & 0xf0) == 0xe0)
    n = 3, min = 0x800;
  else if ((b & 0xf8) == 0xf0)
    n = 4, min = 0x10000;
  else
    return {1, 1};
  if (i + n > s.size()) return {1, 1};
  // The mask keeps the lead byte's payload bits, and each later byte adds six. E2 82 AC has n = 3
  // and starts at 2, then becomes 0x82, then 0x20AC: three bytes, one unit.
  uint32_t c = b & (0x7f >> n);
  for (size_t k = 1; k < n; ++k) {
    const auto next = static_cast<uint8_t>(s[i + k]);
    if ((next & 0xc0) != 0x80) return {1, 1};
    c = (c << 6) | (next & 0x3f);
  }
  // Well-shaped bytes can still be ill-formed: C0 80 decodes to 0, below the two-byte minimum
  // 0x80, so each of its bytes counts alone.
  if (c < min || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return {1, 1};
  return {n, c >= 0x10000 ? 2u : 1u};
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

uint32_t utf16_length(std::string_view bytes) {
  uint32_t units = 0;
  for (size_t i = 0; i < bytes.size();) {
    if (static_cast<uint8_t>(bytes[i]) < 0x80) {
      ++units, ++i;
      continue;
    }
    const character c = character_at(bytes, i);
    units += c.units;
    i += c.bytes;
  }
  return units;
}

size_t byte_at_units(std::string_view line, uint32_t units) {
  size_t i = 0;
  uint32_t at = 0;
  while (i < line.size()) {
    const character c = character_at(line, i);
    // A four-byte character takes two units, so column 1 on a line that begins with one gives byte
    // 0, never a split character.
    if (at + c.units > units) return i;
    at += c.units;
    i += c.bytes;
  }
  return i;
}

text_line line_of(std::string_view text, uint32_t n) {
  size_t begin = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const void* newline = std::memchr(text.data() + begin, '\n', text.size() - begin);
    if (newline == nullptr) return {text.size(), {}};
    begin = static_cast<size_t>(static_cast<const char*>(newline) - text.data()) + 1;
  }
  const void* newline = std::memchr(text.data() + begin, '\n', text.size() - begin);
  const size_t end =
      newline ? static_cast<size_t>(static_cast<const char*>(newline) - text.data()) : text.size();
  return {begin, text.substr(begin, end - begin)};
}

size_t offset_of(std::string_view text, const position& p) {
  const text_line l = line_of(text, p.line);
  return l.begin + byte_at_units(l.bytes, p.character);
}

range range_on_line(uint32_t line, std::string_view text, size_t begin, size_t end) {
  const uint32_t start = utf16_length(text.substr(0, begin));
  return {{line, start}, {line, start + utf16_length(text.substr(begin, end - begin))}};
}

std::string uri_of_path(std::string_view path) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (char c : path) {
    const auto b = static_cast<uint8_t>(c);
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
        std::strchr("-._~/", c) != nullptr) {
      uri += c;
    } else {
      uri += '%';
      uri += Hex[b >> 4];
      uri += Hex[b & 0xf];
    }
  }
  return uri;
}

std::string path_of_uri(std::string_view uri) {
  constexpr std::string_view Scheme = "file://";
  if (uri.size() < Scheme.size()) return {};
  for (size_t i = 0; i < Scheme.size(); ++i) {
    const char c = uri[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != Scheme[i]) return {};
  }
  uri.remove_prefix(Scheme.size());
  // "file://host/path": only the local host's files are read.
  const size_t slash = uri.find('/');
  if (slash == std::string_view::npos) return {};
  const std::string_view host = uri.substr(0, slash);
  if (!host.empty() && host != "localhost") return {};
  uri.remove_prefix(slash);
  std::string path;
  for (size_t i = 0; i < uri.size(); ++i) {
    // A '%' without two hex digits after it is kept as it stands. Decoded bytes are not examined
    // again, so %3F puts a '?' in the path while a bare '?' ends it.
    if (uri[i] == '%' && i + 2 < uri.size() && hex_value(uri[i + 1]) >= 0 &&
        hex_value(uri[i + 2]) >= 0) {
      path += static_cast<char>(hex_value(uri[i + 1]) * 16 + hex_value(uri[i + 2]));
      i += 2;
    } else if (uri[i] == '?' || uri[i] == '#') {
      break;
    } else {
      path += uri[i];
    }
  }
  return path;
}

}  // namespace hexlink::lsp
