// Hexadecimal output: lowercase, zero-padded digits.
#pragma once

#include <cstdint>

#include "io/buffered_file.h"
#include "io/stream.h"
#include "io/string.h"

namespace hexlink {

// The digit of a value 0..15.
uint32_t to_hex_char(uint32_t n);
// Two digits of the value's low byte.
void append_byte_hex(stream& s, uint32_t n);
void write_byte_hex_buffered(buffered_file& f, uint32_t n);
// "0x" and eight digits.
void write_int32_hex(stream& s, uint32_t n);
void write_int32_hex_buffered(buffered_file& f, uint32_t n);
// The digits of the value's low `bits` bits, most significant first.
void write_int32_hex_bits(stream& s, uint32_t n, int32_t bits);
void write_int32_hex_bits_buffered(buffered_file& f, uint32_t n, int32_t bits);
// `width` bytes of n, least significant first, each as two digits and a space.
void emit_hex(buffered_file& f, uint32_t n, int32_t width);
// The text that emit_hex writes for `count` bytes of n (count >= 0), stored
// at `to`: 3 x count bytes. Returns the address past them; n is left shifted
// past the bytes written (logically: past the fourth byte every byte is 0).
uint8_t* put_hex_bytes(uint8_t* to, uint32_t& n, int32_t count);
// emit_hex of width 1 for each byte of the array (a string).
void emit_hex_array(buffered_file& f, const string& a);

}  // namespace hexlink
