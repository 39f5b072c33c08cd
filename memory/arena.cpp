#include "memory/arena.h"

#include <cstring>
#include <new>

#include "io/failure.h"
#include "platform/segments.h"

namespace hexlink {

allocation_descriptor Heap{};
uint32_t Next_alloc_id = 0x100;

namespace {

// Cuts the payload's header and n bytes from d and stamps them; returns the caller's bytes. The
// sizes are summed in 64 bits, so a request that passes 2^32 fails like any
// other request too large for its arena. A region that does not lie in mapped
// segments has no room at all.
uint8_t* carve(allocation_descriptor& d, uint64_t n, handle& out) {
  uint64_t new_curr = uint64_t{d.curr} + Payload_header_size + n;
  if (new_curr >= d.limit) fatal("allocate: failed\n"_s);
  uint8_t* payload = segment_bytes(d.curr, static_cast<uint32_t>(Payload_header_size + n));
  if (payload == nullptr) fatal("allocate: failed\n"_s);
  // 0 marks the null handle, so no allocation may be stamped with it.
  if (Next_alloc_id == 0) Next_alloc_id = 1;
  out.alloc_id = Next_alloc_id;
  out.payload = d.curr;
  store32(payload, Next_alloc_id);
  Next_alloc_id += 1;
  d.curr = static_cast<uint32_t>(new_curr);
  return payload + Payload_header_size;
}

// carve, then the n caller bytes are cleared.
uint8_t* carve_cleared(allocation_descriptor& d, uint64_t n, handle& out) {
  uint8_t* bytes = carve(d, n, out);
  if (n > 0) std::memset(bytes, 0, static_cast<size_t>(n));
  return bytes;
}

}  // namespace

void allocate_raw(allocation_descriptor& d, uint32_t n, handle& out) {
  carve(d, n, out);
}

void allocate(allocation_descriptor& d, uint32_t n, handle& out) {
  carve_cleared(d, n, out);
}

void lookup_failed() {
  fatal("lookup failed\n"_s);
}

void allocate_array(allocation_descriptor& d, uint32_t n, handle& out) {
  uint8_t* bytes = carve_cleared(d, uint64_t{n} + 4, out);
  store32(bytes, n);
}

void copy_array(allocation_descriptor& d, const string& src, handle& out) {
  uint32_t s = static_cast<uint32_t>(static_cast<int32_t>(src.size));
  uint64_t n = uint64_t{s} + 4;
  uint8_t* bytes = carve_cleared(d, n, out);
  const auto* in = reinterpret_cast<const uint8_t*>(&src);
  append_bytes(bytes, bytes + n, in, in + n);
}

void slice_to_string(allocation_descriptor& ad, const slice& sl, handle& out) {
  // A reversed slice would ask for a string of about 4 GiB; no caller makes one.
  if (slice_reversed(sl)) fatal("slice-to-string: reversed slice\n"_s);
  uint32_t n = slice_length(sl);
  allocate(ad, n + 4, out);
  if (out.payload == 0) fatal("slice-to-string: out of space\n"_s);
  uint8_t* caller_bytes = lookup(out);
  if (caller_bytes == nullptr) fatal("slice-to-string: out of space\n"_s);
  store32(caller_bytes, n);
  append_bytes(caller_bytes + 4, caller_bytes + 4 + n, sl.start, sl.end);
}

void zero_out(uint8_t* start, int32_t n) {
  if (n <= 0) return;
  std::memset(start, 0, static_cast<uint32_t>(n));
}

void new_stream(allocation_descriptor& d, uint32_t count, uint32_t element_size, handle& out) {
  uint64_t product = uint64_t{count} * element_size;
  if ((product >> 32) != 0) fatal("new-stream: size too large\n"_s);
  uint8_t* bytes = carve_cleared(d, product + sizeof(stream), out);
  // The arena is far smaller than 2 GiB, so a product that fits is positive.
  stream* s = new (bytes) stream{0, 0, static_cast<int32_t>(product)};
  clear_stream(*s);
}

}  // namespace hexlink
