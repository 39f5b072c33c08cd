// Decimal numbers.
#pragma once

#include <cstdint>

#include "io/stream.h"

namespace hexlink {

// Appends n in decimal; "write-int32-decimal: out of space\n" when it does not
// fit.
void write_int32_decimal(stream& s, int32_t n);
bool is_decimal_digit(int32_t c);
// 0..9; any other character is fatal.
int32_t to_decimal_digit(int32_t c);

}  // namespace hexlink
