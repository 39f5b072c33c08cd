// The listing of an image: every source line with its place, its address and
// the bytes it produced, so that a reader sees where each instruction lands
// and what each reference became.
#pragma once

#include <string>

#include "toolchain/layout.h"

namespace hexlink {

// The listing of a layout made with its lines and its image.
std::string listing_file_text(const layout_result& layout);

}  // namespace hexlink
