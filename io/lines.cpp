#include "io/lines.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "io/failure.h"
#include "platform/system.h"
#include "platform/word.h"

namespace hexlink {

namespace {

// The shared loop of the three readers. Both cursors live in locals and are
// stored back once at the end. Every pass checks for room in the destination
// before it looks for another input byte, so a destination that is full when
// the call begins fails at once, even at end of input. A refill clears the
// buffer and asks the target for at most the buffer's capacity; a refill
// that moves nothing is end of input.
enum class stop_at { newline, end_of_input };

// The length of the run of the n bytes at p (n > 0) up to and including the
// first newline, or n when they hold none; eight bytes at a time, the lines
// of a listing being short.
int32_t run_to_newline(const uint8_t* p, int32_t n) {
  int32_t i = 0;
  for (; n - i >= 8; i += 8) {
    const int32_t k = first_byte_equal(load64(p + i), '\n');
    if (k < 8) return i + k + 1;
  }
  for (; i < n; ++i) {
    if (p[i] == '\n') return i + 1;
  }
  return n;
}

void read_buffered(buffered_file& f, stream& s, stop_at until, const string& too_long) {
  stream& buf = f.buffer;
  int32_t r = buf.read;
  int32_t w = s.write;
  const int32_t size = s.size;
  uint8_t* out = s.data();
  // The target's kind is looked at once: Stdin is refilled every 8 bytes.
  const bool from_descriptor = f.target.is_descriptor();
  const int32_t fd = from_descriptor ? f.target.fd() : -1;
  while (true) {
    if (w >= size) fatal(too_long);
    if (r >= buf.write) {
      clear_buffer(f);
      r = 0;
      // Reading everything from a descriptor into room for a whole buffer:
      // the bytes of the refill are read straight into the destination, by
      // the same system call, and the buffer stays empty and cleared, as the
      // refill at the end of input leaves it.
      if (from_descriptor && until == stop_at::end_of_input && size - w >= buf.size) {
        const int32_t n = sys::read(fd, out + w, static_cast<uint32_t>(buf.size - buf.write));
        if (n < 0) read_failed();
        if (n == 0) break;
        w += n;
        continue;
      }
      const int32_t n = from_descriptor ? _read(fd, buf) : read_stream(f.target.as_stream(), buf);
      if (n == 0) break;
    }
    // The bytes up to the end of the buffer or of the room, whichever comes
    // first, and, reading lines, up to the first newline among them: a run
    // that the byte-wise loop would copy without another check coming out
    // differently.
    const uint8_t* from = buf.data() + r;
    int32_t n = std::min(static_cast<int32_t>(buf.write) - r, size - w);
    bool line_ended = false;
    if (until == stop_at::newline) {
      n = run_to_newline(from, n);
      line_ended = from[n - 1] == '\n';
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
    const int32_t n = std::min(end - r, size - w);
    const int32_t k = run_to_newline(src + r, n);
    copy_run(out + w, src + r, static_cast<size_t>(k));
    r += k;
    w += k;
    if (src[r - 1] == '\n') break;
  }
  in.read = r;
  s.write = w;
}

// The offset of the last newline among the n bytes at p, or -1: eight bytes
// at a time from the end. The test of each byte is exact (no carry passes
// from one byte to the next), so the highest flag is a newline.
int32_t last_newline(const uint8_t* p, int32_t n) {
  constexpr uint64_t Low7 = 0x7f7f7f7f7f7f7f7fULL;
  int32_t i = n;
  for (; i >= 8; i -= 8) {
    const uint64_t x = load64(p + i - 8) ^ (Every_byte_01 * '\n');
    const uint64_t zero = ~(((x & Low7) + Low7) | x | Low7);
    if (zero != 0) return i - 8 + (63 - std::countl_zero(zero)) / 8;
  }
  while (i > 0) {
    --i;
    if (p[i] == '\n') return i;
  }
  return -1;
}

// The loop of read_line fails when the destination is full at the top of a
// pass: a line fits when its newline lies among the first `size` bytes, or,
// for a last line without one, when it is shorter than `size`. Every line
// that ends at or before the last newline among the next `size` bytes fits,
// so the search goes a window of `size` bytes at a time.
int32_t first_line_too_long(const stream& in, int32_t size) {
  int32_t r = in.read;
  const int32_t end = in.write;
  const uint8_t* src = in.data();
  while (r < end) {
    if (size <= 0) return r;
    const int32_t n = std::min(end - r, size);
    const int32_t k = last_newline(src + r, n);
    if (k < 0) return n == size ? r : end;
    r += k + 1;
  }
  return end;
}

void slurp(buffered_file& f, stream& s) {
  read_buffered(f, s, stop_at::end_of_input, "slurp: destination too small\n"_s);
}

}  // namespace hexlink
