// A boot image as the toolchain makes it: the bytes of a listing laid out from
// 0x7c00, in order. A segment header's fill is held as its length, not as
// zero bytes, so that a header that asks for gigabytes of fill costs no
// memory; the bytes are made as the listing is read, a reference's left as
// room and written once every label is known.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "resolve/capacities.h"

namespace hexlink {

// Where a BIOS looks for the two bytes 55 aa that make a sector bootable, and
// the size of a sector.
inline constexpr uint64_t Boot_signature_at = 510;
inline constexpr uint64_t Sector_size = 512;
// The most bytes an image holds: laid out from Image_start, its last byte
// must have a 32-bit address, as every other.
inline constexpr uint64_t Image_room = (uint64_t{1} << 32) - Image_start;
static_assert(Image_room == 0xffff8400);

// An allocator whose elements are left unset when a vector grows: the
// image's bytes are written where they belong, once each, and setting them
// to zero first would touch every page twice.
template <class T>
struct unset_allocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = unset_allocator<U>;
  };
  unset_allocator() = default;
  template <class U>
  explicit unset_allocator(const unset_allocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

class boot_image {
 public:
  void append_byte(uint8_t b) { bytes_.push_back(b); }
  void append_bytes(const uint8_t* b, size_t n) { bytes_.insert(bytes_.end(), b, b + n); }
  void reserve(size_t held) { bytes_.reserve(held); }
  // Room for n bytes, zero until written: the offset of the first in the
  // held bytes.
  size_t append_room(size_t n) {
    const size_t at = append_unset(n);
    std::memset(bytes_.data() + at, 0, n);
    return at;
  }
  // Room for n bytes that the caller writes, every one, before the image is
  // read: the offset of the first in the held bytes.
  size_t append_unset(size_t n) {
    const size_t at = bytes_.size();
    bytes_.resize(at + n);
    return at;
  }
  void append_fill(uint64_t n);
  // The held bytes (those that are not fill), for writing a reference's.
  uint8_t* held_bytes() { return bytes_.data(); }
  const uint8_t* held_bytes() const { return bytes_.data(); }
  size_t held() const { return bytes_.size(); }
  // Bytes in all, fill included.
  uint64_t size() const { return bytes_.size() + fill_; }
  // The byte at an offset below size().
  uint8_t byte_at(uint64_t offset) const;
  // 55 aa at offset 510.
  bool has_boot_signature() const;

  // The image's bytes in order, as pieces handed to `write` (a function of a
  // string_view returning 0 or a negated error number); fill goes out as
  // blocks of zeros. Returns 0, or the first error.
  template <class Write>
  int32_t write(Write&& write) const;

  struct fill {
    size_t at;        // where it stands among the held bytes
    uint64_t length;  // its zero bytes
  };
  // The fills in order, for what reads the image by address.
  const std::vector<fill>& fills() const { return fills_; }

 private:
  std::vector<uint8_t, unset_allocator<uint8_t>> bytes_;
  std::vector<fill> fills_;
  uint64_t fill_ = 0;  // the fills' bytes in all
};

template <class Write>
int32_t boot_image::write(Write&& write) const {
  static constexpr size_t Zero_block = 1 << 16;
  static const uint8_t Zeros[Zero_block] = {};
  const auto* bytes = reinterpret_cast<const char*>(bytes_.data());
  size_t done = 0;
  auto held_up_to = [&](size_t at) -> int32_t {
    if (at == done) return 0;
    const int32_t r = write(std::string_view(bytes + done, at - done));
    done = at;
    return r;
  };
  for (const fill& f : fills_) {
    if (const int32_t r = held_up_to(f.at); r < 0) return r;
    for (uint64_t left = f.length; left > 0;) {
      const size_t n = left < Zero_block ? static_cast<size_t>(left) : Zero_block;
      if (const int32_t r = write(std::string_view(reinterpret_cast<const char*>(Zeros), n)); r < 0)
        return r;
      left -= n;
    }
  }
  return held_up_to(bytes_.size());
}

}  // namespace hexlink
