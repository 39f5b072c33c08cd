/*
 * Each wrapper except exit makes the matching global call and folds the C library's failure
 * report, a -1 or MAP_FAILED plus errno, into one negative number. A caller can therefore tell
 * failure from success by the result alone.
 */
#include "resolve/system.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <cerrno>

namespace hexlink::sys {

// _exit ends the process without running atexit handlers or flushing stdio buffers.
void exit(int32_t status) {
  ::_exit(status);
}

int32_t read(int32_t fd, uint8_t* buffer, uint32_t count) {
  ssize_t n = ::read(fd, buffer, count);
  return n < 0 ? -errno : static_cast<int32_t>(n);
}

int32_t write(int32_t fd, const uint8_t* buffer, uint32_t count) {
  ssize_t n = ::write(fd, buffer, count);
  return n < 0 ? -errno : static_cast<int32_t>(n);
}

int32_t open(const char* path, int32_t flags, int32_t mode) {
  int fd = ::open(path, flags, static_cast<mode_t>(mode));
  return fd < 0 ? -errno : fd;
}

intptr_t mmap(void* address, uint32_t length, int32_t protection, int32_t flags, int32_t fd,
              uint32_t offset) {
  void* p = ::mmap(address, length, protection, flags, fd, offset);
  // An errno of 12 comes back as -12, widened with its sign.
  return p == MAP_FAILED ? -errno : reinterpret_cast<intptr_t>(p);
}

}  // namespace hexlink::sys
