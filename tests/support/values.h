// Small helpers the external tests share: the bytes a stream or a runtime
// string holds, test text as slices and runtime strings in blocks of exactly
// its size, and a field-by-field comparison of a child's outcome.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "io/stream.h"
#include "io/string.h"
#include "tests/support/child.h"
#include "text/slice.h"

namespace hexlink::testing {

// The bytes written into a stream so far: data[0, write).
std::string written(const stream& s);

// Appends raw bytes to a stream; the test fails when they do not fit.
void put(stream& s, std::string_view bytes);

// The bytes of a runtime string.
std::string text_of(const string& s);

// The bytes of a case in a heap block of exactly their size, so that the
// sanitized build catches a read past the end. Empty text gives the null
// slice.
class bytes {
 public:
  explicit bytes(std::string_view text) : v_(text.begin(), text.end()) {}
  slice as_slice() const { return {v_.data(), v_.data() + v_.size()}; }

 private:
  std::vector<uint8_t> v_;
};

// A runtime string holding the text, in a heap block of exactly its size.
class owned_string {
 public:
  explicit owned_string(std::string_view text);

  string& operator*();
  const string& operator*() const;
  string* operator->() { return &**this; }
  const string* operator->() const { return &**this; }

 private:
  std::vector<uint8_t> block_;
};

// Compares field by field, so that a failure names the field that differs.
void expect_outcome(const outcome& o, std::string_view out, std::string_view err, int status);

}  // namespace hexlink::testing
