// Exit descriptors: a stop through an armed descriptor comes back to the
// guarded call's caller; through a null or unarmed one it ends the process.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "io/buffered_file.h"
#include "io/exit_descriptor.h"
#include "io/stream.h"
#include "tests/support/child.h"
#include "tests/support/values.h"

namespace hexlink::testing {
namespace {

// ---- without an armed descriptor the process ends ----

TEST(ExitDescriptor, StopThroughANullOrUnarmedDescriptorEndsWithTheStatus) {
  for (int32_t status : {0, 1, 2, 77, 255}) {
    SCOPED_TRACE(status);
    outcome o = run_in_child([&] { stop(nullptr, status); });
    EXPECT_EQ(o, (outcome{"", "", status}));

    o = run_in_child([&] {
      exit_descriptor ed;
      stop(&ed, status);
    });
    EXPECT_EQ(o, (outcome{"", "", status}));
  }
}

// Nothing is flushed: the bytes waiting for standard output are lost.
TEST(ExitDescriptor, StopThatEndsTheProcessFlushesNothing) {
  outcome o = run_in_child([] {
    write_buffered(Stdout, "abc"_s);
    stop(nullptr, 3);
  });
  EXPECT_EQ(o, (outcome{"", "", 3}));
}

// An armed descriptor whose guarded call is not running has nowhere to resume.
TEST(ExitDescriptor, StopOutsideAGuardedCallEndsWithTheStatus) {
  outcome o = run_in_child([] {
    exit_descriptor ed;
    arm_exit_descriptor(ed);
    guard(ed, [] {});
    stop(&ed, 4);
  });
  EXPECT_EQ(o, (outcome{"", "", 4}));
}

TEST(ExitDescriptor, ErrorAndErrorWithByteEndTheProcessWithStatus1) {
  outcome o = run_in_child([] { error(nullptr, descriptor{2}, "bad thing"_s); });
  EXPECT_EQ(o, (outcome{"", "Error: bad thing\n", 1}));

  o = run_in_child([] {
    exit_descriptor ed;
    error(&ed, descriptor{1}, "to stdout"_s);
  });
  EXPECT_EQ(o, (outcome{"Error: to stdout\n", "", 1}));

  o = run_in_child([] { error_with_byte(nullptr, Stderr, "bad byte"_s, 0x1ab); });
  EXPECT_EQ(o, (outcome{"", "Error: bad byte: ab\n", 1}));
}

TEST(ExitDescriptor, AnErrorThatCannotBeWrittenEndsWithStatus255) {
  for (sink err : {sink::full, sink::closed}) {
    outcome o = run_in_child([] { error(nullptr, descriptor{2}, "x"_s); }, {.err = err});
    EXPECT_EQ(o, (outcome{"", "", 255}));
  }
}

// ---- through an armed descriptor the caller goes on ----

struct status_case {
  int32_t status;
  int32_t value;
};

TEST(ExitDescriptor, StopThroughAnArmedDescriptorRecordsStatusPlusOne) {
  for (status_case c : {status_case{0, 1}, {1, 2}, {5, 6}, {255, 256}}) {
    SCOPED_TRACE(c.status);
    exit_descriptor ed;
    arm_exit_descriptor(ed);
    bool after_stop = false;
    guard(ed, [&] {
      stop(&ed, c.status);
      after_stop = true;
    });
    EXPECT_EQ(ed.value, c.value);
    EXPECT_FALSE(after_stop);
    EXPECT_NE(ed.target, 0u);  // still armed
  }
}

void inner(exit_descriptor* ed, stream& log) {
  write(log, "inner "_s);
  stop(ed, 1);
}

void outer(exit_descriptor* ed, stream& log) {
  write(log, "outer "_s);
  inner(ed, log);
  write(log, "after-inner "_s);
}

TEST(ExitDescriptor, EveryRoutineBelowTheGuardedCallIsAbandonedButItsWorkStays) {
  stream_block<64> log;
  exit_descriptor ed;
  arm_exit_descriptor(ed);
  guard(ed, [&] { outer(&ed, *log); });
  write(*log, "caller"_s);
  EXPECT_EQ(written(*log), "outer inner caller");
  EXPECT_EQ(ed.value, 2);
}

TEST(ExitDescriptor, OneArmingServesSeveralGuardedCalls) {
  exit_descriptor ed;
  arm_exit_descriptor(ed);
  guard(ed, [] {});
  EXPECT_EQ(ed.value, 0);
  guard(ed, [&] { stop(&ed, 1); });
  EXPECT_EQ(ed.value, 2);
  // A call that returns normally leaves the recorded value as it was.
  guard(ed, [] {});
  EXPECT_EQ(ed.value, 2);
  guard(ed, [&] { stop(&ed, 0); });
  EXPECT_EQ(ed.value, 1);
  // Arming again starts over.
  arm_exit_descriptor(ed);
  EXPECT_EQ(ed.value, 0);
}

// A stop through the outer descriptor passes the inner guarded call by.
TEST(ExitDescriptor, AStopResumesAtTheGuardedCallOfItsOwnDescriptor) {
  exit_descriptor outer_ed;
  exit_descriptor inner_ed;
  arm_exit_descriptor(outer_ed);
  arm_exit_descriptor(inner_ed);
  bool after_inner = false;
  guard(outer_ed, [&] {
    guard(inner_ed, [&] { stop(&outer_ed, 1); });
    after_inner = true;
  });
  EXPECT_EQ(outer_ed.value, 2);
  EXPECT_EQ(inner_ed.value, 0);
  EXPECT_FALSE(after_inner);

  // And the inner one resumes inside the outer call, which then goes on.
  guard(outer_ed, [&] {
    guard(inner_ed, [&] { stop(&inner_ed, 3); });
    after_inner = true;
  });
  EXPECT_EQ(inner_ed.value, 4);
  EXPECT_TRUE(after_inner);
  EXPECT_EQ(outer_ed.value, 2);
}

TEST(ExitDescriptor, ErrorWritesItsWholeMessageToAStreamThenStops) {
  stream_block<64> out;
  exit_descriptor ed;
  arm_exit_descriptor(ed);
  guard(ed, [&] { error(&ed, *out, "something failed"_s); });
  EXPECT_EQ(written(*out), "Error: something failed\n");
  EXPECT_EQ(ed.value, 2);
}

TEST(ExitDescriptor, ErrorWithByteFlushesItsWholeMessageThenStops) {
  stream_block<64> out;
  buffered_file_block<6> f{*out};
  exit_descriptor ed;
  arm_exit_descriptor(ed);
  guard(ed, [&] { error_with_byte(&ed, *f, "invalid char"_s, 0x1ab); });
  EXPECT_EQ(written(*out), "Error: invalid char: ab\n");
  EXPECT_EQ(ed.value, 2);
}

}  // namespace
}  // namespace hexlink::testing
