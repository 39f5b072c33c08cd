// The trace: an in-memory log of lines in one large stream, which code appends
// to and tests search. Nothing of it ever leaves the process.
#pragma once

#include <cstdint>

#include "io/stream.h"
#include "io/string.h"
#include "platform/segments.h"
#include "text/slice.h"

namespace hexlink {

inline constexpr uint32_t Trace_size = 0x200000;

// The current trace; it points at the trace segment from start-up on, and at a
// fixture while a trace test runs.
extern stream* Trace_stream;
// The bounds of the trace segment, recorded once at start-up.
extern allocation_descriptor Trace_segment;

// Maps a segment of `length` bytes and makes its whole length the trace stream.
void start_trace(uint32_t length);
// Appends the line and a newline; an empty line adds nothing.
void trace(const string& line);
void clear_trace_stream();
// From the trace's `read`, looks for a line equal to `line`: 1 and `read` past
// it when found, 0 and `read` unchanged otherwise.
bool trace_scan(const string& line);
void assert_trace_scan(const string& line, const string& message);
// Rewinds the trace, then assert_trace_scan.
void assert_trace_contains(const string& line, const string& message);
// The stream's unread bytes begin with the line's bytes and a newline.
bool next_line_matches(const stream& s, const string& line);
// `read` moves just past the next newline, or to `write`.
void skip_next_line(stream& s);
// s1, the slice's bytes, s2 and n as "0x" and eight digits straight into the
// trace, then trace(s3).
void trace_slsls(const string* s1, const slice& sl, const string* s2, uint32_t n, const string& s3);

}  // namespace hexlink
