// Built-in tests: not yet written.
#include "selftest/run_list.h"

namespace hexlink {

void test_append_byte_hex() {}
void test_write_byte_hex_buffered() {}
void test_write_int32_hex() {}
void test_write_int32_hex_buffered() {}
void test_emit_hex_single_byte() {}
void test_emit_hex_multiple_byte() {}
void test_emit_hex_zero_pad() {}
void test_emit_hex_negative() {}
void test_emit_hex_array() {}

}  // namespace hexlink
