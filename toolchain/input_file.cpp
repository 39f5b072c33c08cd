#include "toolchain/input_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/system.h"

namespace hexlink {

namespace {

// Reads of a regular file, straight into its room; of anything else (a pipe
// hands over at most 64 KiB a read), through a block of this size.
constexpr uint32_t Read_block = 1 << 20;
constexpr uint32_t Pipe_block = 1 << 16;

// One read, waiting for input when the descriptor would block.
int32_t read_some(int32_t fd, uint8_t* buffer, uint32_t count) {
  while (true) {
    const int32_t n = sys::read(fd, buffer, count);
    if (n == -EINTR) continue;
    if (n != -EAGAIN && n != -EWOULDBLOCK) return n;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, -1) < 0 && errno != EINTR) return -errno;
  }
}

}  // namespace

int32_t read_input(int32_t fd, uint64_t limit, input_file& in) {
  std::string& out = in.bytes;
  in.dropped = 0;
  in.mapping.reset();
  in.mapped = 0;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    const auto room =
        static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), limit));
    // A file read from its start is mapped, its pages at hand at once: the
    // bytes are neither zeroed nor copied, and no page faults on its own (on
    // bench workload c, 5 MiB, 1,200 of the run's 3,700 page faults). The
    // offset is left at the end, as reading it would leave it. A file cut
    // short while it is read ends the run with SIGBUS (see output_file.h).
    void* const m = lseek(fd, 0, SEEK_CUR) == 0
                        ? ::mmap(nullptr, room, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0)
                        : MAP_FAILED;
    if (m != MAP_FAILED) {
      in.mapping = std::shared_ptr<const char>(static_cast<const char*>(m), [room](const char* p) {
        ::munmap(const_cast<char*>(p), room);
      });
      in.mapped = room;
      const auto size = static_cast<uint64_t>(st.st_size);
      in.dropped = size > limit ? size - limit : 0;
      lseek(fd, 0, SEEK_END);
      return 0;
    }
    out.resize(room);
    size_t done = 0;
    while (done < room) {
      const auto want = static_cast<uint32_t>(std::min<size_t>(room - done, Read_block));
      const int32_t n = read_some(fd, reinterpret_cast<uint8_t*>(out.data() + done), want);
      if (n < 0) return n;
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    out.resize(done);
    if (done < room) return 0;
    // The rest of a regular file is counted by its size.
    const off_t at = lseek(fd, 0, SEEK_CUR);
    const off_t end = lseek(fd, 0, SEEK_END);
    if (done == limit && at >= 0 && end >= at) {
      in.dropped = static_cast<uint64_t>(end - at);
      return 0;
    }
  }
  std::vector<uint8_t> block(out.size() < limit ? Pipe_block : Read_block);
  while (true) {
    const int32_t n = read_some(fd, block.data(), static_cast<uint32_t>(block.size()));
    if (n < 0) return n;
    if (n == 0) return 0;
    const auto kept =
        static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(n), limit - out.size()));
    out.append(reinterpret_cast<const char*>(block.data()), kept);
    in.dropped += static_cast<uint64_t>(n) - kept;
  }
}

int32_t read_input_file(uint64_t limit, input_file& in) {
  const int32_t fd = sys::open(in.name.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return fd;
  const int32_t r = read_input(fd, limit, in);
  close(fd);
  return r;
}

}  // namespace hexlink
