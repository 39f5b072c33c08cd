#include "io/stream.h"

#include "io/failure.h"
#include "platform/system.h"

namespace hexlink {

void clear_stream(stream& s) {
  s.write = 0;
  s.read = 0;
  int32_t size = s.size;
  if (size > 0) std::memset(s.data(), 0, static_cast<uint32_t>(size));
}

void write(target t, const string* str) {
  if (str == nullptr) return;
  if (t.is_descriptor()) {
    _write(t.fd(), *str);
    return;
  }
  stream& s = t.as_stream();
  int32_t n = append_string(s.data() + s.write, s.data() + s.size, *str);
  s.write += n;
}

// A short write is repeated for the rest of the string.
void _write(int32_t fd, const string& str) {
  if (write_all(fd, str.data(), static_cast<uint32_t>(static_cast<int32_t>(str.size))) < 0)
    sys::exit(255);
}

void append_byte(stream& s, uint32_t b) {
  if (s.write >= s.size) fatal("append-byte: out of space\n"_s);
  s.data()[s.write] = static_cast<uint8_t>(b);
  s.write += 1;
}

uint32_t read_byte(stream& s) {
  if (s.read >= s.write) fatal("read-byte: empty stream\n"_s);
  uint32_t b = s.data()[s.read];
  s.read += 1;
  return b;
}

namespace {

// The length of [start, end), 0 when it is empty or reversed.
size_t range_length(const uint8_t* start, const uint8_t* end) {
  const auto a = reinterpret_cast<uintptr_t>(start);
  const auto b = reinterpret_cast<uintptr_t>(end);
  return a < b ? b - a : 0;
}

}  // namespace

int32_t append_bytes(uint8_t* out, uint8_t* out_end, const uint8_t* in, const uint8_t* in_end) {
  // The input test comes first: an input that ends where the output ends fits.
  const size_t n = range_length(in, in_end);
  const size_t room = range_length(out, out_end);
  if (n > room) {
    // The bytes that fit are copied, then the process ends.
    if (room > 0) std::memmove(out, in, room);
    fatal("stream overflow\n"_s);
  }
  if (n > 0) std::memmove(out, in, n);
  return static_cast<int32_t>(n);
}

int32_t append_string(uint8_t* out, uint8_t* out_end, const string& str) {
  return append_bytes(out, out_end, str.data(), str.end());
}

int32_t copy_bytes(uint8_t* out, uint8_t* out_end, const uint8_t* in, const uint8_t* in_end) {
  const size_t in_length = range_length(in, in_end);
  const size_t room = range_length(out, out_end);
  const size_t n = in_length < room ? in_length : room;
  if (n > 0) std::memmove(out, in, n);
  return static_cast<int32_t>(n);
}

}  // namespace hexlink
