// Program entry: start-up, then the test mode or a normal run.
#pragma once

#include <cstdint>

namespace hexlink {

// Maps Heap and starts the trace: the first steps of every run.
void start_up();
// The whole run: start-up, then the test mode (first argument "test") or a
// normal run. Returns the exit status, unless a fatal error ends the process
// first.
int32_t run(int argc, char** argv);

}  // namespace hexlink
