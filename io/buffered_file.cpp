#include "io/buffered_file.h"

#include <cstring>

#include "io/failure.h"
#include "platform/system.h"

namespace hexlink {

namespace {
buffered_file_block<8> Stdin_block{descriptor{0}};
buffered_file_block<8> Stdout_block{descriptor{1}};
buffered_file_block<8> Stderr_block{descriptor{2}};

// Stores one byte into an output buffer, flushing a full buffer first.
inline void put(buffered_file& f, uint8_t b) {
  stream& buf = f.buffer;
  if (buf.write >= buf.size) {
    flush(f);
    clear_buffer(f);
  }
  buf.data()[buf.write] = b;
  buf.write += 1;
}

}  // namespace

buffered_file& Stdin = *Stdin_block;
buffered_file& Stdout = *Stdout_block;
buffered_file& Stderr = *Stderr_block;

int32_t read_stream(stream& src, stream& dest) {
  int32_t n = copy_bytes(dest.data() + dest.write, dest.data() + dest.size, src.data() + src.read,
                         src.data() + src.write);
  dest.write += n;
  src.read += n;
  return n;
}

void read_failed() {
  fatal("_read: failed to read from file\n"_s);
}

uint32_t read_byte_buffered(buffered_file& f) {
  stream& buf = f.buffer;
  if (buf.read < buf.write) {
    uint32_t b = buf.data()[buf.read];
    buf.read += 1;
    return b;
  }
  clear_buffer(f);
  if (read(f.target, buf) == 0) return Eof;
  buf.read = 1;
  return buf.data()[0];
}

void write_stream(target dest, stream& src) {
  if (dest.is_descriptor()) {
    _write_stream(dest.fd(), src);
    return;
  }
  stream& d = dest.as_stream();
  int32_t n = append_bytes(d.data() + d.write, d.data() + d.size, src.data() + src.read,
                           src.data() + src.write);
  d.write += n;
  src.read += n;
}

namespace {

// The count bytes at p, by write calls until all are written or one writes
// nothing: a short write is repeated for the rest. A count of 0 or less still
// makes one request, of 0 bytes. Returns how many were written.
int32_t write_run(int32_t fd, const uint8_t* p, int32_t count) {
  int32_t done = 0;
  do {
    const int32_t left = count - done;
    const int32_t n = sys::write(fd, p + done, static_cast<uint32_t>(left < 0 ? 0 : left));
    if (n < 0) fatal("_write-stream: failed to write to file\n"_s);
    if (n == 0) break;
    done += n;
  } while (done < count);
  return done;
}

}  // namespace

// So no byte is dropped when the writers empty the buffer after their flush.
void _write_stream(int32_t fd, stream& src) {
  src.read += write_run(fd, src.data() + src.read, src.write - src.read);
}

void write_byte_buffered(buffered_file& f, uint32_t b) {
  put(f, static_cast<uint8_t>(b));
}

void write_buffered(buffered_file& f, const string& str) {
  write_bytes_buffered(f, str.data(), str.end());
}

// The rule of put, a run of bytes at a time (write_bytes_buffered's case of
// a run that does not fit in the room left): as many as the buffer has room
// for go in at once, and only a byte that finds the buffer full flushes and
// empties it, so the writes to the target are those of the byte-wise rule.
void write_bytes_through(buffered_file& f, const uint8_t* start, const uint8_t* end) {
  const auto first = reinterpret_cast<uintptr_t>(start);
  const auto last = reinterpret_cast<uintptr_t>(end);
  if (first >= last) return;
  stream& buf = f.buffer;
  const int32_t size = buf.size;
  if (size <= 0) return;  // a buffer of no bytes (none is made) takes none
  uint8_t* const data = buf.data();
  // The target's kind is looked at once: Stdout is flushed every 8 bytes.
  const bool to_descriptor = f.target.is_descriptor();
  const int32_t fd = to_descriptor ? f.target.fd() : -1;
  int32_t w = buf.write;
  uintptr_t left = last - first;
  const uint8_t* p = start;
  while (true) {
    if (w >= size) {
      buf.write = w;
      if (to_descriptor) {
        _write_stream(fd, buf);
      } else {
        write_stream(f.target, buf);
      }
      clear_buffer(f);
      w = 0;
      // Each run of a whole buffer with a byte after it would fill the empty
      // buffer and be flushed by that byte: to a descriptor, it is written
      // straight from the source, by the same system calls, and the buffer
      // stays empty and cleared.
      if (to_descriptor) {
        while (left > static_cast<uintptr_t>(size)) {
          write_run(fd, p, size);
          p += size;
          left -= static_cast<uintptr_t>(size);
        }
      }
    }
    const auto room = static_cast<uintptr_t>(size - w);
    if (left <= room) {
      copy_run(data + w, p, left);
      buf.write = w + static_cast<int32_t>(left);
      return;
    }
    copy_run(data + w, p, room);
    p += room;
    left -= room;
    w = size;
  }
}

void write_stream_data(buffered_file& f, const stream& s) {
  write_bytes_buffered(f, s.data(), s.data() + s.write);
}

}  // namespace hexlink
