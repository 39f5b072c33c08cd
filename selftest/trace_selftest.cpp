/*
 * Checks appending, scanning and line matching on small streams whose bytes are known. Tests that
 * trace into the fixture first create a test_trace object, which redirects the global Trace_stream
 * until the end of the scope. The matching and skipping tests work on prefilled streams directly;
 * skipping moves their read index, so those tests count on finding it at 0.
 */
#include "platform/word.h"
#include "selftest/assertions.h"
#include "selftest/fixtures.h"
#include "selftest/run_list.h"
#include "selftest/trace.h"

namespace hexlink {

namespace {

// Points the trace at _test_trace_stream, cleared, for the life of the
// object; the real trace is put back afterwards, untouched.
class test_trace {
 public:
  // The old pointer is saved before the body replaces it.
  test_trace() : saved_(Trace_stream) {
    Trace_stream = &_test_trace_stream;
    clear_trace_stream();
  }
  ~test_trace() { Trace_stream = saved_; }
  // A copy would put the saved pointer back a second time, possibly while another trace is in use.
  test_trace(const test_trace&) = delete;
  test_trace& operator=(const test_trace&) = delete;

 private:
  stream* saved_;
};

}  // namespace

void test_trace_single() {
  test_trace t;
  trace("Ab"_s);
  // The bytes are 41 62 0a and an untouched 0, read lowest first.
  assert_equal(first_data_word(_test_trace_stream), 0x0a6241, "F - test-trace-single"_s);
}

void test_trace_appends() {
  test_trace t;
  trace("C"_s);
  trace("D"_s);
  // The bytes 43 0a 44 0a show that the second line starts right behind the first newline.
  assert_equal(first_data_word(_test_trace_stream), 0x0a440a43, "F - test-trace-appends"_s);
}

void test_trace_empty_line() {
  test_trace t;
  trace(""_s);
  assert_equal(first_data_word(_test_trace_stream), 0, "F - test-trace-empty-line"_s);
}

void test_trace_scan_first() {
  test_trace t;
  trace("Ab"_s);
  assert_equal(trace_scan("Ab"_s), 1, "F - test-trace-scan-first"_s);
}

void test_trace_scan_skips_lines_until_found() {
  test_trace t;
  trace("Ab"_s);
  trace("cd"_s);
  // The scan fails on "Ab", skips to index 3 and matches there.
  assert_equal(trace_scan("cd"_s), 1, "F - test-trace-scan-skips-lines-until-found"_s);
}

void test_trace_second_scan_starts_where_first_left_off() {
  test_trace t;
  trace("Ab"_s);
  // Leaves read at 3, equal to write, so the next scan has no line to look at.
  trace_scan("Ab"_s);
  assert_equal(trace_scan("Ab"_s), 0, "F - test-trace-second-scan-starts-where-first-left-off"_s);
}

void test_trace_scan_failure_leaves_read_index_untouched() {
  test_trace t;
  trace("Ab"_s);
  // Makes sure the check after the scan compares with a known starting point.
  assert_equal(_test_trace_stream.read, 0,
               "F - test-trace-scan-failure-leaves-read-index-untouched/precondition-failure"_s);
  // "Ax" differs at index 1; the scan skips to 3, runs out of lines and puts read back to 0.
  trace_scan("Ax"_s);
  assert_equal(_test_trace_stream.read, 0,
               "F - test-trace-scan-failure-leaves-read-index-untouched"_s);
}

void test_next_line_matches_no_match_1() {
  assert_equal(next_line_matches(_test_match_stream, "blah blah"_s), 0,
               "F - test-next-line-matches?-no-match-1"_s);
}

void test_next_line_matches_no_match_2() {
  assert_equal(next_line_matches(_test_match_stream, ""_s), 0,
               "F - test-next-line-matches?-no-match-2"_s);
}

void test_next_line_matches_no_match_3() {
  // The second byte is "B", so this fails before the newline check.
  assert_equal(next_line_matches(_test_match_stream, "AA"_s), 0,
               "F - test-next-line-matches?-no-match-3"_s);
}

void test_next_line_matches_match() {
  // Five bytes match and index 5 holds the newline.
  assert_equal(next_line_matches(_test_match_stream, "ABABA"_s), 1,
               "F - test-next-line-matches?-match"_s);
}

void test_skip_next_line_empty() {
  skip_next_line(_test_empty_stream);
  assert_equal(_test_empty_stream.read, 0, "F - test-skip-next-line-empty"_s);
}

void test_skip_next_line_filled() {
  skip_next_line(_test_filled_stream);
  // The newline is at index 4, so read lands on 5.
  assert_equal(_test_filled_stream.read, 5, "F - test-skip-next-line-filled"_s);
}

// Works on the real trace: only its `write` is reset, so the line is added
// at the start and found from there.
void test_trace_slsls() {
  // Resetting read is left to assert_trace_contains, which rewinds before it scans.
  Trace_stream->write = 0;
  const string& b = "b"_s;
  slice sl = slice_of(b);
  // The parts join without separators: "A", "b", "c ", "0x00000003" and " e".
  trace_slsls(&"A"_s, sl, &"c "_s, 3, " e"_s);
  assert_trace_contains("Abc 0x00000003 e"_s, "F - test-trace-slsls"_s);
}

}  // namespace hexlink
