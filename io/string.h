// The runtime's string: a 32-bit size followed by exactly that many bytes,
// with no terminator. Every literal, message and table key is one.
//
// A string is only ever handled by reference or pointer; its bytes follow its
// header directly. Literals are written "text"_s and live in read-only data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/word.h"

namespace hexlink {

struct string {
  i32 size;

  const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(this) + sizeof(string); }
  uint8_t* data() { return reinterpret_cast<uint8_t*>(this) + sizeof(string); }
  const uint8_t* end() const { return data() + static_cast<int32_t>(size); }
};
static_assert(sizeof(string) == 4 && alignof(string) == 1);

// Storage for a string of N bytes: the header, then the bytes.
template <std::size_t N>
struct string_block {
  string header;
  uint8_t bytes[N == 0 ? 1 : N];
};

// The characters of a literal, as a template argument.
template <std::size_t N>
struct literal_chars {
  char chars[N];
  consteval literal_chars(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) chars[i] = s[i];
  }
};

template <literal_chars S>
inline constexpr string_block<sizeof(S.chars) - 1> literal_block = [] {
  string_block<sizeof(S.chars) - 1> b{string{i32(static_cast<int32_t>(sizeof(S.chars) - 1))}, {}};
  for (std::size_t i = 0; i + 1 < sizeof(S.chars); ++i)
    b.bytes[i] = static_cast<uint8_t>(S.chars[i]);
  return b;
}();

namespace literals {
// "Abc"_s is the string of the three bytes A, b, c.
template <literal_chars S>
constexpr const string& operator""_s() {
  return literal_block<S>.header;
}
}  // namespace literals
using namespace literals;

// The one-byte strings holding a newline and a space.
extern const string& Newline;
extern const string& Space;

// A kernel-string: bytes ended by a NUL, as the system passes arguments and
// takes file names.
using kernel_string = const char*;

// The kernel-string's characters before its NUL are exactly the string's bytes.
bool kernel_string_matches(kernel_string k, const string& s);
// Equal sizes and equal bytes.
bool strings_equal(const string& a, const string& b);

}  // namespace hexlink
