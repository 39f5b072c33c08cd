#include "io/stream.h"

#include "platform/system.h"

namespace hexlink {

// The 8-byte buffers of Stdin and Stdout are cleared at every refill and
// every flush: one store, without a call.
void clear_stream(stream& s) {
  s.write = 0;
  s.read = 0;
  const int32_t size = s.size;
  if (size == 8) {
    std::memset(s.data(), 0, 8);
  } else if (size > 0) {
    std::memset(s.data(), 0, static_cast<uint32_t>(size));
  }
}

void rewind_stream(stream& s) {
  s.read = 0;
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

int32_t append_bytes(uint8_t* out, uint8_t* out_end, const uint8_t* in, const uint8_t* in_end) {
  int32_t count = 0;
  // The input test comes first: an input that ends where the output ends fits.
  while (in < in_end) {
    if (out >= out_end) fatal("stream overflow\n"_s);
    *out++ = *in++;
    ++count;
  }
  return count;
}

int32_t append_string(uint8_t* out, uint8_t* out_end, const string& str) {
  return append_bytes(out, out_end, str.data(), str.end());
}

int32_t copy_bytes(uint8_t* out, uint8_t* out_end, const uint8_t* in, const uint8_t* in_end) {
  int32_t count = 0;
  while (in < in_end && out < out_end) {
    *out++ = *in++;
    ++count;
  }
  return count;
}

void fatal(const string& message) {
  _write(2, message);
  sys::exit(1);
}

}  // namespace hexlink
