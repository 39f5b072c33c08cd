#include "io/lines.h"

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
    uint8_t b = buf.data()[r];
    r += 1;
    out[w] = b;
    w += 1;
    if (until == stop_at::newline && b == '\n') break;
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
  while (true) {
    if (w >= size) fatal("read-line: line too long\n"_s);
    if (r >= end) break;
    uint8_t b = src[r];
    r += 1;
    out[w] = b;
    w += 1;
    if (b == '\n') break;
  }
  in.read = r;
  s.write = w;
}

void slurp(buffered_file& f, stream& s) {
  read_buffered(f, s, stop_at::end_of_input, "slurp: destination too small\n"_s);
}

}  // namespace hexlink
