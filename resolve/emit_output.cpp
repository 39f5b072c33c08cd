#include "resolve/emit_output.h"
namespace hexlink {
void emit_output(stream&, buffered_file&, stream&) {}
}  // namespace hexlink
