// Built-in tests: not yet written.
#include "selftest/run_list.h"

namespace hexlink {

void test_read_single() {}
void test_read_is_stateful() {}
void test_read_returns_0_on_end_of_file() {}
void test_read_byte_buffered_single() {}
void test_read_byte_buffered_multiple() {}
void test_read_byte_buffered_end_of_file() {}
void test_read_byte_buffered_refills_buffer() {}
void test_write_stream_single() {}
void test_write_stream_appends() {}
void test_write_byte_buffered_single() {}
void test_write_byte_buffered_multiple_flushes() {}
void test_write_buffered_single() {}
void test_write_buffered_with_intermediate_flush() {}
void test_write_stream_data() {}

}  // namespace hexlink
