// The fatal forms of the runtime, each one call that names where every piece
// of its message goes:
//
//   fatal(message)              a fixed message straight to descriptor 2, then
//                               exit status 1;
//   die(pieces...)              the pieces in order, then exit status 1;
//   stop_after(ed, pieces...)   the pieces in order, then stop(ed, 1) through
//                               the exit descriptor.
//
// The pieces:
//   to_fd2(s)        the string straight to descriptor 2 (_write);
//   to(t, s)         the string to a target, unbuffered;
//   via(f, x)        through the buffered-file f: a string, a slice
//                    (text/slice.h) or bytes [start, end);
//   via_hex32(f, n)  n through f as "0x" and eight digits;
//   via_hex8(f, n)   n's low byte through f as two digits;
//   flushed(f)       f's waiting bytes go out;
//   dropped(f)       f's waiting bytes are discarded.
// Nothing else is flushed: bytes waiting in Stdout stay there.
//
// Before its message, fatal and die run the cleanup that is armed, if any
// (fatal_cleanup below): emission arms one that passes on the output it has
// gathered, so that every failure finds that output where it would be had
// each byte gone through Stdout's buffer as it was made. stop_after hands the
// failure to its exit descriptor, whose caller may go on; it runs none.
//
// Below this layer, where there is no string type yet, the platform has a
// fatal form of its own: sys::exit_with_message (platform/system.h).
#pragma once

#include <cstdint>

#include "io/buffered_file.h"
#include "io/exit_descriptor.h"
#include "io/hex_output.h"
#include "io/stream.h"
#include "io/string.h"
#include "platform/system.h"

namespace hexlink {

inline auto to_fd2(const string& s) {
  return [&s] { _write(2, s); };
}
inline auto to(target t, const string& s) {
  return [t, &s] { write(t, s); };
}
inline auto via(buffered_file& f, const string& s) {
  return [&f, &s] { write_buffered(f, s); };
}
inline auto via(buffered_file& f, const uint8_t* start, const uint8_t* end) {
  return [&f, start, end] { write_bytes_buffered(f, start, end); };
}
inline auto via_hex32(buffered_file& f, uint32_t n) {
  return [&f, n] { write_int32_hex_buffered(f, n); };
}
inline auto via_hex8(buffered_file& f, uint32_t n) {
  return [&f, n] { write_byte_hex_buffered(f, n); };
}
inline auto flushed(buffered_file& f) {
  return [&f] { flush(f); };
}
inline auto dropped(buffered_file& f) {
  return [&f] { clear_stream(f.buffer); };
}

// While one lives, every fatal exit through fatal or die first runs its
// cleanup, once: the cleanup is disarmed before it runs, so that a failure
// inside it (a write that fails) ends the run with its own message instead
// of running it again. One is armed at a time; a new one stands in for the
// one before it until it is gone.
class fatal_cleanup {
 public:
  template <class Cleanup>
  explicit fatal_cleanup(Cleanup& cleanup)
      : previous_(armed_),
        run_([](void* c) { (*static_cast<Cleanup*>(c))(); }),
        context_(&cleanup) {
    armed_ = this;
  }
  ~fatal_cleanup() {
    if (armed_ == this) armed_ = previous_;
  }
  fatal_cleanup(const fatal_cleanup&) = delete;
  fatal_cleanup& operator=(const fatal_cleanup&) = delete;

  // Runs the armed cleanup, if any, and disarms every one.
  static void run_armed();

 private:
  static inline fatal_cleanup* armed_ = nullptr;
  fatal_cleanup* previous_;
  void (*run_)(void*);
  void* context_;
};

// Ends the process at once: the armed cleanup, then the fixed message straight
// to descriptor 2, then exit status 1.
[[noreturn]] void fatal(const string& message);

template <class... Pieces>
[[noreturn]] void die(const Pieces&... pieces) {
  fatal_cleanup::run_armed();
  (pieces(), ...);
  sys::exit(1);
}

template <class... Pieces>
[[noreturn]] void stop_after(exit_descriptor* ed, const Pieces&... pieces) {
  (pieces(), ...);
  stop(ed, 1);
}

}  // namespace hexlink
