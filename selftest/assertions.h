// Assertions and comparisons of the test mode.
//
// A passing assertion writes "." straight to descriptor 2; a failing one writes
// its message and a newline the same way and raises Failure_count. Nothing is
// buffered, so the report is complete up to the last assertion even when a
// later test ends the process.
#pragma once

#include <cstdint>

#include "io/stream.h"
#include "io/string.h"

namespace hexlink {

// Failed assertions so far; the exit status of the test mode.
extern int32_t Failure_count;

void assert_equal(int32_t actual, int32_t expected, const string& message);
void assert_strings_equal(const string& a, const string& b, const string& message);
void assert_stream_equal(const stream& s, const string& expected, const string& message);
// On success the line is consumed.
void assert_next_stream_line_equal(stream& s, const string& expected, const string& message);

// The stream's bytes from index 0 up to `write` are exactly the string's.
bool stream_data_equal(const stream& s, const string& expected);
// The stream's next line (from `read` up to a newline or `write`) equals the
// string; on success `read` moves past the line and its newline.
bool next_stream_line_equal(stream& s, const string& expected);

}  // namespace hexlink
