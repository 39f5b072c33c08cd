// What the fuzz targets share about their own process: a report channel that
// the program under test cannot close, and whole reads and writes of
// descriptors and memory files. A failure of the harness itself ends the
// process with status 2, which no run of the programs gives.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace hexlink::fuzz {

// Where reports go: descriptor 2 until a target moves it out of the way of
// the program under test.
extern int Report_fd;

// Moves reports (and the address sanitizer's) to a copy of descriptor 2, so
// that the program under test may close or redirect its own.
void take_reports_aside();
void report(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The harness cannot go on: what failed and errno's text, then status 2.
[[noreturn]] void broken(const char* what);
std::string read_all(int fd);
void write_all(int fd, const std::string& bytes);
// The fuzzer's input: the file named by the first argument, or standard
// input when there is none.
std::string fuzz_input(int argc, char** argv);
// Everything a file descriptor holds, from its start (a memory file that the
// program under test wrote).
std::string contents(int fd);
// Bytes made readable in a report: printable ASCII as is, a newline as \n,
// every other byte as \xNN; at most `limit` bytes, then "...".
std::string shown(const std::string& s, size_t limit = 600);
// A memory file holding the bytes, placed on descriptor `fd`; `flags` as for
// memfd_create.
void memory_file_at(int fd, const char* name, const std::string& bytes, unsigned flags);

// The warnings of the decoded code (toolchain/decode_code.h), which the
// models do not predict for code of any bytes: the runs that are compared
// with a model silence them, each program alike, but the labels pass's on a
// recipe, whose code draws only the operand faults the generator planted.
inline const std::vector<std::string> Decoder_warnings = {
    "relative-position", "operand-field", "operand-width",  "code-mode",
    "operand-kind",      "far-pointer",   "cut-instruction"};

}  // namespace hexlink::fuzz
