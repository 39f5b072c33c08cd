// Built-in tests: not yet written.
#include "selftest/run_list.h"

namespace hexlink {

void test_read_line_buffered() {}
void test_read_line_buffered_reads_final_line_until_Eof() {}
void test_read_line() {}
void test_read_line_reads_final_line_until_Eof() {}
void test_slurp() {}

}  // namespace hexlink
