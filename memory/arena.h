// Allocation arenas and handles.
//
// An arena is a region described by an allocation_descriptor; allocations are
// cut upward from `curr` and never given back. Each allocation is stamped with
// a fresh alloc-id, kept both in the caller's handle and in the first word of
// the payload, and lookup checks the two before it hands out an address.
//
// Addresses here are 32-bit segment addresses (platform/segments.h): every
// arena lies in a segment, so a handle is exactly 8 bytes, alloc-id first,
// and a label-table row (handle, then value) exactly 12.
#pragma once

#include <cstdint>

#include "io/stream.h"
#include "io/string.h"
#include "platform/segments.h"
#include "platform/word.h"
#include "text/slice.h"

namespace hexlink {

struct handle {
  u32 alloc_id;  // 0: the null handle
  u32 payload;   // segment address where the allocation begins
};
static_assert(sizeof(handle) == 8);

// The arena of a run: mapped with Heap_size bytes at start-up. A normal run
// keeps the label names in it.
inline constexpr uint32_t Heap_size = 0x800000;
extern allocation_descriptor Heap;
extern uint32_t Next_alloc_id;

// A payload begins with its alloc-id; the caller's bytes follow it.
inline constexpr uint32_t Payload_header_size = 4;

// Cuts n + 4 bytes from d and stamps a fresh alloc-id into the handle and the
// payload's first word; the caller's bytes are not cleared.
void allocate_raw(allocation_descriptor& d, uint32_t n, handle& out);
// allocate_raw, then the n caller bytes are cleared.
void allocate(allocation_descriptor& d, uint32_t n, handle& out);
// The address of the caller's bytes, 0 for the null handle; a stale handle
// ends the process with "lookup failed\n".
// Only the payload's first word is examined, and only when it lies in a
// mapped segment: a payload address outside them cannot belong to a live
// allocation, so it is as stale as a mismatched id. Inline, since every table
// row a search visits is looked up.
[[noreturn]] void lookup_failed();
inline uint8_t* lookup(uint32_t alloc_id, uint32_t payload) {
  if (alloc_id == 0) return nullptr;
  uint8_t* p = segment_bytes(payload, 4);
  if (p == nullptr || load32(p) != alloc_id) lookup_failed();
  return p + 4;
}
inline uint8_t* lookup(const handle& h) {
  return lookup(h.alloc_id, h.payload);
}
// An array of n zero bytes: its caller bytes are a string of size n.
void allocate_array(allocation_descriptor& d, uint32_t n, handle& out);
// A private copy of the array (string) src.
void copy_array(allocation_descriptor& d, const string& src, handle& out);
// A new string in the arena holding a copy of the slice's bytes; its handle
// goes into `out`.
void slice_to_string(allocation_descriptor& ad, const slice& sl, handle& out);
// Sets n bytes from start to 0; 0 or a negative n clears nothing.
void zero_out(uint8_t* start, int32_t n);
// An empty stream of count x element_size data bytes in the arena.
void new_stream(allocation_descriptor& d, uint32_t count, uint32_t element_size, handle& out);

}  // namespace hexlink
