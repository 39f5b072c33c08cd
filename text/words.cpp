#include "text/words.h"

#include "text/scanners.h"

namespace hexlink {

namespace {

constexpr uint8_t Quote = '"';
constexpr uint8_t Backslash = '\\';
constexpr uint8_t Comment = '#';
constexpr uint8_t Close_paren = ')';

// The range of a line's unread bytes. When nothing is left (`read` may even
// lie beyond `write`) both ends are data offset `write`.
struct unread {
  const uint8_t* start;
  const uint8_t* end;
};
unread unread_bytes(const stream& line) {
  int32_t r = line.read;
  int32_t w = line.write;
  const uint8_t* data = line.data();
  return {data + (r < w ? r : w), data + w};
}

// Moves `read` to the data offset of p, an address within the line's data.
void set_read(stream& line, const uint8_t* p) {
  line.read = static_cast<int32_t>(p - line.data());
}

}  // namespace

void next_word_or_string(stream& line, slice& out) {
  // Spaces only: a tab, carriage return or newline here makes an empty word.
  skip_chars_matching(line, ' ');
  const int32_t r = line.read;
  const int32_t w = line.write;
  if (r >= w) {
    out = slice{};
    return;
  }
  const uint8_t* data = line.data();
  out.start = data + r;
  if (data[r] == Comment) {
    // The rest of the unread bytes, newline included.
    out.end = data + w;
    line.read = w;
    return;
  }
  // Metadata right behind the closing quote belongs to the same word.
  if (data[r] == Quote) skip_string(line);
  skip_chars_not_matching_whitespace(line);
  out.end = data + static_cast<int32_t>(line.read);
}

void skip_string(stream& line) {
  unread u = unread_bytes(line);
  set_read(line, skip_string_in_slice(u.start, u.end));
}

// The byte at start is taken to be the opening quote and is not examined. A
// backslash escapes the byte after it, whatever it is; a backslash that is
// the range's last byte leaves the scan at the end, never beyond.
const uint8_t* skip_string_in_slice(const uint8_t* start, const uint8_t* end) {
  if (address(start) >= address(end)) return end;
  const uint8_t* p = start + 1;
  while (address(p) < address(end)) {
    if (*p == Quote) return p + 1;
    if (*p == Backslash && address(end) - address(p) >= 2) {
      p += 2;
    } else {
      p += 1;
    }
  }
  return end;
}

void skip_until_close_paren(stream& line) {
  unread u = unread_bytes(line);
  set_read(line, skip_until_close_paren_in_slice(u.start, u.end));
}

// The byte at start is not examined. Nesting is not counted: the first ')'
// ends the scan.
const uint8_t* skip_until_close_paren_in_slice(const uint8_t* start, const uint8_t* end) {
  if (address(start) >= address(end)) return end;
  const uint8_t* p = start + 1;
  while (address(p) < address(end) && *p != Close_paren) ++p;
  return p;
}

}  // namespace hexlink
