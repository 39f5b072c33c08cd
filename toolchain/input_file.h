// The toolchain's inputs: a listing or a labels file, read whole with
// read(2), in large blocks, into memory of the run's own, and held only as
// far as hexlink could take it.
//
// An input is read once, into bytes that nothing else can change: the
// layout reads what it holds several times (the newlines counted, then the
// lines walked, then the references' words looked up again), and every
// reading must see the same bytes. A file mapped instead (MAP_PRIVATE) shows
// another program's writes until the page is touched, and a file cut short
// under a mapping raises SIGBUS; a copy has neither. Nor does it take a
// mapping per file, which 70,000 listings would run out of (the kernel
// allows 65,530 a process): only room of 2 MiB or more is one.
//
// An input beyond what hexlink accepts certainly fails, and is read no
// further than the point where it does:
// - A listing beyond its 0x5fffff bytes: one byte past that room is kept
//   (the line that passes it is then known). The rest of a regular file is
//   counted by its size; anything else (a pipe, /dev/zero) is not read past
//   the byte kept, so its size is not known.
// - A labels file: hexlink passes over its blank lines and the lines that
//   begin with a comment at any length, and refuses it at its first line
//   beyond 512 bytes or at its 32,769th label. Those lines are passed over
//   here too, and only counted, so that no more than 32,769 lines of labels
//   are held; reading stops at the first line too long (held in part, the
//   rest of it counted) or after the 32,769th label. Past Labels_file_read
//   bytes, where the line numbers of a file of empty lines would no longer
//   fit 32 bits, reading stops: no labels file is so long but an endless one
//   (/dev/zero, `yes '# x'`).
// A read that would block (a non-blocking pipe that a parent shares) waits
// for input and reads on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "resolve/capacities.h"

namespace hexlink {

// What is held of a listing: one byte past its room.
inline constexpr uint64_t Listing_held = uint64_t{Listing_limit} + 1;
// The most of a labels file that is read: every line number fits 32 bits.
inline constexpr uint64_t Labels_file_read = UINT32_MAX;

struct input_file {
  std::string name;      // as given, or "<stdin>"
  std::string bytes;     // the bytes held, when given as text or read in blocks
  uint64_t dropped = 0;  // the bytes past those held, counted and not kept
  // Whether what follows the held and counted bytes is known: false when
  // reading stopped early (a listing past its room that is not a regular
  // file, a labels file past Labels_file_read bytes).
  bool size_known = true;
  // A regular file's bytes: its first `read_size`, read into memory that
  // was not zeroed before, shared by the copies of this input.
  std::shared_ptr<const char[]> file_bytes{};
  size_t read_size = 0;
  // The number of each held line in the file, when lines were passed over
  // (a labels file's blank and comment lines); empty when the held lines
  // are all of them, numbered from 1.
  std::vector<uint32_t> line_numbers{};
  // The lines a labels file read to its limit had begun when it stopped.
  uint32_t lines_read = 0;

  // The bytes held.
  std::string_view text() const {
    return file_bytes ? std::string_view(file_bytes.get(), read_size) : std::string_view(bytes);
  }
  // Whether the input is held only in part: its last held line may be cut.
  bool held_in_part() const { return dropped > 0 || !size_known; }
  // The number in the file of held line `n` (from 1).
  uint32_t line_number(uint32_t n) const {
    return line_numbers.empty() || n == 0 || n > line_numbers.size() ? n : line_numbers[n - 1];
  }
};

// Reads everything the descriptor holds into `in`, keeping at most `limit`
// bytes. Returns 0, or the negated error number of the read that failed.
int32_t read_input(int32_t fd, uint64_t limit, input_file& in);
// The same for a file by its name (in.name). Returns 0, or the negated error
// number of the open or the read that failed.
int32_t read_input_file(uint64_t limit, input_file& in);
// Reads a labels file by its name (in.name), holding only its lines of
// labels and the first line too long. Returns 0, or the negated error
// number of the open or the read that failed.
int32_t read_labels_file(input_file& in);
// The same for a labels file on a descriptor.
int32_t read_labels(int32_t fd, input_file& in);

}  // namespace hexlink
