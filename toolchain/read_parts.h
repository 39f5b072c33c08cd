// The first phase of a layout for a listing: its lines read in parts of
// whole lines, on threads at once, each part into records of its own. A
// line's size does not depend on the lines before it, only its address does:
// so each part counts its addresses from the base of a run (its start, or a
// segment header), and every check of a line but those of the running
// address is made here. The parts are many more than the threads, so that
// each thread takes the next as it is done; a part numbers its lines from
// its own start, since how many come before it is known only once all are
// read, and place_parts moves them down.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "toolchain/input_file.h"
#include "toolchain/layout_records.h"

namespace hexlink {

// The listing cut into at most `most` parts of whole lines, about equal in
// size and of at least `least` bytes each; an empty listing is one empty part.
std::vector<std::string_view> lines_in_parts(std::string_view text, size_t least, size_t most);

// The parts of listing `file`, whose first byte is byte `base` of the
// listings as one, of `total` bytes in all (at least, unless `known`); each
// read, its problems in its own report, nothing placed.
std::vector<listing_part> read_parts(const layout_inputs& inputs, uint32_t file,
                                     const input_file& in, uint64_t base, uint64_t total,
                                     bool known, const layout_request& request);

}  // namespace hexlink
