// What the toolchain's command lines share: a text written whole to a
// descriptor, a failed system call's reason, a program's own message, and the
// test of a standard output that is one of the inputs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hexlink {

// Returns 0, or the negated error number of the write that failed.
int32_t write_text(int32_t fd, std::string_view text);
// The reason of a negated error number, as the system words it.
std::string reason(int32_t negated_errno);
// "PROGRAM: MESSAGE\n" on standard error.
void say(std::string_view program, const std::string& message);
// Whether standard output is a regular file and the same one (device and
// inode) as the descriptor fd, or, when fd is negative, the file at path.
bool is_standard_output(int32_t fd, const char* path);
// Whether the two paths name one regular file (device and inode).
bool is_same_regular_file(const char* a, const char* b);

}  // namespace hexlink
