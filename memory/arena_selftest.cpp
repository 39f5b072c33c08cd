// Built-in tests: not yet written.
#include "selftest/run_list.h"

namespace hexlink {

void test_allocate_raw_success() {}
void test_lookup_success() {}
void test_lookup_null_returns_null() {}
void test_allocate_array() {}
void test_copy_array() {}
void test_zero_out() {}
void test_new_stream() {}

}  // namespace hexlink
