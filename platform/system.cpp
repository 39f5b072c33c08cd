/*
 * Turns the C library's convention of -1 plus errno into one signed result, so a caller has a
 * single value to test. write_all loops over the header's inline write, and exit_with_message
 * builds on it. Both exits go through _exit, so no atexit handler runs and no stdio buffer is
 * flushed.
 */
#include "platform/system.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cerrno>

namespace hexlink::sys {

void exit(int32_t status) {
  ::_exit(status);
}

int32_t open(const char* path, int32_t flags, int32_t mode) {
  int fd = ::open(path, flags, static_cast<mode_t>(mode));
  return fd < 0 ? -errno : fd;
}

intptr_t mmap(void* address, uint32_t length, int32_t protection, int32_t flags, int32_t fd,
              uint32_t offset) {
  void* p = ::mmap(address, length, protection, flags, fd, offset);
  return p == MAP_FAILED ? -errno : reinterpret_cast<intptr_t>(p);
}

int32_t getrandom(uint8_t* buffer, uint32_t count, uint32_t flags) {
  const ssize_t n = ::getrandom(buffer, count, flags);
  return n < 0 ? -errno : static_cast<int32_t>(n);
}

int32_t clock_gettime(int32_t clock, timespec& time) {
  const long r = ::syscall(SYS_clock_gettime, clock, &time);
  return r < 0 ? -errno : 0;
}

}  // namespace hexlink::sys

namespace hexlink {

int32_t write_all(int32_t fd, const uint8_t* bytes, uint32_t count) {
  do {
    int32_t n = sys::write(fd, bytes, count);
    // Stopping on 0 keeps the loop from spinning; past this line n is between 1 and count, so the
    // subtraction cannot wrap.
    if (n <= 0) return n;
    bytes += n;
    count -= static_cast<uint32_t>(n);
  } while (count > 0);
  return 0;
}

void sys::exit_with_message(std::string_view message) {
  if (write_all(2, reinterpret_cast<const uint8_t*>(message.data()),
                static_cast<uint32_t>(message.size())) < 0)
    sys::exit(255);
  sys::exit(1);
}

}  // namespace hexlink
