/*
 * Keeps a log as newline-terminated lines in a stream laid over a mapped segment. Trace_stream
 * starts out null and is used unchecked, so start_trace has to run before anything is traced or
 * scanned. Appending moves write and scanning moves read, so successive scans find lines in the
 * order they were traced until the stream is rewound.
 */
#include "selftest/trace.h"

#include <new>

#include "io/failure.h"
#include "io/hex_output.h"
#include "platform/segments.h"
#include "selftest/assertions.h"

namespace hexlink {

stream* Trace_stream = nullptr;
allocation_descriptor Trace_segment{};

// The stream's header lies at the segment's first byte and its data fill the
// rest, so header and data exactly cover the segment.
void start_trace(uint32_t length) {
  // A smaller length would make the subtraction below wrap to a huge size.
  if (length < sizeof(stream)) fatal("start-trace: segment too small\n"_s);
  map_segment(length, Trace_segment);
  uint8_t* bytes = segment_bytes(Trace_segment.curr, length);
  if (bytes == nullptr) fatal("start-trace: segment not mapped\n"_s);
  // A length of 0x200000 less the 12-byte header leaves a size of 0x1ffff4.
  Trace_stream = new (bytes) stream{0, 0, static_cast<int32_t>(length - sizeof(stream))};
}

void trace(const string& line) {
  stream& t = *Trace_stream;
  uint8_t* end = t.data() + static_cast<int32_t>(t.size);
  int32_t n = append_string(t.data() + static_cast<int32_t>(t.write), end, line);
  // Returning here also leaves out the newline, so no blank line appears.
  if (n == 0) return;
  t.write += n;
  append_string(t.data() + static_cast<int32_t>(t.write), end, Newline);
  t.write += 1;
}

void clear_trace_stream() {
  clear_stream(*Trace_stream);
}

bool trace_scan(const string& line) {
  stream& t = *Trace_stream;
  const int32_t saved = t.read;
  while (t.read < t.write) {
    // The match is tested first because skip_next_line moves read off the line; skipping even a
    // found line makes the next scan start behind it.
    bool found = next_line_matches(t, line);
    skip_next_line(t);
    if (found) return true;
  }
  // Undoes the skipping, so a failed search does not hide lines from a later one.
  t.read = saved;
  return false;
}

void assert_trace_scan(const string& line, const string& message) {
  assert_equal(trace_scan(line), 1, message);
}

void assert_trace_contains(const string& line, const string& message) {
  rewind_stream(*Trace_stream);
  assert_trace_scan(line, message);
}

// The newline must lie within the written bytes: a last line without one
// never matches.
bool next_line_matches(const stream& s, const string& line) {
  int32_t i = s.read;
  const int32_t end = s.write;
  const uint8_t* data = s.data();
  const uint8_t* want = line.data();
  const int32_t size = line.size;
  if (i < 0) return false;
  for (int32_t j = 0; j < size; ++j, ++i) {
    if (i >= end) return false;
    if (data[i] != want[j]) return false;
  }
  // Rejects a mere prefix: "AB" against "ABABA\n" finds "A" where the newline should be.
  return i < end && data[i] == '\n';
}

void skip_next_line(stream& s) {
  int32_t i = s.read;
  const int32_t end = s.write;
  if (i >= end) return;
  const uint8_t* data = s.data();
  while (i < end) {
    uint8_t b = data[i];
    ++i;
    if (b == '\n') break;
  }
  s.read = i;
}

void trace_slsls(const string* s1, const slice& sl, const string* s2, uint32_t n,
                 const string& s3) {
  stream& t = *Trace_stream;
  // These pieces go in without a newline; trace(s3) ends the line, which it does only for a
  // non-empty s3.
  write(t, s1);
  write_slice(t, sl);
  write(t, s2);
  write_int32_hex(t, n);
  trace(s3);
}

}  // namespace hexlink
