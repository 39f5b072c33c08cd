// hexlink's capacities and the image's start: every fixed size that a run
// holds its inputs in, written once. Nothing grows: an input beyond one of
// them ends the run with the message of the operation that meets it. The
// labels pass checks its inputs against the same numbers, so that what it
// accepts is what hexlink converts.
#pragma once

#include <cstdint>

#include "memory/arena.h"

namespace hexlink {

// Where the image is loaded, and the running address starts.
inline constexpr uint32_t Image_start = 0x7c00;

// A line of the listing or of the labels file, its newline included: the
// size of the line buffers. A line without a newline (the last) holds at most
// Line_size - 1 bytes.
inline constexpr int32_t Line_size = 0x200;

// The stream that receives all of standard input: the listing holds at most
// Input_size - 1 bytes (slurp needs room for one more than it reads).
inline constexpr int32_t Input_size = 0x600000;
inline constexpr uint32_t Listing_limit = Input_size - 1;

// The label table: one row a label, its name's key handle, then its address.
inline constexpr int32_t Label_rows = 32768;
inline constexpr int32_t Label_row_size = sizeof(handle) + 4;
inline constexpr int32_t Label_table_size = Label_rows * Label_row_size;
static_assert(Label_table_size == 0x60000);

// What a label's name takes of Heap: its string (a size, then its bytes) in a
// payload that begins with its alloc-id.
constexpr uint64_t label_name_cost(uint64_t length) {
  return Payload_header_size + sizeof(string) + length;
}

}  // namespace hexlink
