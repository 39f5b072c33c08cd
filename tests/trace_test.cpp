// The trace: its segment, what trace and trace-slsls append, and how the scans
// walk it line by line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "io/stream.h"
#include "io/string.h"
#include "platform/segments.h"
#include "selftest/assertions.h"
#include "selftest/trace.h"
#include "tests/support/child.h"
#include "tests/support/values.h"
#include "text/slice.h"

namespace hexlink::testing {
namespace {

// Test text as a runtime string, for the operations that take one.
using text = owned_string;

// Points the trace at a stream of this test's own while it lives.
template <int32_t N>
struct own_trace {
  stream_block<N> s;
  stream* saved = Trace_stream;
  own_trace() { Trace_stream = &*s; }
  ~own_trace() { Trace_stream = saved; }
};

// Start-up made the real trace: its header at the segment's first byte, its
// data filling the rest of the segment.
TEST(Trace, RealTraceFillsItsSegment) {
  ASSERT_NE(Trace_stream, nullptr);
  EXPECT_EQ(Trace_segment.limit - Trace_segment.curr, Trace_size);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(Trace_stream),
            segment_bytes(Trace_segment.curr, Trace_size));
  EXPECT_EQ(static_cast<int32_t>(Trace_stream->size), 0x1ffff4);
}

TEST(Trace, StartTraceMakesAnEmptyStreamOfTheSegment) {
  stream* saved_stream = Trace_stream;
  allocation_descriptor saved_segment = Trace_segment;
  start_trace(0x1000);
  EXPECT_EQ(Trace_segment.limit - Trace_segment.curr, 0x1000u);
  EXPECT_EQ(segment_address(Trace_stream), Trace_segment.curr);
  EXPECT_EQ(static_cast<int32_t>(Trace_stream->write), 0);
  EXPECT_EQ(static_cast<int32_t>(Trace_stream->read), 0);
  EXPECT_EQ(static_cast<int32_t>(Trace_stream->size), 0x1000 - 12);
  // The last data byte is the segment's last byte.
  trace(*text(std::string(0x1000 - 13, 'x')));
  EXPECT_EQ(static_cast<int32_t>(Trace_stream->write), 0x1000 - 12);
  Trace_stream = saved_stream;
  Trace_segment = saved_segment;
}

TEST(Trace, StartTraceRefusesALengthBelowTheHeader) {
  outcome o = run_in_child([] { start_trace(11); });
  EXPECT_EQ(o, (outcome{"", "start-trace: segment too small\n", 1}));
}

TEST(Trace, TraceAppendsLinesAndSkipsEmptyOnes) {
  own_trace<32> t;
  trace(*text("Ab"));
  trace(*text(""));
  trace(*text("c d"));
  EXPECT_EQ(written(*t.s), "Ab\nc d\n");
  EXPECT_EQ(static_cast<int32_t>(t.s->read), 0);
}

// A line fits when it and its newline fit; whatever does not fit ends the
// process, the newline included.
TEST(Trace, TraceOverflow) {
  {
    own_trace<8> t;
    trace(*text("1234567"));
    EXPECT_EQ(written(*t.s), "1234567\n");
  }
  for (std::string_view line : {"12345678", "123456789"}) {
    SCOPED_TRACE(std::string(line));
    outcome o = run_in_child([&] {
      own_trace<8> t;
      trace(*text(line));
    });
    EXPECT_EQ(o, (outcome{"", "stream overflow\n", 1}));
  }
}

TEST(Trace, ClearTraceStreamClearsTheCurrentTrace) {
  own_trace<16> t;
  trace(*text("Ab"));
  t.s->read = 2;
  clear_trace_stream();
  EXPECT_EQ(static_cast<int32_t>(t.s->write), 0);
  EXPECT_EQ(static_cast<int32_t>(t.s->read), 0);
  EXPECT_EQ(t.s.bytes[0], 0);
}

struct scan_case {
  const char* what;
  std::string_view contents;
  int32_t read;  // before the scan
  std::string_view line;
  bool found;
  int32_t read_after;
};

const scan_case ScanCases[] = {
    {"empty trace", "", 0, "Ab", false, 0},
    {"empty line in an empty trace", "", 0, "", false, 0},
    {"first line", "Ab\n", 0, "Ab", true, 3},
    {"later line", "Ab\ncd\n", 0, "cd", true, 6},
    {"prefix of a line", "Ab\n", 0, "A", false, 0},
    {"line longer by one byte", "Ab\n", 0, "Abc", false, 0},
    {"suffix of a line", "Ab\n", 0, "b", false, 0},
    {"last line without newline", "Ab", 0, "Ab", false, 0},
    {"later last line without newline", "x\nAb", 0, "Ab", false, 0},
    {"from the read index", "Ab\nAb\n", 3, "Ab", true, 6},
    {"not before the read index", "Ab\ncd\n", 3, "Ab", false, 3},
    {"read index in mid-line", "xAb\nAb\n", 1, "Ab", true, 4},
    {"read index at the end", "Ab\n", 3, "Ab", false, 3},
    {"empty line between lines", "Ab\n\ncd\n", 0, "", true, 4},
    {"case matters", "Ab\n", 0, "ab", false, 0},
};

TEST(Trace, TraceScan) {
  for (const scan_case& c : ScanCases) {
    SCOPED_TRACE(c.what);
    own_trace<16> t;
    put(*t.s, c.contents);
    t.s->read = c.read;
    EXPECT_EQ(trace_scan(*text(c.line)), c.found);
    EXPECT_EQ(static_cast<int32_t>(t.s->read), c.read_after);
    EXPECT_EQ(written(*t.s), c.contents);
  }
}

TEST(Trace, SuccessiveScansFindSuccessiveOccurrences) {
  own_trace<16> t;
  trace(*text("Ab"));
  trace(*text("cd"));
  trace(*text("Ab"));
  EXPECT_TRUE(trace_scan(*text("Ab")));
  EXPECT_EQ(static_cast<int32_t>(t.s->read), 3);
  EXPECT_TRUE(trace_scan(*text("Ab")));
  EXPECT_EQ(static_cast<int32_t>(t.s->read), 9);
  EXPECT_FALSE(trace_scan(*text("Ab")));
  EXPECT_EQ(static_cast<int32_t>(t.s->read), 9);
  // A line passed over is not found again until `read` moves back.
  EXPECT_FALSE(trace_scan(*text("cd")));
}

struct match_case {
  std::string_view contents;
  int32_t read;
  std::string_view line;
  bool matches;
};

const match_case MatchCases[] = {
    {"ABABA\n", 0, "ABABA", true}, {"ABABA\n", 0, "ABAB", false}, {"ABABA\n", 0, "", false},
    {"\nA", 0, "", true},          {"ABABA", 0, "ABABA", false},  {"ABABA\n", 1, "BABA", true},
    {"ABABA\n", 6, "", false},     {"ABABA\n", 9, "", false},     {"", 0, "", false},
};

TEST(Trace, NextLineMatchesLeavesTheStreamAlone) {
  for (const match_case& c : MatchCases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.contents)) + " from " +
                 std::to_string(c.read) + ": " + std::string(c.line));
    stream_block<16> s;
    put(*s, c.contents);
    s->read = c.read;
    EXPECT_EQ(next_line_matches(*s, *text(c.line)), c.matches);
    EXPECT_EQ(static_cast<int32_t>(s->read), c.read);
  }
}

struct skip_case {
  std::string_view contents;
  int32_t read;
  int32_t read_after;
};

const skip_case SkipCases[] = {
    {"", 0, 0},       {"ab", 0, 2},   {"a\nb", 0, 2}, {"\n", 0, 1},   {"\n\n", 0, 1},
    {"a\nb\n", 2, 4}, {"a\nb", 2, 3}, {"ab\n", 3, 3}, {"ab\n", 5, 5}, {"ab\ncd", 1, 3},
};

TEST(Trace, SkipNextLine) {
  for (const skip_case& c : SkipCases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.contents)) + " from " +
                 std::to_string(c.read));
    stream_block<16> s;
    put(*s, c.contents);
    s->read = c.read;
    skip_next_line(*s);
    EXPECT_EQ(static_cast<int32_t>(s->read), c.read_after);
  }
}

TEST(Trace, TraceSlslsWritesItsPiecesThenTheLastLine) {
  own_trace<64> t;
  std::string_view b = "b";
  auto* p = reinterpret_cast<const uint8_t*>(b.data());
  trace_slsls(&*text("A"), slice{p, p + 1}, &*text("c "), 3, *text(" e"));
  EXPECT_EQ(written(*t.s), "Abc 0x00000003 e\n");
}

// Null strings and an empty slice add nothing; an empty last string leaves
// the line open, so it does not match until a later trace ends it.
TEST(Trace, TraceSlslsWithEmptyPiecesLeavesTheLineOpen) {
  own_trace<64> t;
  std::string_view b = "b";
  auto* p = reinterpret_cast<const uint8_t*>(b.data());
  trace_slsls(nullptr, slice{p, p + 1}, nullptr, 0xdeadbeef, *text(""));
  EXPECT_EQ(written(*t.s), "b0xdeadbeef");
  EXPECT_FALSE(trace_scan(*text("b0xdeadbeef")));
  trace_slsls(&*text("-"), slice{}, nullptr, 0, *text("!"));
  EXPECT_EQ(written(*t.s), "b0xdeadbeef-0x00000000!\n");
  EXPECT_TRUE(trace_scan(*text("b0xdeadbeef-0x00000000!")));
}

// The assertions report like every assertion: a dot, or the message and a
// newline with one more counted failure. The child reports the count.
TEST(Trace, AssertTraceScanAndContains) {
  outcome o = run_in_child([] {
    own_trace<16> t;
    trace(*text("Ab"));
    trace(*text("cd"));
    int32_t before = Failure_count;
    assert_trace_scan(*text("cd"), *text("F - scan finds cd"));
    // Past "cd" now: a scan does not look back, a contains rewinds first.
    assert_trace_scan(*text("Ab"), *text("F - scan looks back"));
    assert_trace_contains(*text("Ab"), *text("F - contains rewinds"));
    assert_trace_contains(*text("xy"), *text("F - contains finds xy"));
    _exit(Failure_count - before);
  });
  EXPECT_EQ(o, (outcome{"", ".F - scan looks back\n.F - contains finds xy\n", 2}));
}

}  // namespace
}  // namespace hexlink::testing
