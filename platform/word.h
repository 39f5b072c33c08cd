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
