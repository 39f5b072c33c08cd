// The labels file: one label a line, its name (the first word, exactly as
// written) and its address (the second word, in hex). load_labels adds one
// 12-byte row a line to the label table: the name's key handle, then the
// address.
#pragma once

#include "io/buffered_file.h"
#include "io/stream.h"

namespace hexlink {

inline constexpr int32_t Label_row_size = 12;

void load_labels(buffered_file& labels, stream& table);

}  // namespace hexlink
