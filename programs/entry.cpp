#include "programs/entry.h"

#include "io/string.h"
#include "memory/arena.h"
#include "resolve/pipeline.h"
#include "selftest/assertions.h"
#include "selftest/run_list.h"
#include "selftest/trace.h"

namespace hexlink {

void start_up() {
  map_segment(Heap_size, Heap);
  start_trace(Trace_size);
}

int32_t run(int argc, char** argv) {
  start_up();
  if (argc > 1 && kernel_string_matches(argv[1], "test"_s)) {
    run_test_list();
    return Failure_count;
  }
  return normal_run();
}

}  // namespace hexlink
