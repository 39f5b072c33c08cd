#include "text/slice.h"

namespace hexlink {

bool slice_empty(const slice& s) {
  return address(s.start) >= address(s.end);
}

bool slice_equal(const slice& s, const string* str) {
  // A reversed slice equals no string, not even the null string or an empty
  // one, although slice_empty calls it empty.
  if (slice_reversed(s)) return false;
  uint32_t length = slice_length(s);
  if (str == nullptr) return length == 0;
  if (static_cast<uint32_t>(static_cast<int32_t>(str->size)) != length) return false;
  return length == 0 || std::memcmp(s.start, str->data(), length) == 0;
}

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
