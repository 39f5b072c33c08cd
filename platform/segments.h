// Memory segments.
//
// Handles and allocation descriptors hold 32-bit addresses, but this machine's
// pointers are 64 bits wide. Every segment the runtime maps is therefore
// carved from one reservation of address space, made once at start-up and
// just as large as the run needs, and is named by a 32-bit segment address:
// Segment_base plus the byte's offset in the reservation. Segment addresses lie at or above
// 0x08000000, the values of the target rule that name streams, never descriptors.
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
inline constexpr uint32_t Page_size = 0x1000;

// `length` rounded up to whole pages, as a segment of it is mapped (at least
// one page).
constexpr uint64_t segment_room(uint32_t length) {
  const uint64_t pages = (uint64_t{length} + Page_size - 1) / Page_size;
  return (pages == 0 ? 1 : pages) * Page_size;
}

// Reserves `size` bytes of address space (rounded up to whole pages), which
// the segments of the run are carved from; the first call does, later ones
// change nothing. An address-space limit counts what is reserved, so a run
// reserves only what it maps. A refused reservation ends the process.
void reserve_segments(uint32_t size);

// Maps a fresh zero-filled segment of `length` bytes in the reservation:
// d.curr becomes its first byte and d.limit first byte + length. A refused
// mapping, or one that the reservation has no room left for (or no
// reservation), ends the process.
void map_segment(uint32_t length, allocation_descriptor& d);

namespace detail {
inline uint8_t* Reservation = nullptr;  // first byte of the reservation
inline uint32_t Reserved = 0;           // its size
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
