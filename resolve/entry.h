// Program entry and the pipeline of a normal run.
#pragma once

#include <cstdint>

#include "io/buffered_file.h"

namespace hexlink {

inline constexpr uint32_t Heap_size = 0x800000;
inline constexpr int32_t Label_table_size = 0x60000;  // 32768 rows of 12 bytes
inline constexpr int32_t Input_size = 0x600000;

// Maps Heap and starts the trace: the first steps of every run.
void start_up();
// The whole run: start-up, then the test mode or a normal run. Returns the
// exit status, unless a fatal error ends the process first.
int32_t run(int argc, char** argv);
// A normal run's pipeline: labels, then all of `in`, then the listing to `out`.
void convert(buffered_file& in, buffered_file& labels, buffered_file& out);

}  // namespace hexlink
