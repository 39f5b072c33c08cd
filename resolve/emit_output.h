// Output emission: the listing again, with every label reference replaced by
// the bytes of its label's address, laid out from 0x7c00.
#pragma once

#include <cstdint>

#include "io/buffered_file.h"
#include "io/stream.h"

namespace hexlink {

inline constexpr uint32_t Image_start = 0x7c00;

// Walks `in` from its `read` to its `write` and writes through `out`, without
// flushing it; `labels` is only read.
void emit_output(stream& in, buffered_file& out, stream& labels);
// The line's first word has the datum e8 or e9, or it is 0f and the second word
// begins with '8': its disp32 operands are relative. Consumes words.
bool is_far_jump_or_call(stream& line);

}  // namespace hexlink
