/*
 * Finds colliding names by trying numbers upward from zero, hashing each candidate with
 * unkeyed_label_hash and keeping those that land in the wanted range. Nothing is random, so a
 * larger count only extends the same list.
 */
#include "tests/support/colliding_names.h"

#include <cstdio>
#include <cstring>

namespace hexlink::testing {

namespace {

uint64_t mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

}  // namespace

uint32_t unkeyed_label_hash(const uint8_t* bytes, uint32_t length) {
  constexpr uint64_t K = 0x9e3779b97f4a7c15ULL;
  uint64_t h = K * (uint64_t{length} + 1);
  if (length >= 8) {
    // The final word is the last 8 bytes and may overlap the one before: length 12 mixes bytes 0
    // to 7, then 4 to 11. At length 8 the loop does not run.
    const uint8_t* const last = bytes + length - 8;
    for (; bytes < last; bytes += 8) {
      uint64_t w;
      std::memcpy(&w, bytes, sizeof w);
      h = (h ^ w) * K;
      h ^= h >> 29;
    }
    uint64_t w;
    std::memcpy(&w, last, sizeof w);
    h = (h ^ w) * K;
  } else if (length > 0) {
    uint64_t w = 0;
    for (uint32_t i = 0; i < length; ++i) w |= uint64_t{bytes[i]} << (8 * i);
    h = (h ^ w) * K;
  }
  h = mix(h);
  return static_cast<uint32_t>(h ^ (h >> 32));
}

std::vector<std::string> colliding_names(size_t count) {
  std::vector<std::string> names;
  names.reserve(count);
  char name[16];
  for (uint32_t i = 0; names.size() < count; ++i) {
    const int n = std::snprintf(name, sizeof name, "flood_%06x", i);
    const uint32_t h =
        unkeyed_label_hash(reinterpret_cast<const uint8_t*>(name), static_cast<uint32_t>(n));
    if ((h & 0xffff) < 0x1000) names.emplace_back(name, static_cast<size_t>(n));
  }
  return names;
}

}  // namespace hexlink::testing
