// The labels file: one label a line, its name (the first word, exactly as
// written) and its address (the second word, in hex). load_labels adds one
// 12-byte row a line to the label table: the name's key handle, then the
// address.
#pragma once

#include "io/buffered_file.h"
#include "io/stream.h"
#include "resolve/label_index.h"

namespace hexlink {

// The duplicate check of each name asks `index`, which must describe `table`
// (clear for an empty table) and describes it afterwards, every row included.
void load_labels(buffered_file& labels, stream& table, label_index& index);
// The same with an index of its own, cleared first.
void load_labels(buffered_file& labels, stream& table);

}  // namespace hexlink
