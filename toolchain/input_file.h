// The toolchain's inputs: a listing or a labels file, read whole, in large
// blocks, and held only as far as hexlink could take it.
//
// An input beyond what hexlink accepts certainly fails: the listing beyond
// its 0x5fffff bytes, a labels file beyond what 32,768 lines of 512 bytes
// hold. So one byte past that room is kept (the line that passes it is then
// known) and the rest is read only to count it: an endless or huge input
// costs no more memory than its first bytes. A read that would block (a
// non-blocking pipe that a parent shares) waits for input and reads on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "resolve/capacities.h"

namespace hexlink {

// The most of a labels file that hexlink's table can use: 32,768 lines of
// 512 bytes, room for every label the table holds.
inline constexpr uint64_t Labels_file_room = uint64_t{Label_rows} * Line_size;

// What is held of an input: one byte past its room.
inline constexpr uint64_t Listing_held = uint64_t{Listing_limit} + 1;
inline constexpr uint64_t Labels_file_held = Labels_file_room + 1;

struct input_file {
  std::string name;      // as given, or "<stdin>"
  std::string bytes;     // the first bytes, up to what is held, when read
  uint64_t dropped = 0;  // the bytes past those held, counted and not kept
  // A regular file is mapped rather than read: its first `mapped` bytes,
  // shared by the copies of this input and unmapped with the last.
  std::shared_ptr<const char> mapping{};
  size_t mapped = 0;

  // The bytes held, mapped or read.
  std::string_view text() const {
    return mapping ? std::string_view(mapping.get(), mapped) : std::string_view(bytes);
  }
};

// Reads everything the descriptor holds into `in`, keeping at most `limit`
// bytes. Returns 0, or the negated error number of the read that failed.
int32_t read_input(int32_t fd, uint64_t limit, input_file& in);
// The same for a file by its name (in.name). Returns 0, or the negated error
// number of the open or the read that failed.
int32_t read_input_file(uint64_t limit, input_file& in);

}  // namespace hexlink
