#include "selftest/run_list.h"

namespace hexlink {

namespace {
using test = void (*)();

// The run order: that of selftest/run_list.def.
constexpr test Run_list[] = {
#define HEXLINK_SELFTEST(name) name,
#include "selftest/run_list.def"
#undef HEXLINK_SELFTEST
};
// The test mode's 201 tests (the README counts them); a line lost or doubled
// in the list shows here.
static_assert(sizeof(Run_list) / sizeof(Run_list[0]) == 201);
}  // namespace

void run_test_list() {
  for (test t : Run_list) t();
}

}  // namespace hexlink
