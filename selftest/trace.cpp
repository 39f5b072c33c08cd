#include "selftest/trace.h"
namespace hexlink {
void start_trace(uint32_t) {}
}  // namespace hexlink
