// Line measurement: how many bytes a line of the listing occupies in the
// image, known before the line is written.
#pragma once

#include <cstdint>

#include "io/stream.h"
#include "io/string.h"
#include "text/slice.h"

namespace hexlink {

// The sum of the widths of the line's words, up to the first empty word,
// comment, label definition or "=="; the line's `read` is 0 afterwards.
int32_t num_bytes(stream& line);
// 4 for imm32 or disp32, 2 for imm16 or disp16, else 1.
int32_t compute_width_of_slice(const slice& word);
int32_t compute_width(const string& word);

}  // namespace hexlink
