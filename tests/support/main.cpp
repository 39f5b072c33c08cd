// The external suite's entry: the process maps Heap and the trace first, as
// the program does at start-up, so the code under test finds them.
#include <gtest/gtest.h>

#include "programs/entry.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  hexlink::start_up();
  return RUN_ALL_TESTS();
}
