// Line-wise and whole-input reading. Each reader appends to the destination
// at its `write`, and checks for room before every byte it looks for: a
// destination needs room for one byte more than it receives, unless the last
// byte received is the newline that ends a line.
#pragma once

#include "io/buffered_file.h"
#include "io/stream.h"

namespace hexlink {

// One line (up to and including its newline) from the buffered-file.
void read_line_buffered(buffered_file& f, stream& s);
// One line from a stream that already holds the text.
void read_line(stream& in, stream& s);
// Where the first line of `in` (from its `read`) begins that read_line into
// an empty stream of `size` bytes would refuse with "read-line: line too
// long\n", as an index of in's data; in's `write` when every line fits.
// Nothing changes.
int32_t first_line_too_long(const stream& in, int32_t size);
// Everything the buffered-file has left.
void slurp(buffered_file& f, stream& s);

}  // namespace hexlink
