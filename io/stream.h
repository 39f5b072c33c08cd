// Streams: the runtime's one container for bytes.
//
// A stream is one block: three 32-bit header words (`write`, `read`, `size`)
// followed directly by `size` data bytes. Writers append at `write`, readers
// consume from `read`; bytes never move. 0 <= write <= size always holds; a
// `read` beyond `write` means nothing is left.
//
// A target names where bytes go to or come from: a file descriptor or a
// stream. The two kinds are kept apart by the type itself.
#pragma once

#include <cstdint>
#include <cstring>

#include "io/string.h"
#include "platform/word.h"

namespace hexlink {

struct stream {
  i32 write;  // index of the next byte to append
  i32 read;   // index of the next byte to consume
  i32 size;   // capacity of the data, fixed when the stream is made

  uint8_t* data() { return reinterpret_cast<uint8_t*>(this) + sizeof(stream); }
  const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(this) + sizeof(stream); }
};
static_assert(sizeof(stream) == 12 && alignof(stream) == 1);

// Storage for a stream of N data bytes, empty.
template <int32_t N>
struct stream_block {
  stream header{0, 0, N};
  uint8_t bytes[N]{};

  stream& operator*() { return header; }
  stream* operator->() { return &header; }
};

// A file descriptor, as a target.
struct descriptor {
  int32_t fd;
};

// Either a file descriptor or a stream. Alignment 1, so that it can head a
// buffered-file block whose buffer stream follows without padding.
class target {
 public:
  target(descriptor d) : kind_(kind::descriptor) { std::memcpy(value_, &d.fd, sizeof d.fd); }
  target(stream& s) : kind_(kind::stream) {
    stream* p = &s;
    std::memcpy(value_, &p, sizeof p);
  }

  bool is_descriptor() const { return kind_ == kind::descriptor; }
  int32_t fd() const {
    int32_t fd;
    std::memcpy(&fd, value_, sizeof fd);
    return fd;
  }
  stream& as_stream() const {
    stream* p;
    std::memcpy(&p, value_, sizeof p);
    return *p;
  }

 private:
  enum class kind : uint8_t { descriptor, stream };
  kind kind_;
  uint8_t value_[sizeof(stream*)]{};
};
static_assert(alignof(target) == 1);

// write := 0, read := 0, and every data byte := 0.
void clear_stream(stream& s);
// read := 0; write and data untouched.
inline void rewind_stream(stream& s) {
  s.read = 0;
}

// Copies n bytes from `from` to `to`, which do not overlap. Runs of up to 16
// bytes (the refills and flushes of the standard 8-byte buffers, a line of
// the listing) are copied in two overlapping loads and stores, without a
// call.
inline void copy_run(uint8_t* to, const uint8_t* from, size_t n) {
  if (n >= 8) {
    if (n > 16) {
      std::memcpy(to, from, n);
      return;
    }
    uint64_t a, b;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + n - 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + n - 8, &b, 8);
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + n - 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + n - 4, &b, 4);
  } else if (n >= 2) {
    uint16_t a, b;
    std::memcpy(&a, from, 2);
    std::memcpy(&b, from + n - 2, 2);
    std::memcpy(to, &a, 2);
    std::memcpy(to + n - 2, &b, 2);
  } else if (n == 1) {
    *to = *from;
  }
}

// Appends the string's bytes to the target; nothing when str is null.
void write(target t, const string* str);
inline void write(target t, const string& str) {
  write(t, &str);
}
// One write system call of the string's bytes to the descriptor; a failed
// call ends the process with status 255 and no message.
void _write(int32_t fd, const string& str);
// Stores the low 8 bits of b at index `write`, then write += 1.
void append_byte(stream& s, uint32_t b);
// Returns the byte at index `read` (0..255), then read += 1.
uint32_t read_byte(stream& s);
// Copies [in, in_end) to the start of [out, out_end); fatal "stream
// overflow\n" when the output is too small. Returns the count.
int32_t append_bytes(uint8_t* out, uint8_t* out_end, const uint8_t* in, const uint8_t* in_end);
// append_bytes of the string's bytes.
int32_t append_string(uint8_t* out, uint8_t* out_end, const string& str);
// Copies as much of [in, in_end) as fits into [out, out_end); never fails.
int32_t copy_bytes(uint8_t* out, uint8_t* out_end, const uint8_t* in, const uint8_t* in_end);

}  // namespace hexlink
