// Buffered files: a small stream in front of a target (a descriptor or a
// stream). One block: the target, then the buffer stream, then its data.
//
// Output flushes lazily: a byte that finds the buffer full flushes and empties
// it first; a buffer that has just become full stays full until the next byte
// or an explicit flush. Nothing is flushed at the end of a run by itself.
#pragma once

#include <cstdint>
#include <cstring>

#include "io/stream.h"
#include "io/string.h"
#include "platform/system.h"

namespace hexlink {

struct buffered_file {
  hexlink::target target;
  stream buffer;  // its `size` data bytes follow
};
static_assert(alignof(buffered_file) == 1);

// Storage for a buffered-file with a buffer of N bytes, empty.
template <int32_t N>
struct buffered_file_block {
  explicit buffered_file_block(hexlink::target t) : file{t, {0, 0, N}} {}
  buffered_file file;
  uint8_t bytes[N]{};

  buffered_file& operator*() { return file; }
  buffered_file* operator->() { return &file; }
};

// clear_stream of a buffered-file's buffer: for the 8-byte buffers of Stdin
// and Stdout, cleared at every refill and every flush, one store.
inline void clear_buffer(buffered_file& f) {
  stream& buf = f.buffer;
  if (buf.size == 8) {
    buf.write = 0;
    buf.read = 0;
    std::memset(buf.data(), 0, 8);
  } else {
    clear_stream(buf);
  }
}

// End of input from read_byte_buffered: no byte 0..255 equals it.
inline constexpr uint32_t Eof = 0xffffffff;

// The standard buffered-files on descriptors 0, 1 and 2, with 8-byte buffers.
extern buffered_file& Stdin;
extern buffered_file& Stdout;
extern buffered_file& Stderr;

// One read system call into dest's free space; returns its count. A failed
// call ends the process with "_read: failed to read from file\n". Inline:
// Stdin is refilled once every 8 bytes.
[[noreturn]] void read_failed();
inline int32_t _read(int32_t fd, stream& dest) {
  const auto room = static_cast<uint32_t>(dest.size - dest.write);
  const int32_t n = sys::read(fd, dest.data() + dest.write, room);
  // A failed read is never passed off as end of input.
  if (n < 0) read_failed();
  dest.write += n;
  return n;
}
// read from a stream source.
int32_t read_stream(stream& source, stream& dest);
// Moves the source's unread bytes into dest as far as they fit; returns the
// count, 0 at end of input and when dest is full. Inline: every refill of
// Stdin's 8-byte buffer comes through it.
inline int32_t read(target source, stream& dest) {
  if (source.is_descriptor()) return _read(source.fd(), dest);
  return read_stream(source.as_stream(), dest);
}
// The next byte (0..255) or Eof.
uint32_t read_byte_buffered(buffered_file& f);
// Moves src's unread bytes to dest; a stream without room for them all ends
// the process with "stream overflow\n".
void write_stream(target dest, stream& src);
// One write system call of src's unread bytes.
void _write_stream(int32_t fd, stream& src);
void write_byte_buffered(buffered_file& f, uint32_t b);
void write_buffered(buffered_file& f, const string& str);
// Writes the bytes of [start, end) by the same rule, byte by byte; an empty
// or reversed range writes nothing. Inline for the common case of a few bytes
// that fit in the buffer's room, which need no flush.
void write_bytes_through(buffered_file& f, const uint8_t* start, const uint8_t* end);
inline void write_bytes_buffered(buffered_file& f, const uint8_t* start, const uint8_t* end) {
  const auto first = reinterpret_cast<uintptr_t>(start);
  const auto last = reinterpret_cast<uintptr_t>(end);
  stream& buf = f.buffer;
  const int32_t w = buf.write;
  const int32_t room = buf.size - w;
  if (first < last && w >= 0 && room >= 0 && last - first <= static_cast<uintptr_t>(room)) {
    uint8_t* to = buf.data() + w;
    for (const uint8_t* p = start; p != end; ++p) *to++ = *p;
    buf.write = static_cast<int32_t>(w + (last - first));
    return;
  }
  write_bytes_through(f, start, end);
}
// Writes s's bytes from its first one up to `write`; s is left untouched.
void write_stream_data(buffered_file& f, const stream& s);
// Passes the buffer's unread bytes to the target. Inline: Stdout is flushed
// once every 8 bytes.
inline void flush(buffered_file& f) {
  if (f.target.is_descriptor()) {
    _write_stream(f.target.fd(), f.buffer);
  } else {
    write_stream(f.target, f.buffer);
  }
}

}  // namespace hexlink
