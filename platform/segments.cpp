#include "platform/segments.h"

#include <sys/mman.h>

#include "platform/system.h"

namespace hexlink {

namespace {

constexpr uint32_t Page_size = 0x1000;

using detail::Mapped;
using detail::Reservation;

bool failed(intptr_t result) {
  return result < 0 && result >= -4095;
}

}  // namespace

void map_segment(uint32_t length, allocation_descriptor& d) {
  if (Reservation == nullptr) {
    intptr_t r = sys::mmap(nullptr, Reservation_size, PROT_NONE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (failed(r)) sys::exit_with_message("map-segment: cannot reserve address space\n");
    Reservation = reinterpret_cast<uint8_t*>(r);
  }
  uint64_t rounded = (uint64_t{length} + Page_size - 1) / Page_size * Page_size;
  if (rounded == 0) rounded = Page_size;
  if (rounded > Reservation_size - Mapped) sys::exit_with_message("map-segment: mapping refused\n");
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
