// Pages made in one call: for fresh memory that is written all over at
// once, the system makes every page of it in one pass rather than one
// fault at a time (each fault costs the trap, the page's zeroing and the
// look-up of the mapping; bench/README.md has the figures).
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace hexlink {

// Makes the pages that lie wholly inside the `n` bytes at `p` present and
// writable, as writing them would, without changing a byte: the bytes of a
// page already present stay as they are. Where the system does not do it
// (a kernel older than 5.14), the pages are made as they are first written.
inline void make_pages(void* p, size_t n) {
  constexpr uintptr_t Page = 4096;
  const auto from = (reinterpret_cast<uintptr_t>(p) + Page - 1) & ~(Page - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + n) & ~(Page - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

}  // namespace hexlink
