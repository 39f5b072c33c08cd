#include "text/scanners.h"

namespace hexlink {

namespace {

// The stream form: advances `read` while the byte there passes the test.
template <class Test>
void skip_in_stream(stream& s, Test test) {
  int32_t i = s.read;
  int32_t end = s.write;
  const uint8_t* data = s.data();
  while (i < end && test(data[i])) ++i;
  s.read = i;
}

// The range form: the first address in [start, end) whose byte fails the test.
template <class Test>
const uint8_t* skip_in_range(const uint8_t* start, const uint8_t* end, Test test) {
  const uint8_t* p = start;
  while (address(p) < address(end) && test(*p)) ++p;
  return p;
}

// The address of the first unread byte, or of data offset `write` when
// nothing is left (`read` may lie beyond `write`, and the address of such an
// offset is never formed).
const uint8_t* unread_start(const stream& s) {
  int32_t r = s.read;
  int32_t w = s.write;
  return s.data() + (r < w ? r : w);
}

}  // namespace

void skip_chars_matching(stream& s, uint32_t delimiter) {
  skip_in_stream(s, [delimiter](uint8_t c) { return c == delimiter; });
}

void skip_chars_not_matching(stream& s, uint32_t delimiter) {
  skip_in_stream(s, [delimiter](uint8_t c) { return c != delimiter; });
}

void skip_chars_matching_whitespace(stream& s) {
  skip_in_stream(s, is_whitespace);
}

void skip_chars_not_matching_whitespace(stream& s) {
  skip_in_stream(s, [](uint8_t c) { return !is_whitespace(c); });
}

const uint8_t* skip_chars_matching_in_slice(const uint8_t* start, const uint8_t* end,
                                            uint32_t delimiter) {
  return skip_in_range(start, end, [delimiter](uint8_t c) { return c == delimiter; });
}

const uint8_t* skip_chars_not_matching_in_slice(const uint8_t* start, const uint8_t* end,
                                                uint32_t delimiter) {
  return skip_in_range(start, end, [delimiter](uint8_t c) { return c != delimiter; });
}

const uint8_t* skip_chars_matching_whitespace_in_slice(const uint8_t* start, const uint8_t* end) {
  return skip_in_range(start, end, is_whitespace);
}

const uint8_t* skip_chars_not_matching_whitespace_in_slice(const uint8_t* start,
                                                           const uint8_t* end) {
  return skip_in_range(start, end, [](uint8_t c) { return !is_whitespace(c); });
}

void next_token(stream& s, uint32_t delimiter, slice& out) {
  skip_chars_matching(s, delimiter);
  out.start = unread_start(s);
  skip_chars_not_matching(s, delimiter);
  out.end = unread_start(s);
}

}  // namespace hexlink
