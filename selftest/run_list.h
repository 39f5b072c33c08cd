// The built-in tests of the test mode, and the list that runs them in order.
#pragma once

namespace hexlink {

// Runs every built-in test once, in the fixed order of the list.
void run_test_list();

// Every test of the list (selftest/run_list.def).
#define HEXLINK_SELFTEST(name) void name();
#include "selftest/run_list.def"
#undef HEXLINK_SELFTEST

// memory/arena_selftest.cpp; not in the run list: it ends the process with
// "lookup failed\n".
void test_lookup_failure();

}  // namespace hexlink
