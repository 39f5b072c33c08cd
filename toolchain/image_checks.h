// The checks of the image as it is laid out: what a segment header does to
// the running address, and what the image is as a whole. Each returns its
// finding, or nothing when the image passes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "toolchain/image.h"
#include "toolchain/layout_records.h"

namespace hexlink {

// The bytes an image holds past 0x7c00 before a header's fill is worth a
// warning: far more than any boot image, and a sign that a start is wrong.
inline constexpr uint64_t Image_size_warned = uint64_t{16} << 20;

// A header whose one word reads as a start, placed at `address`.
std::optional<found> check_start_as_name(const segment_header& h, uint32_t address);
// A header whose start lies below the running address, and the note of
// what hexlink does about it.
findings check_segment_overlap(const segment_header& h, uint32_t address);
// A header whose fill takes the image, `image_size` bytes past 0x7c00
// before it, past Image_size_warned.
std::optional<found> check_image_growth(const segment_header& h, uint32_t address, uint64_t fill,
                                        uint64_t image_size);

// A header whose fill, `fill` zero bytes from offset `image_size` of the
// image, covers the boot signature's offsets: what the boot signature's
// warning says, should the image lack it.
std::optional<found> check_signature_fill(const segment_header& h, uint32_t address, uint64_t fill,
                                          uint64_t image_size);

// The image's own checks, about the run rather than a place of an input:
// each gives its diagnostic and the note of advice after it, or nothing.
// An image larger than the size it is to be padded to: `padded` its size in
// whole sectors when it is padded so, else its size.
std::vector<diagnostic> check_pad_to(uint64_t size, uint64_t padded, uint64_t pad_to);
// An image whose SHA-256, `actual`, is not `expected` (--expect-sha256).
std::vector<diagnostic> check_image_hash(const std::string& actual, const std::string& expected);
// An ELF file of `size` bytes, more than its offsets reach.
std::vector<diagnostic> check_elf_size(uint64_t size);
// An image without the boot signature 55 aa at offset 510; at the header
// whose fill took its place, `moved` (its diagnostic and note), when there
// is one.
std::vector<diagnostic> check_boot_signature(const boot_image& image,
                                             const std::vector<diagnostic>& moved = {});

}  // namespace hexlink
