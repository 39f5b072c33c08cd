// Built-in test of stopping through an armed exit descriptor.
#include "io/exit_descriptor.h"
#include "selftest/assertions.h"
#include "selftest/run_list.h"

namespace hexlink {

namespace {

void stop_with_status_1(exit_descriptor* ed) {
  stop(ed, 1);
}

// The stop below abandons this routine: the assertion after the inner call
// never runs, so it is neither a dot nor a failure.
void call_that_stops(exit_descriptor* ed) {
  stop_with_status_1(ed);
  assert_equal(1, 0, "F - test-stop-skips-returns-on-exit"_s);
}

}  // namespace

void test_stop_skips_returns_on_exit() {
  exit_descriptor ed;
  arm_exit_descriptor(ed);
  guard(ed, [&] { call_that_stops(&ed); });
  assert_equal(ed.value, 2, "F - test-stop-skips-returns-on-exit"_s);
}

}  // namespace hexlink
