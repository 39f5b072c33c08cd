/*
 * Keeps fill as lengths beside the held bytes, and maps an image offset back to a held byte or a
 * zero.
 */
#include "toolchain/image.h"

namespace hexlink {

void boot_image::append_fill(uint64_t n) {
  if (n == 0) return;
  if (!fills_.empty() && fills_.back().at == bytes_.size()) {
    fills_.back().length += n;
  } else {
    fills_.push_back({bytes_.size(), n});
  }
  fill_ += n;
}

uint8_t boot_image::byte_at(uint64_t offset) const {
  // Walks the fills before the offset: a boot check asks twice per run.
  uint64_t filled = 0;
  for (const fill& f : fills_) {
    // `at` counts held bytes only, so earlier fills are added: after one byte and a fill of 509,
    // held byte 1 is offset 510.
    const uint64_t fill_start = f.at + filled;
    if (offset < fill_start) break;
    if (offset < fill_start + f.length) return 0;
    filled += f.length;
  }
  return bytes_[static_cast<size_t>(offset - filled)];
}

bool boot_image::has_boot_signature() const {
  return size() >= Boot_signature_at + 2 && byte_at(Boot_signature_at) == 0x55 &&
         byte_at(Boot_signature_at + 1) == 0xaa;
}

}  // namespace hexlink
