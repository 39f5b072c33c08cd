/*
 * Moves test text into and out of the program's streams and strings, so that tests can compare
 * plain std::string values. A runtime string is a size header with its bytes right behind it,
 * which is why owned_string builds one inside a single raw block.
 */
#include "tests/support/values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>

namespace hexlink::testing {

std::string written(const stream& s) {
  return std::string(reinterpret_cast<const char*>(s.data()), static_cast<int32_t>(s.write));
}

void put(stream& s, std::string_view bytes) {
  // A failed check returns from here before anything is copied, so the stream keeps its contents;
  // the caller itself runs on.
  ASSERT_LE(bytes.size(), static_cast<size_t>(s.size - s.write));
  if (bytes.empty()) return;
  std::memcpy(s.data() + s.write, bytes.data(), bytes.size());
  s.write += static_cast<int32_t>(bytes.size());
}

std::string text_of(const string& s) {
  return std::string(reinterpret_cast<const char*>(s.data()), static_cast<int32_t>(s.size));
}

owned_string::owned_string(std::string_view text) : block_(sizeof(string) + text.size()) {
  new (block_.data()) string{i32(static_cast<int32_t>(text.size()))};
  if (!text.empty()) std::memcpy(block_.data() + sizeof(string), text.data(), text.size());
}

string& owned_string::operator*() {
  return *std::launder(reinterpret_cast<string*>(block_.data()));
}

const string& owned_string::operator*() const {
  return *std::launder(reinterpret_cast<const string*>(block_.data()));
}

void expect_outcome(const outcome& o, std::string_view out, std::string_view err, int status) {
  EXPECT_EQ(o.status, status);
  EXPECT_EQ(o.out, out);
  EXPECT_EQ(o.err, err);
}

}  // namespace hexlink::testing
