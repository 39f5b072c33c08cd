// The fatal forms of the runtime, each one call that names where every piece
// of its message goes:
//
//   fatal(message)              a fixed message straight to descriptor 2, then
//                               exit status 1 (io/stream.h);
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

template <class... Pieces>
[[noreturn]] void die(const Pieces&... pieces) {
  (pieces(), ...);
  sys::exit(1);
}

template <class... Pieces>
[[noreturn]] void stop_after(exit_descriptor* ed, const Pieces&... pieces) {
  (pieces(), ...);
  stop(ed, 1);
}

}  // namespace hexlink
