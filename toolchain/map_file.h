// The layout of an image as a linker map: its segments and where they lie
// in the image, its size and SHA-256, and every label by address with the
// place of its definition, then the labels that no reference names.
#pragma once

#include <string>
#include <string_view>

#include "toolchain/layout.h"

namespace hexlink {

// The map of a layout made with its segments, for an image of `image_size`
// bytes (padding included) whose SHA-256 is `sha256` (image_digest.h).
std::string map_file_text(const layout_result& layout, uint64_t image_size,
                          std::string_view sha256);

}  // namespace hexlink
