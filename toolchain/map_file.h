// The layout of an image as a linker map: its segments, its size, and every
// label by address with the place of its definition.
#pragma once

#include <string>

#include "toolchain/layout.h"

namespace hexlink {

// The map of a layout made with its segments, for an image of `image_size`
// bytes (padding included).
std::string map_file_text(const layout_result& layout, uint64_t image_size);

}  // namespace hexlink
