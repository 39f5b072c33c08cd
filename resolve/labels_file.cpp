#include "resolve/labels_file.h"
namespace hexlink {
void load_labels(buffered_file&, stream&) {}
}  // namespace hexlink
