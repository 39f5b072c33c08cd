#include "io/lines.h"

#include <algorithm>
#include <cstring>

namespace hexlink {

namespace {

// The shared loop of the three readers. Both cursors live in locals and are
// stored back once at the end. Every pass checks for room in the destination
// before it looks for another input byte, so a destination that is full when
// the call begins fails at once, even at end of input. A refill clears the
// buffer and asks the target for at most the buffer's capacity; a refill
// that moves nothing is end of input.
enum class stop_at { newline, end_of_input };

void read_buffered(buffered_file& f, stream& s, stop_at until, const string& too_long) {
  stream& buf = f.buffer;
  int32_t r = buf.read;
  int32_t w = s.write;
  const int32_t size = s.size;
  uint8_t* out = s.data();
  while (true) {
    if (w >= size) fatal(too_long);
    if (r >= buf.write) {
      clear_stream(buf);
      r = 0;
      if (read(f.target, buf) == 0) break;
    }
    // The bytes up to the end of the buffer or of the room, whichever comes
    // first, and, reading lines, up to the first newline among them: a run
    // that the byte-wise loop would copy without another check coming out
    // differently.
    const uint8_t* from = buf.data() + r;
    int32_t n = std::min(static_cast<int32_t>(buf.write) - r, size - w);
    bool line_ended = false;
    if (until == stop_at::newline) {
      if (const void* nl = std::memchr(from, '\n', static_cast<size_t>(n))) {
        n = static_cast<int32_t>(static_cast<const uint8_t*>(nl) - from) + 1;
        line_ended = true;
      }
    }
    copy_run(out + w, from, static_cast<size_t>(n));
    r += n;
    w += n;
    if (line_ended) break;
  }
  buf.read = r;
  s.write = w;
}

}  // namespace

void read_line_buffered(buffered_file& f, stream& s) {
  read_buffered(f, s, stop_at::newline, "read-line-buffered: line too long\n"_s);
}

void read_line(stream& in, stream& s) {
  int32_t r = in.read;
  const int32_t end = in.write;
  int32_t w = s.write;
  const int32_t size = s.size;
  const uint8_t* src = in.data();
  uint8_t* out = s.data();
  // The loop of read_buffered without the refill: a run up to the end of the
  // source or of the room, through the first newline among them.
  while (true) {
    if (w >= size) fatal("read-line: line too long\n"_s);
    if (r >= end) break;
    int32_t n = std::min(end - r, size - w);
    const void* nl = std::memchr(src + r, '\n', static_cast<size_t>(n));
    if (nl != nullptr) n = static_cast<int32_t>(static_cast<const uint8_t*>(nl) - (src + r)) + 1;
    std::memcpy(out + w, src + r, static_cast<size_t>(n));
    r += n;
    w += n;
    if (nl != nullptr) break;
  }
  in.read = r;
  s.write = w;
}

void slurp(buffered_file& f, stream& s) {
  read_buffered(f, s, stop_at::end_of_input, "slurp: destination too small\n"_s);
}

}  // namespace hexlink
