// Memory segments.
//
// Handles and allocation descriptors hold 32-bit addresses, but this machine's
// pointers are 64 bits wide. Every segment the runtime maps is therefore
// carved from one reservation of address space, made on the first call, and
// is named by a 32-bit segment address: Segment_base plus the byte's offset in
// the reservation. Segment addresses lie at or above 0x08000000, the values of
// the target rule that name streams, never descriptors.
#pragma once

#include <cstdint>

namespace hexlink {

// A region of memory, as two segment addresses: allocations are carved upward
// from `curr` (memory/arena.h); `limit` is the first byte past the region.
struct allocation_descriptor {
  uint32_t curr;   // segment address of the next free byte
  uint32_t limit;  // segment address of the first byte past the region
};

inline constexpr uint32_t Segment_base = 0x08000000;
// Room for Heap, the trace and the small arenas of the built-in tests.
inline constexpr uint32_t Reservation_size = 0x10000000;

// Maps a fresh zero-filled segment of `length` bytes: d.curr becomes its first
// byte and d.limit first byte + length. A refused mapping ends the process.
void map_segment(uint32_t length, allocation_descriptor& d);

namespace detail {
inline uint8_t* Reservation = nullptr;  // first byte of the reservation
inline uint32_t Mapped = 0;             // bytes of it handed out as segments so far
}  // namespace detail

// The memory of `count` bytes at a segment address, or nullptr when they do not
// all lie in mapped segments. Inline: every table row visited costs one.
inline uint8_t* segment_bytes(uint32_t address, uint32_t count) {
  uint64_t offset = uint64_t{address} - Segment_base;
  if (address < Segment_base || offset + count > detail::Mapped) return nullptr;
  return detail::Reservation + offset;
}

// The segment address of a byte in a mapped segment, or 0 when p lies outside.
uint32_t segment_address(const void* p);

}  // namespace hexlink
