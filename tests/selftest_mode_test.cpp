// The test mode as a user sees it: dots only, one per passing assertion.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/child.h"

namespace hexlink::testing {
namespace {

TEST(TestMode, WritesOneDotPerPassingAssertionAndExitsZero) {
  outcome o = run_hexlink({.args = {"test"}});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, std::string(296, '.'));
}

}  // namespace
}  // namespace hexlink::testing
