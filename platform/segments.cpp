/*
 * Carves the run's segments from one reservation of address space. The reservation starts
 * inaccessible, and map_segment opens it from the bottom up, with Mapped as the boundary that
 * segment_address also tests against. reserve_segments has to come first, or map_segment ends the
 * process.
 */
#include "platform/segments.h"

#include <sys/mman.h>

#include <algorithm>

#include "platform/system.h"

namespace hexlink {

namespace {

using detail::Mapped;
using detail::Reservation;
using detail::Reserved;

bool failed(intptr_t result) {
  return result < 0 && result >= -4095;
}

}  // namespace

void reserve_segments(uint32_t size) {
  if (Reservation != nullptr) return;
  // Capped one page below 4 GiB, because a size that rounds up to 2^32 would become 0 in the cast.
  const auto room = static_cast<uint32_t>(std::min<uint64_t>(segment_room(size), 0xfffff000));
  intptr_t r =
      sys::mmap(nullptr, room, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (failed(r)) sys::exit_with_message("map-segment: cannot reserve address space\n");
  Reservation = reinterpret_cast<uint8_t*>(r);
  Reserved = room;
}

void map_segment(uint32_t length, allocation_descriptor& d) {
  const uint64_t rounded = segment_room(length);
  if (Reservation == nullptr || rounded > Reserved - Mapped)
    sys::exit_with_message("map-segment: mapping refused\n");
  // MAP_FIXED replaces whatever is mapped there, so the room check above must come first.
  intptr_t r = sys::mmap(Reservation + Mapped, static_cast<uint32_t>(rounded),
                         PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  if (failed(r)) sys::exit_with_message("map-segment: mapping refused\n");
  d.curr = Segment_base + Mapped;
  d.limit = d.curr + length;
  Mapped += static_cast<uint32_t>(rounded);
}

uint32_t segment_address(const void* p) {
  auto a = reinterpret_cast<uintptr_t>(p);
  auto base = reinterpret_cast<uintptr_t>(Reservation);
  if (Reservation == nullptr || a < base || a - base >= Mapped) return 0;
  return Segment_base + static_cast<uint32_t>(a - base);
}

}  // namespace hexlink
