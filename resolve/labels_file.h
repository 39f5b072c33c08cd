// The labels file: one label a line, its name (the first word, exactly as
// written) and its address (the second word, in hex). load_labels adds one
// row a line to the label table: the name's key handle, then the address.
#pragma once

#include "io/buffered_file.h"
#include "io/stream.h"
#include "resolve/label_table.h"

namespace hexlink {

// Fills `table`, which is empty, with a row a label.
void load_labels(buffered_file& labels, label_table& table);
// The same into the rows of an empty stream, through a table of its own.
void load_labels(buffered_file& labels, stream& rows);

}  // namespace hexlink
