// Built-in tests: not yet written.
#include "selftest/run_list.h"

namespace hexlink {

void test_write_single() {}
void test_write_appends() {}
void test_append_byte_single() {}

}  // namespace hexlink
