#include "text/slice.h"

#include "io/failure.h"

namespace hexlink {

// The string must be a real one: it is taken by reference, so the null string
// cannot be passed. An empty string matches every slice that is not reversed.
bool slice_starts_with(const slice& s, const string& str) {
  if (slice_reversed(s)) return false;
  auto length = static_cast<int32_t>(slice_length(s));
  int32_t size = str.size;
  if (size > length) return false;
  return size <= 0 || std::memcmp(s.start, str.data(), static_cast<uint32_t>(size)) == 0;
}

void write_slice(stream& s, const slice& sl) {
  int32_t w = s.write;
  int32_t size = s.size;
  uint8_t* data = s.data();
  for (const uint8_t* p = sl.start; address(p) < address(sl.end); ++p) {
    if (w >= size) fatal("write-slice: out of space"_s);
    data[w++] = *p;
  }
  s.write = w;
}

void write_slice_buffered(buffered_file& f, const slice& sl) {
  write_bytes_buffered(f, sl.start, sl.end);
}

}  // namespace hexlink
