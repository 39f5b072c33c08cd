// The thin layer over the system calls: one operation per call, arguments
// passed through unchanged, the system's result returned unchanged (a negative
// result is the negated error number). Above them, the two ways every layer
// writes to a descriptor and ends: a write that repeats a short one, and the
// fixed fatal message.
#pragma once

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string_view>

namespace hexlink::sys {

// Ends the process with the status; never returns.
[[noreturn]] void exit(int32_t status);

// Bytes read, 0 at end of input, negative on failure. Inline, as is write:
// the standard buffers make one call every 8 bytes, and the return from a
// system call is dearer with every frame it passes back through.
inline int32_t read(int32_t fd, uint8_t* buffer, uint32_t count) {
  const ssize_t n = ::read(fd, buffer, count);
  return n < 0 ? -errno : static_cast<int32_t>(n);
}

// Bytes written, negative on failure.
inline int32_t write(int32_t fd, const uint8_t* buffer, uint32_t count) {
  const ssize_t n = ::write(fd, buffer, count);
  return n < 0 ? -errno : static_cast<int32_t>(n);
}

// A descriptor, negative on failure.
int32_t open(const char* path, int32_t flags, int32_t mode);

// The address of the mapped region, or a negated error number (a value
// between -4095 and -1) when the mapping is refused.
intptr_t mmap(void* address, uint32_t length, int32_t protection, int32_t flags, int32_t fd,
              uint32_t offset);

// Fills the buffer with bytes from the kernel's random source: the count of
// bytes written, negative on failure (-ENOSYS before Linux 3.17, -EPERM under
// a filter that forbids the call, -EAGAIN with GRND_NONBLOCK while the source
// is not yet initialised, early at boot).
int32_t getrandom(uint8_t* buffer, uint32_t count, uint32_t flags);

// Reads the clock into `time`: 0, or negative on failure. Always the system
// call itself, never the vDSO's reading in user space (which the C library's
// clock_gettime prefers), so it works the same where no vDSO is mapped.
int32_t clock_gettime(int32_t clock, timespec& time);

}  // namespace hexlink::sys

namespace hexlink {

// Writes the count bytes with as many write calls as it takes: a short write is
// repeated for the rest, and a write that moves nothing ends the attempt.
// Negative when a call fails; one request is made even for 0 bytes.
int32_t write_all(int32_t fd, const uint8_t* bytes, uint32_t count);

}  // namespace hexlink

namespace hexlink::sys {

// The fatal form of this layer, which has no string type yet (the others are
// in io/failure.h): the message straight to descriptor 2, then exit status 1
// (255 when the message cannot be written). Nothing is flushed.
[[noreturn]] void exit_with_message(std::string_view message);

}  // namespace hexlink::sys
