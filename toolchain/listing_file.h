// The listing of an image: every source line with its place, its address,
// the bytes it produced, the bytes of each reference marked, and the
// instructions they decode as, so that a reader sees where each instruction
// lands, what the processor will run and what each reference became.
#pragma once

#include <string>

#include "toolchain/layout.h"

namespace hexlink {

// The listing of a layout made with its lines and its image.
std::string listing_file_text(const layout_result& layout);

}  // namespace hexlink
