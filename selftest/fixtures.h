// The shared fixtures of the built-in tests: static streams and buffered-files
// that exist once for the whole program. Each buffered-file fixture targets a
// stream fixture, so everything written through it lands in memory.
#pragma once

#include "io/buffered_file.h"
#include "io/stream.h"
#include "io/string.h"

namespace hexlink {

extern stream& _test_input_stream;                 // 16 bytes
extern buffered_file& _test_input_buffered_file;   // 6-byte buffer, target _test_input_stream
extern stream& _test_tmp_stream;                   // 8 bytes
extern stream& _test_long_input_stream;            // 1024 bytes
extern stream& _test_output_stream;                // 2048 bytes
extern buffered_file& _test_output_buffered_file;  // 6-byte buffer, target _test_output_stream
extern stream& _test_error_stream;                 // 256 bytes
extern buffered_file& _test_error_buffered_file;   // 6-byte buffer, target _test_error_stream
extern stream& _test_source_stream;                // 8 bytes: write 4, read 1, "ABCD"
extern stream& _test_trace_stream;                 // 8 bytes
extern stream& _test_match_stream;                 // 8 bytes: write 8, "ABABA\n" and two NULs
extern stream& _test_empty_stream;                 // 8 bytes
extern stream& _test_filled_stream;                // 8 bytes: write 8, "AAAA\nAAA"
extern const kernel_string _test_empty_kernel_string;
extern const kernel_string _test_Abc_kernel_string;
extern const string& _test_empty_string;

// Clears a stream fixture and writes `text` into it.
stream& refill(stream& s, const string& text);
// How far p lies past the stream's own address: data byte k lies at 12 + k.
int32_t offset_from(const stream& s, const uint8_t* p);
// The stream's first four data bytes, as a little-endian number.
int32_t first_data_word(const stream& s);

}  // namespace hexlink
