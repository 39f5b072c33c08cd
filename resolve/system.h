// The thin layer over the system calls: one operation per call, arguments
// passed through unchanged, the system's result returned unchanged (a negative
// result is the negated error number).
#pragma once

#include <cstdint>

namespace hexlink::sys {

// Ends the process with the status; never returns.
[[noreturn]] void exit(int32_t status);

// Bytes read, 0 at end of input, negative on failure.
int32_t read(int32_t fd, uint8_t* buffer, uint32_t count);

// Bytes written, negative on failure.
int32_t write(int32_t fd, const uint8_t* buffer, uint32_t count);

// A descriptor, negative on failure.
int32_t open(const char* path, int32_t flags, int32_t mode);

// The address of the mapped region, or a negated error number (a value
// between -4095 and -1) when the mapping is refused.
intptr_t mmap(void* address, uint32_t length, int32_t protection, int32_t flags, int32_t fd,
              uint32_t offset);

}  // namespace hexlink::sys
