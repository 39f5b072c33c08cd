// Built-in tests: not yet written.
#include "selftest/run_list.h"

namespace hexlink {

void test_emit_output_non_far_control_flow() {}
void test_emit_output_with_padding() {}
void test_emit_output_code_label() {}
void test_emit_output_code_label_absolute() {}

}  // namespace hexlink
