/*
 * The other assertions reduce to assert_equal: a comparison's bool becomes 1 or 0 and is checked
 * against 1, so reporting and counting happen in one place. Only the line comparison changes its
 * stream, by moving read on success.
 */
#include "selftest/assertions.h"

namespace hexlink {

int32_t Failure_count = 0;

void assert_equal(int32_t actual, int32_t expected, const string& message) {
  if (actual == expected) {
    _write(2, "."_s);
    return;
  }
  _write(2, message);
  _write(2, Newline);
  // Added as unsigned, so a count at the top of its range wraps instead of causing signed
  // overflow, which is undefined.
  Failure_count = static_cast<int32_t>(static_cast<uint32_t>(Failure_count) + 1);
}

void assert_strings_equal(const string& a, const string& b, const string& message) {
  assert_equal(strings_equal(a, b), 1, message);
}

void assert_stream_equal(const stream& s, const string& expected, const string& message) {
  assert_equal(stream_data_equal(s, expected), 1, message);
}

void assert_next_stream_line_equal(stream& s, const string& expected, const string& message) {
  assert_equal(next_stream_line_equal(s, expected), 1, message);
}

bool stream_data_equal(const stream& s, const string& expected) {
  int32_t n = s.write;
  if (n != expected.size) return false;
  // A count of 0 or less skips memcmp, where a negative one would become a huge length.
  return n <= 0 || std::memcmp(s.data(), expected.data(), static_cast<uint32_t>(n)) == 0;
}

bool next_stream_line_equal(stream& s, const string& expected) {
  int32_t i = s.read;
  int32_t end = s.write;
  int32_t size = expected.size;
  const uint8_t* data = s.data();
  const uint8_t* want = expected.data();
  int32_t j = 0;
  while (i < end && data[i] != '\n') {
    if (j >= size) return false;
    if (data[i] != want[j]) return false;
    ++i;
    ++j;
  }
  ++i;  // past the newline, or past the end of the written bytes
  // The line ended before the string did, so read stays where it was.
  if (j < size) return false;
  // For an unterminated "Abc" with write 3 this stores 4, one past write; later calls then see an
  // empty line.
  s.read = i;
  return true;
}

}  // namespace hexlink
