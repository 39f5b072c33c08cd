// Output emission: the listing again, with every label reference replaced by
// the bytes of its label's address, laid out from 0x7c00.
#pragma once

#include <cstdint>

#include "io/buffered_file.h"
#include "io/stream.h"
#include "resolve/capacities.h"
#include "resolve/label_table.h"
#include "text/slice.h"

namespace hexlink {

// Walks `in` from its `read` to its `write` and writes through `out`, without
// flushing it; every label reference is looked up in `labels`.
//
// A line is written in one pass straight from `in`, its fields relative to
// the line's end filled in once its size is known; a line that this cannot write as it stands (a
// segment header, a failure, a label the index has not seen) is written again from its start by the
// word-by-word writer, from a copy in the line buffer, cut by cut_line with
// every check where its word is written. Both write the same bytes.
void emit_output(stream& in, buffered_file& out, const label_table& labels);
// The same with the label table over `rows`, filled by any means (the
// built-in tests add theirs with stream-add2).
void emit_output(stream& in, buffered_file& out, stream& rows);
// The line is a near call or jump whose 32-bit operand is relative: its first
// word has the datum e8 or e9 (call, jmp), or it is 0f and the second word
// begins with '8' (the conditional jumps 0f 80 to 0f 8f). Its disp32 fields
// are then relative; on any other line (a far jump ea among them) they are
// absolute. Consumes words: the first, and the second after 0f.
bool is_relative_call_or_jump(stream& line);
// The same test of a line's first two words (the null slice for a missing
// one); the second matters only after 0f. Emission asks it with the first two
// words it cut from the line: when the first of them ends the line's count
// (a label definition, say), the answer matters to no word of the line.
bool is_relative_call_or_jump(const slice& first, const slice& second);

}  // namespace hexlink
