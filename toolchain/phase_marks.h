// Marks of the time at which a run of hexlink-image ends each phase, for
// the benchmarks (bench/README.md): built in only when the build defines
// HEXLINK_PHASE_MARKS (`-DCMAKE_CXX_FLAGS=-DHEXLINK_PHASE_MARKS`), and then
// written to standard error at the end of the run, one line a mark,
// "phase NAME MS KIB": the milliseconds since the first mark and the peak
// resident memory so far. Without it
// every call is empty and the run's bytes are what they always are.
#pragma once

#ifdef HEXLINK_PHASE_MARKS
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#endif

namespace hexlink {

#ifdef HEXLINK_PHASE_MARKS
namespace phase_marks_detail {
struct mark {
  const char* name;
  timespec at;
  long peak_kib;  // the peak resident memory so far
};
inline mark marks[32];
inline int count = 0;
}  // namespace phase_marks_detail

// Only the thread that runs the phases marks them.
inline void mark_phase(const char* name) {
  using namespace phase_marks_detail;
  if (count == 32) return;
  marks[count].name = name;
  clock_gettime(CLOCK_MONOTONIC, &marks[count].at);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  marks[count].peak_kib = usage.ru_maxrss;
  ++count;
}

inline void write_phase_marks() {
  using namespace phase_marks_detail;
  for (int i = 0; i < count; ++i) {
    const double ms = static_cast<double>(marks[i].at.tv_sec - marks[0].at.tv_sec) * 1e3 +
                      static_cast<double>(marks[i].at.tv_nsec - marks[0].at.tv_nsec) / 1e6;
    char line[96];
    const int n = std::snprintf(line, sizeof line, "phase %s %.3f %ld\n", marks[i].name, ms,
                                marks[i].peak_kib);
    if (n > 0 && ::write(2, line, static_cast<size_t>(n)) < 0) return;
  }
}
#else
inline void mark_phase(const char*) {}
inline void write_phase_marks() {}
#endif

}  // namespace hexlink
