// What the fuzz targets share about their own process: a report channel that
// the program under test cannot close, and whole reads and writes of
// descriptors and memory files. A failure of the harness itself ends the
// process with status 2, which no run of the programs gives.
#pragma once

#include <string>

namespace hexlink::fuzz {

// Where reports go: descriptor 2 until a target moves it out of the way of
// the program under test.
extern int Report_fd;

void report(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The harness cannot go on: what failed and errno's text, then status 2.
[[noreturn]] void broken(const char* what);
std::string read_all(int fd);
void write_all(int fd, const std::string& bytes);
// A memory file holding the bytes, placed on descriptor `fd`; `flags` as for
// memfd_create.
void memory_file_at(int fd, const char* name, const std::string& bytes, unsigned flags);

}  // namespace hexlink::fuzz
