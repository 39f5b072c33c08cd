#include "io/lines.h"
namespace hexlink {
void slurp(buffered_file&, stream&) {}
}  // namespace hexlink
