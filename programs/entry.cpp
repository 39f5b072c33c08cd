#include "programs/entry.h"

#include "io/string.h"
#include "memory/arena.h"
#include "resolve/pipeline.h"
#include "selftest/assertions.h"
#include "selftest/run_list.h"
#include "selftest/trace.h"

namespace hexlink {

void start_up(uint32_t extra_room) {
  // A normal run maps exactly these two segments, and reserves no more.
  reserve_segments(
      static_cast<uint32_t>(segment_room(Heap_size) + segment_room(Trace_size) + extra_room));
  map_segment(Heap_size, Heap);
  start_trace(Trace_size);
}

int32_t run(int argc, char** argv) {
  const bool test_mode = argc > 1 && kernel_string_matches(argv[1], "test"_s);
  start_up(test_mode ? Test_mode_room : 0);
  if (test_mode) {
    run_test_list();
    return Failure_count;
  }
  return normal_run();
}

}  // namespace hexlink
