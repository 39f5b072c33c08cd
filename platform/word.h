// 32-bit little-endian words at any address.
//
// Records that the runtime lays out in memory (stream headers, string sizes,
// handles, table rows) may sit at any byte address: arena allocations carry no
// alignment. Their fields are therefore byte arrays read and written with
// std::memcpy, never through a misaligned int32_t.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace hexlink {

static_assert(std::endian::native == std::endian::little,
              "records are laid out as little-endian words");

// Reads the 32-bit word stored at p.
inline uint32_t load32(const void* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Stores v as a 32-bit word at p.
inline void store32(void* p, uint32_t v) {
  std::memcpy(p, &v, sizeof v);
}

// Reads the 64-bit word stored at p.
inline uint64_t load64(const void* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Scans of eight bytes at once: the offset (0 to 7) of the first byte of a
// little-endian 64-bit word that passes a test, or 8 when none does. The
// masks flag a passing byte's top bit; a flag above the lowest one may be
// false, the lowest one never is.
inline constexpr uint64_t Every_byte_01 = 0x0101010101010101ULL;
inline constexpr uint64_t Every_byte_80 = 0x8080808080808080ULL;
inline int32_t first_flagged_byte(uint64_t mask) {
  return mask == 0 ? 8 : std::countr_zero(mask) / 8;
}
// The first byte below n (n at most 128).
inline int32_t first_byte_below(uint64_t x, uint8_t n) {
  return first_flagged_byte((x - Every_byte_01 * n) & ~x & Every_byte_80);
}
// The first byte equal to b.
inline int32_t first_byte_equal(uint64_t x, uint8_t b) {
  return first_byte_below(x ^ (Every_byte_01 * b), 1);
}

// The n bytes at a and at b are equal. Runs of up to 16 bytes (the names and
// words of a listing) are compared in overlapping words, without a call.
inline bool same_bytes(const uint8_t* a, const uint8_t* b, size_t n) {
  if (n >= 8) {
    if (n > 16) return std::memcmp(a, b, n) == 0;
    return load64(a) == load64(b) && load64(a + n - 8) == load64(b + n - 8);
  }
  if (n >= 4) return load32(a) == load32(b) && load32(a + n - 4) == load32(b + n - 4);
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// A 32-bit field of a memory record, with alignment 1. T is int32_t or uint32_t.
template <class T>
class word {
 public:
  constexpr word() = default;
  constexpr word(T v) : bytes_(std::bit_cast<std::array<uint8_t, 4>>(v)) {}
  word& operator=(T v) {
    std::memcpy(bytes_.data(), &v, sizeof v);
    return *this;
  }
  operator T() const {
    T v;
    std::memcpy(&v, bytes_.data(), sizeof v);
    return v;
  }
  // Arithmetic wraps in the unsigned domain, so no overflow is undefined.
  word& operator+=(T d) {
    return *this = static_cast<T>(static_cast<uint32_t>(T(*this)) + static_cast<uint32_t>(d));
  }
  word& operator-=(T d) {
    return *this = static_cast<T>(static_cast<uint32_t>(T(*this)) - static_cast<uint32_t>(d));
  }

 private:
  std::array<uint8_t, 4> bytes_{};
};

using i32 = word<int32_t>;
using u32 = word<uint32_t>;
static_assert(sizeof(i32) == 4 && alignof(i32) == 1);

}  // namespace hexlink
