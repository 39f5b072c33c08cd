// The external suite's entry: the process maps Heap and the trace first, as
// the program does at start-up, so the code under test finds them, and
// reserves room for the segments that the suite's tests map of their own.
#include <gtest/gtest.h>

#include "programs/entry.h"

namespace {
constexpr uint32_t Suite_room = 0x10000000;
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  hexlink::start_up(Suite_room);
  return RUN_ALL_TESTS();
}
