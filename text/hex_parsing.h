// Hexadecimal parsing: an optional '-', an optional "0" or "0x", then
// lowercase hex digits, accumulated in 32 bits.
#pragma once

#include <cstdint>

#include "io/string.h"
#include "text/slice.h"

namespace hexlink {

int32_t parse_hex_int_from_slice(const slice& s);
int32_t parse_hex_int(const string& s);
// The slice has the shape that the parse accepts.
bool is_hex_int(const slice& s);
bool is_hex_digit(int32_t c);
// 0..15; any other character ends the process with "invalid hex char: " and
// its code.
int32_t from_hex_char(int32_t c);

}  // namespace hexlink
