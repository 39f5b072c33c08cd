// A normal run's pipeline: the labels file into the label table, all of
// standard input into memory, then the resolved listing to standard output.
#pragma once

#include <cstdint>

#include "io/buffered_file.h"
#include "resolve/capacities.h"

namespace hexlink {

// Labels, then all of `in`, then the listing to `out`, flushed.
void convert(buffered_file& in, buffered_file& labels, buffered_file& out);
// A normal run: opens "labels" in the working directory and converts Stdin to
// Stdout. Returns the exit status 0, unless a fatal error ends the process.
int32_t normal_run();

}  // namespace hexlink
