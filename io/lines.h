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
// Everything the buffered-file has left.
void slurp(buffered_file& f, stream& s);

}  // namespace hexlink
