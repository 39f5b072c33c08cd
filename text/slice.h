// Slices: views of bytes owned elsewhere, as two addresses, `start` and `end`
// (one past the last byte). A slice is empty when `start` is not below `end`,
// comparing the addresses unsigned; the null slice {0, 0} stands for no word.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "io/buffered_file.h"
#include "io/failure.h"
#include "io/stream.h"
#include "io/string.h"
#include "platform/word.h"

namespace hexlink {

struct slice {
  const uint8_t* start = nullptr;
  const uint8_t* end = nullptr;
};

// An address as an unsigned number, for the comparisons of ranges.
inline uintptr_t address(const uint8_t* p) {
  return reinterpret_cast<uintptr_t>(p);
}
// The byte at an arbitrary address, for slices that are built but never read.
inline const uint8_t* at_address(uintptr_t a) {
  return reinterpret_cast<const uint8_t*>(a);
}
// end - start as a 32-bit difference.
inline uint32_t slice_length(const slice& s) {
  return static_cast<uint32_t>(address(s.end) - address(s.start));
}
// The slice over a string's bytes.
inline slice slice_of(const string& s) {
  return {s.data(), s.end()};
}
// The slice over bytes held as a string_view (the labels pass's texts).
inline slice slice_of(std::string_view text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  return {p, p + text.size()};
}

// The slice's bytes through a buffered-file, as a piece of a fatal message
// (io/failure.h).
inline auto via(buffered_file& f, const slice& s) {
  return via(f, s.start, s.end);
}

// A slice whose start lies beyond its end. Its 32-bit length is a large
// number, but on this machine the two addresses differ in 64 bits, and that
// difference cut to 32 bits may be small; the operations catch such a slice
// before its length is used, so that no byte under it is ever read.
inline bool slice_reversed(const slice& s) {
  return address(s.start) > address(s.end);
}

// Inline, as every word of every line is tested with them.
inline bool slice_empty(const slice& s) {
  return address(s.start) >= address(s.end);
}
// The null string (nullptr) counts as a string of size 0. A reversed slice
// equals no string, not even the null string or an empty one, although
// slice_empty calls it empty.
inline bool slice_equal(const slice& s, const string* str) {
  if (slice_reversed(s)) return false;
  uint32_t length = slice_length(s);
  if (str == nullptr) return length == 0;
  if (static_cast<uint32_t>(static_cast<int32_t>(str->size)) != length) return false;
  return same_bytes(s.start, str->data(), length);
}
inline bool slice_equal(const slice& s, const string& str) {
  return slice_equal(s, &str);
}
bool slice_starts_with(const slice& s, const string& str);
// Appends the slice's bytes at the stream's `write`; a stream without room for
// the next byte ends the process with "write-slice: out of space".
void write_slice(stream& s, const slice& sl);
// Puts the slice's bytes through the buffered-file, flushing a full buffer
// whenever another byte needs room.
void write_slice_buffered(buffered_file& f, const slice& sl);

}  // namespace hexlink
