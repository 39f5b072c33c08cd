/*
 * Compares size-prefixed strings bytewise, with each other or with NUL-ended ones.
 */
#include "io/string.h"

#include <cstring>

namespace hexlink {

const string& Newline = "\n"_s;
const string& Space = " "_s;

bool kernel_string_matches(kernel_string k, const string& s) {
  int32_t size = s.size;
  const uint8_t* bytes = s.data();
  for (int32_t i = 0; i < size; ++i) {
    // A zero byte in s would otherwise match the NUL and lead past k's end.
    if (k[i] == '\0') return false;
    if (static_cast<uint8_t>(k[i]) != bytes[i]) return false;
  }
  return k[size] == '\0';
}

bool strings_equal(const string& a, const string& b) {
  int32_t size = a.size;
  if (size != b.size) return false;
  // Equal sizes of 0 count as equal without calling memcmp.
  return size <= 0 || std::memcmp(a.data(), b.data(), static_cast<uint32_t>(size)) == 0;
}

}  // namespace hexlink
