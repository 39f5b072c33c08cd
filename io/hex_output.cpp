#include "io/hex_output.h"
namespace hexlink {
void write_byte_hex_buffered(buffered_file&, uint32_t) {}
}  // namespace hexlink
