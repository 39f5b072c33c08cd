// Built-in tests: not yet written.
#include "selftest/run_list.h"

namespace hexlink {

void test_get() {}
void test_get_slice() {}
void test_get_or_insert() {}
void test_get_or_insert_handle() {}
void test_get_or_insert_slice() {}
void test_get_or_stop() {}
void test_get_slice_or_stop() {}
void test_maybe_get() {}
void test_maybe_get_slice() {}

}  // namespace hexlink
