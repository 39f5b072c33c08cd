// hexlink under an address-space limit (ulimit -v): a run reserves only the
// segments it maps, the heap and the trace, and the test mode only its small
// arenas beyond them, so both run in 64 MiB. The sanitized twin cannot run
// under such a limit at all (its shadow memory alone reserves terabytes), so
// these cases run against the release binary only.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/support/child.h"
#include "tests/support/example.h"

namespace hexlink::testing {
namespace {

constexpr long Small_address_space = 64L << 20;

bool sanitized() {
  return std::string_view(HEXLINK_BINARY).ends_with("-asan");
}

#define SKIP_WHEN_SANITIZED()                                                 \
  if (sanitized())                                                            \
  GTEST_SKIP() << "the sanitizers' shadow memory needs terabytes of address " \
                  "space"

TEST(AddressSpace, ANormalRunConvertsUnder64MiB) {
  SKIP_WHEN_SANITIZED();
  const outcome free_run = run_hexlink({.labels = read_file(example_path("labels")),
                                        .stdin_bytes = read_file(example_path("boot.hex"))});
  ASSERT_EQ(free_run.status, 0) << free_run.err;
  EXPECT_EQ(run_hexlink({.labels = read_file(example_path("labels")),
                         .stdin_bytes = read_file(example_path("boot.hex")),
                         .address_space_limit = Small_address_space}),
            free_run);
}

// The largest listing hexlink reads fills most of the heap.
TEST(AddressSpace, TheLargestListingConvertsUnder64MiB) {
  SKIP_WHEN_SANITIZED();
  std::string listing;
  const std::string line = "# " + std::string(60, 'x') + "\n";
  while (listing.size() + line.size() <= 0x5fffff) listing += line;
  listing += std::string(0x5fffff - listing.size() - 1, '#') + "\n";
  ASSERT_EQ(listing.size(), 0x5fffffu);
  const outcome o = run_hexlink(
      {.labels = "", .stdin_bytes = listing, .address_space_limit = Small_address_space});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out.size(), listing.size() / line.size() + 1);
}

TEST(AddressSpace, TheTestModePassesUnder64MiB) {
  SKIP_WHEN_SANITIZED();
  EXPECT_EQ(run_hexlink({.args = {"test"}, .address_space_limit = Small_address_space}),
            (outcome{"", std::string(296, '.'), 0}));
}

}  // namespace
}  // namespace hexlink::testing
