// Start-up as a user sees it: the choice between the test mode and a normal
// run, the labels file, the exit statuses; and the segments it maps.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "memory/arena.h"
#include "platform/segments.h"
#include "tests/support/child.h"

namespace hexlink::testing {
namespace {

const std::string NoLabelsFile = "open: cannot open labels file \"labels\"\n";

bool only_dots(const std::string& s) {
  return !s.empty() && s.find_first_not_of('.') == std::string::npos;
}

// ---- the test mode ----

// With standard input closed, any read of it would end the run with a read
// failure; without a labels file, any attempt to open it would end the run.
TEST(Entry, TestModeIgnoresFurtherArgumentsStandardInputAndTheLabelsFile) {
  const outcome plain = run_hexlink({.args = {"test"}, .stdin_closed = true});
  EXPECT_EQ(plain.out, "");
  EXPECT_TRUE(only_dots(plain.err)) << plain.err;
  EXPECT_EQ(plain.status, 0);

  const std::vector<std::vector<std::string>> variants = {
      {"test", "extra"}, {"test", "labels", "--", "x"}, {"test", ""}};
  for (const auto& args : variants) {
    SCOPED_TRACE(args.size());
    EXPECT_EQ(run_hexlink({.args = args, .stdin_closed = true}), plain);
  }
  EXPECT_EQ(run_hexlink({.args = {"test"}, .stdin_bytes = "not a listing /imm8\n"}), plain);
  EXPECT_EQ(
      run_hexlink(
          {.args = {"test"},
           .prepare = [](const std::string& dir) { mkdir((dir + "/labels").c_str(), 0700); }}),
      plain);
}

TEST(Entry, TestModeReportsThatCannotBeWrittenEndWithStatus255) {
  for (sink err : {sink::full, sink::closed}) {
    outcome o = run_hexlink({.args = {"test"}, .err = err});
    EXPECT_EQ(o, (outcome{"", "", 255}));
  }
}

// ---- a normal run ----

// Every invocation but "test" as the first argument opens the labels file,
// which is missing here.
TEST(Entry, AnyOtherFirstArgumentIsANormalRun) {
  const std::vector<std::vector<std::string>> invocations = {
      {}, {"tes"}, {"testx"}, {"TEST"}, {"Test"}, {""}, {" test"}, {"test "}, {"x", "test"},
  };
  for (const auto& args : invocations) {
    SCOPED_TRACE(args.empty() ? "(none)" : "\"" + args[0] + "\"");
    outcome o = run_hexlink({.args = args, .stdin_bytes = "00\n"});
    EXPECT_EQ(o, (outcome{"", NoLabelsFile, 1}));
  }
}

TEST(Entry, AMissingLabelsFileThatCannotBeReportedEndsWithStatus255) {
  for (sink err : {sink::full, sink::closed}) {
    outcome o = run_hexlink({.err = err});
    EXPECT_EQ(o, (outcome{"", "", 255}));
  }
}

// Opening a directory read-only succeeds; reading it does not.
TEST(Entry, ALabelsFileThatCannotBeReadEndsTheRun) {
  outcome o = run_hexlink({.stdin_bytes = "00\n", .prepare = [](const std::string& dir) {
                             mkdir((dir + "/labels").c_str(), 0700);
                           }});
  EXPECT_EQ(o, (outcome{"", "_read: failed to read from file\n", 1}));
}

TEST(Entry, EmptyInputAndEmptyLabelsWriteNothing) {
  EXPECT_EQ(run_hexlink({.labels = ""}), (outcome{"", "", 0}));
  EXPECT_EQ(run_hexlink({.args = {"x", "y"}, .labels = ""}), (outcome{"", "", 0}));
}

// ---- segments ----

TEST(Entry, StartUpHasMappedTheHeap) {
  EXPECT_GE(Heap.curr, Segment_base);
  EXPECT_LE(Heap.curr, Heap.limit);
  EXPECT_NE(segment_bytes(Heap.curr, Heap.limit - Heap.curr), nullptr);
}

TEST(Entry, MapSegmentGivesFreshZeroFilledMemory) {
  uint32_t previous_limit = 0;
  for (uint32_t length : {1u, 0xfffu, 0x1000u, 0x1001u, 0x10000u}) {
    SCOPED_TRACE(length);
    allocation_descriptor d{};
    map_segment(length, d);
    EXPECT_GE(d.curr, Segment_base);
    EXPECT_GE(d.curr, previous_limit);  // never overlapping an earlier one
    EXPECT_EQ(d.limit - d.curr, length);
    uint8_t* bytes = segment_bytes(d.curr, length);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(segment_address(bytes), d.curr);
    EXPECT_EQ(segment_address(bytes + length - 1), d.curr + length - 1);
    bool zero = true;
    for (uint32_t i = 0; i < length; ++i) zero = zero && bytes[i] == 0;
    EXPECT_TRUE(zero);
    bytes[length - 1] = 0xab;  // writable
    previous_limit = d.limit;
  }
}

TEST(Entry, AMappingThatCannotBeMadeEndsTheRun) {
  outcome o = run_in_child([] {
    allocation_descriptor d{};
    map_segment(0xffffffff, d);
  });
  EXPECT_EQ(o, (outcome{"", "map-segment: mapping refused\n", 1}));
}

}  // namespace
}  // namespace hexlink::testing
