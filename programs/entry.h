// Program entry: start-up, then the test mode or a normal run.
#pragma once

#include <cstdint>

namespace hexlink {

// The address space the test mode reserves beyond a normal run's heap and
// trace, for the small arenas its built-in tests map: they take 6 pages
// (24 KiB) in all today; 1 MiB leaves room for many more such tests and
// still lets the test mode run under a small address-space limit.
inline constexpr uint32_t Test_mode_room = 0x100000;

// Reserves the address space of the run (the heap and the trace, rounded to
// whole pages, and `extra_room` beyond them), maps Heap and starts the trace:
// the first steps of every run.
void start_up(uint32_t extra_room = 0);
// The whole run: start-up, then the test mode (first argument "test") or a
// normal run. Returns the exit status, unless a fatal error ends the process
// first.
int32_t run(int argc, char** argv);

}  // namespace hexlink
