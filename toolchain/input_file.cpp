#include "toolchain/input_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/system.h"
#include "resolve/listing_words.h"
#include "text/words.h"
#include "toolchain/parallel.h"

namespace hexlink {

namespace {

// Reads of a regular file, straight into its room; of anything else (a pipe
// hands over at most 64 KiB a read), through a block of this size.
constexpr uint32_t Read_block = 1 << 20;
// Room of at least this much is asked for in pages of this size (room_for).
constexpr size_t Huge_page = size_t{2} << 20;
// The reads of a regular file into room of 4 KiB pages, one a job: the
// faults of its pages are most of their cost, shared out between threads
// (b's 1 MiB: 0.55 ms against 0.77 in one block of Read_block). Room of
// 2 MiB pages is read in blocks of Read_block, two to a page: in smaller
// ones, more threads meet at each page's first fault.
constexpr size_t Small_room_block = size_t{256} << 10;
constexpr uint32_t Pipe_block = 1 << 16;
// How far the rest of a labels file's line too long is counted for its
// message: past that, the line is "at least" so long.
constexpr uint64_t Long_line_counted = 1 << 20;
// A comment line found byte by byte rather than by memchr.
constexpr ptrdiff_t Short_line = 16;

// One read, waiting for input when the descriptor would block.
int32_t read_some(int32_t fd, char* buffer, uint32_t count) {
  while (true) {
    const int32_t n = sys::read(fd, reinterpret_cast<uint8_t*>(buffer), count);
    if (n == -EINTR) continue;
    if (n != -EAGAIN && n != -EWOULDBLOCK) return n;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, -1) < 0 && errno != EINTR) return -errno;
  }
}

// Room for `n` bytes that nothing zeroes but the kernel, once, as read(2)
// first writes each page. Room of 2 MiB or more is a mapping of its own,
// asked for in 2 MiB pages (transparent huge pages, where the system gives
// them): the faults of its 4 KiB pages would cost more than the copy
// (bench/README.md has the counts). The mapping starts on a 2 MiB boundary,
// so that every whole 2 MiB of it can be one page: the system places a
// mapping whose size is not a multiple of 2 MiB anywhere, which left c's
// 5 MiB one such page and 771 faults, not two and 258. It is cut from one
// 2 MiB larger, its slack given back at once, so it holds no more pages
// than n needs; where the larger one is refused (a limit on the address
// space), the room is mapped as it comes. The mappings stay few: what is
// held of all the listings is 6 MiB at most.
std::shared_ptr<char[]> room_for(size_t n) {
  constexpr size_t Small_page = size_t{4} << 10;
  if (n >= Huge_page) {
    const size_t size = (n + Small_page - 1) & ~(Small_page - 1);
    const int prot = PROT_READ | PROT_WRITE;
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS;
    void* m = ::mmap(nullptr, size + Huge_page, prot, flags, -1, 0);
    if (m != MAP_FAILED) {
      const auto start = reinterpret_cast<uintptr_t>(m);
      const uintptr_t aligned = (start + Huge_page - 1) & ~uintptr_t{Huge_page - 1};
      if (aligned > start) ::munmap(m, aligned - start);
      ::munmap(reinterpret_cast<void*>(aligned + size), start + Huge_page - aligned);
      m = reinterpret_cast<void*>(aligned);
    } else {
      m = ::mmap(nullptr, size, prot, flags, -1, 0);
    }
    if (m != MAP_FAILED) {
      ::madvise(m, size, MADV_HUGEPAGE);
      return std::shared_ptr<char[]>(static_cast<char*>(m), [size](char* p) { ::munmap(p, size); });
    }
  }
  return std::make_shared_for_overwrite<char[]>(n);
}

// The held bytes of a regular file, `size` bytes from offset `at` to its
// end, read into room of their own (a std::string's resize would write
// every byte a second time), a block (Read_block, or Small_room_block) on
// each thread of the pool at once: the copies from the page cache, and the
// faults of the room's pages, which the kernel zeroes, are shared out. The
// bytes held are those up to the first block that came back short (the
// file was cut while it was read), and the descriptor is left past them,
// as reads one after the other would leave it. Returns the bytes read, or
// the negated error number.
int64_t read_regular(int32_t fd, uint64_t at, uint64_t size, uint64_t limit, input_file& in) {
  const auto room = static_cast<size_t>(std::min(size, limit));
  std::shared_ptr<char[]> buffer = room_for(room);
  const size_t block = room < Huge_page ? Small_room_block : Read_block;
  const size_t blocks = (room + block - 1) / block;
  std::vector<int64_t> got(blocks);  // each block's bytes, or the negated error number
  in_parallel(blocks, [&](size_t k) {
    const size_t from = k * block;
    const size_t want = std::min<size_t>(room - from, block);
    size_t done = 0;
    while (done < want) {
      const ssize_t n = ::pread(fd, buffer.get() + from + done, want - done,
                                static_cast<off_t>(at + from + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        got[k] = -errno;
        return;
      }
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    got[k] = static_cast<int64_t>(done);
  });
  size_t done = 0;
  for (size_t k = 0; k < blocks; ++k) {
    if (got[k] < 0) return got[k];
    done += static_cast<size_t>(got[k]);
    if (static_cast<size_t>(got[k]) < std::min<size_t>(room - k * block, block)) break;
  }
  if (lseek(fd, static_cast<off_t>(at + done), SEEK_SET) < 0) return -errno;
  in.file_bytes = std::move(buffer);
  in.read_size = done;
  return static_cast<int64_t>(done);
}

}  // namespace

int32_t read_input(int32_t fd, uint64_t limit, input_file& in) {
  std::string& out = in.bytes;
  in.dropped = 0;
  in.size_known = true;
  in.file_bytes.reset();
  in.read_size = 0;
  struct stat st {};
  const off_t at = lseek(fd, 0, SEEK_CUR);
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && at >= 0 && st.st_size > at) {
    const auto size = static_cast<uint64_t>(st.st_size - at);
    const int64_t done = read_regular(fd, static_cast<uint64_t>(at), size, limit, in);
    if (done < 0) return static_cast<int32_t>(done);
    // Cut short while it was read: what was read is the input.
    if (static_cast<uint64_t>(done) < std::min(size, limit)) return 0;
    // Past the room, the rest is counted by the file's size.
    if (static_cast<uint64_t>(done) == limit) {
      const off_t now = lseek(fd, 0, SEEK_CUR);
      const off_t end = lseek(fd, 0, SEEK_END);
      if (now >= 0 && end >= now) in.dropped = static_cast<uint64_t>(end - now);
      return 0;
    }
    // Grown while it was read: read on in blocks, after what is held.
    char probe[1];
    const int32_t n = read_some(fd, probe, 1);
    if (n <= 0) return n;
    out.assign(in.text());
    out.push_back(probe[0]);
    in.file_bytes.reset();
    in.read_size = 0;
  }
  // Anything else is read up to the room, and no further: a pipe, a device
  // (/dev/zero never ends), whose size is not known.
  const std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(Pipe_block);
  while (out.size() < limit) {
    const auto want = static_cast<uint32_t>(std::min<uint64_t>(Pipe_block, limit - out.size()));
    const int32_t n = read_some(fd, block.get(), want);
    if (n < 0) return n;
    if (n == 0) return 0;
    out.append(block.get(), static_cast<size_t>(n));
  }
  in.size_known = false;
  return 0;
}

int32_t read_input_file(uint64_t limit, input_file& in) {
  const int32_t fd = sys::open(in.name.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return fd;
  const int32_t r = read_input(fd, limit, in);
  close(fd);
  return r;
}

namespace {

// A labels file taken line by line as it is read: the lines of labels held
// with their numbers, blank and comment lines counted and dropped, up to
// the first line too long or the label past the table's rows.
class labels_reader {
 public:
  explicit labels_reader(input_file& in) : in_(in) {}

  // The next bytes read; false once no more are wanted.
  bool take(const char* p, const char* end) {
    while (p < end) {
      const void* nl = std::memchr(p, '\n', static_cast<size_t>(end - p));
      const char* stop = nl ? static_cast<const char*>(nl) + 1 : end;
      if (long_line_) {
        // The rest of a line too long is only counted, up to its newline,
        // as far as Long_line_counted: /dev/zero is one endless line.
        in_.dropped += static_cast<uint64_t>(stop - p) - (nl ? 1 : 0);
        if (nl) return false;
        if (in_.dropped >= Long_line_counted) {
          in_.size_known = false;
          return false;
        }
        p = end;
        continue;
      }
      // A blank line or a comment line that fits, as a whole and without
      // a copy: the common case of a long run of them.
      if (line_.empty() && nl && (*p == '\n' || *p == '#') && stop - p <= Line_size) {
        ++lines_;
        p = stop;
        // The short ones that follow, without a call each: `yes '# x'`, 4
        // bytes a line, takes less than half as long so.
        while (p < end && (*p == '\n' || *p == '#')) {
          const char* q = p;
          const char* const short_end = p + std::min<ptrdiff_t>(end - p, Short_line);
          while (q < short_end && *q != '\n') ++q;
          if (q == short_end) break;
          ++lines_;
          p = q + 1;
        }
        continue;
      }
      // Of a line longer than the room, one byte more than the room is
      // held, which tells it too long; the rest is counted.
      const size_t room = Line_size + 1 - std::min<size_t>(line_.size(), Line_size + 1);
      const auto size = static_cast<size_t>(stop - p);
      const size_t part = std::min(size, room);
      line_.append(p, part);
      if (part < size) in_.dropped += size - part - (nl ? 1 : 0);
      p = stop;
      if (!nl && line_.size() <= Line_size) continue;
      if (!end_line(nl != nullptr)) return false;
    }
    return true;
  }

  // The end of the input: a last line without a newline.
  void finish() {
    if (!line_.empty()) end_line(true);
  }

  uint32_t lines() const { return lines_; }

 private:
  // A line in line_, whole or (too long) its first bytes; `ended` when its
  // end has been read. Returns false once no more are read.
  bool end_line(bool ended) {
    ++lines_;
    const auto* const b = reinterpret_cast<const uint8_t*>(line_.data());
    const auto* const e = b + line_.size();
    const size_t content = line_.size() - (e[-1] == '\n' ? 1 : 0);
    const bool too_long = content >= static_cast<size_t>(Line_size);
    const uint8_t* p = b;
    if (!too_long && is_empty_or_comment(next_word_in(p, e, b))) {
      line_.clear();
      return true;
    }
    in_.bytes.append(line_);
    in_.line_numbers.push_back(lines_);
    line_.clear();
    // hexlink stops at a line too long, and at the label its table has no
    // row for.
    if (too_long) {
      long_line_ = !ended;
      return long_line_;
    }
    return ++labels_ <= static_cast<uint32_t>(Label_rows);
  }

  input_file& in_;
  std::string line_;  // the line being read, up to one byte past the room
  uint32_t lines_ = 0;
  uint32_t labels_ = 0;
  bool long_line_ = false;  // the held line is too long, and its rest is counted
};

}  // namespace

int32_t read_labels(int32_t fd, input_file& in) {
  in.bytes.clear();
  in.dropped = 0;
  in.size_known = true;
  in.file_bytes.reset();
  in.read_size = 0;
  in.line_numbers.clear();
  labels_reader reader(in);
  const std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(Read_block);
  uint64_t read = 0;
  while (true) {
    const auto want =
        static_cast<uint32_t>(std::min<uint64_t>(Read_block, Labels_file_read - read));
    if (want == 0) {
      in.size_known = false;
      break;
    }
    const int32_t n = read_some(fd, block.get(), want);
    if (n < 0) return n;
    if (n == 0) {
      reader.finish();
      break;
    }
    read += static_cast<uint64_t>(n);
    if (!reader.take(block.get(), block.get() + n)) break;
  }
  in.lines_read = reader.lines();
  return 0;
}

int32_t read_labels_file(input_file& in) {
  const int32_t fd = sys::open(in.name.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return fd;
  const int32_t r = read_labels(fd, in);
  close(fd);
  return r;
}

}  // namespace hexlink
