// Built-in tests: not yet written.
#include "selftest/run_list.h"

namespace hexlink {

void test_stop_skips_returns_on_exit() {}

}  // namespace hexlink
