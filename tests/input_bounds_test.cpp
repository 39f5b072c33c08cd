// hexlink-labels on inputs far beyond what hexlink accepts, under an
// address-space limit: it holds no more of an input than certainly fails
// (the listing one byte past 0x5fffff, a labels file up to its first line
// too long), counts the rest of a regular file for the message, and reports
// memory that runs out as a message, never an abort. The limits are those of the
// release binary: the sanitized twin cannot run under one (its shadow memory
// reserves terabytes), and skips these cases.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/child.h"

namespace hexlink::testing {
namespace {

constexpr long Small_address_space = 64L << 20;

#define SKIP_WHEN_SANITIZED()                                     \
  if (std::string_view(HEXLINK_LABELS_BINARY).ends_with("-asan")) \
  GTEST_SKIP() << "the sanitizers' shadow memory needs terabytes of address space"

// The diagnostic's first line: the source line and caret under it are the
// golden cases' to show.
// A pipe is read no further than the byte past the limit: its size is not
// known.
std::string listing_too_large(uint64_t size, uint64_t line, bool known = true) {
  return "<stdin>:" + std::to_string(line) + ":1: error: the listing is " +
         (known ? std::to_string(size) + " bytes long"
                : "at least " + std::to_string(size) + " bytes long (read no further)") +
         ", more than the 6291455 (0x5fffff) that hexlink reads\n";
}

// 64 MiB of listing, as a file and through a pipe; of empty lines (the
// 6291456th byte is on line 6291456) and as one line.
TEST(InputBounds, AListingFarTooLargeIsReportedWithItsSize) {
  SKIP_WHEN_SANITIZED();
  const std::string pass = HEXLINK_LABELS_BINARY;
  struct large_listing {
    const char* what;
    run_options options;
    std::string err;
  };
  std::vector<large_listing> cases;
  cases.push_back({"empty lines, a file",
                   {.stdin_bytes = std::string(64 << 20, '\n'), .binary = pass},
                   listing_too_large(64 << 20, 6291456)});
  cases.push_back({"empty lines, a pipe",
                   {.args = {"-c", "head -c 67108864 /dev/zero | tr '\\0' '\\n' | " + pass},
                    .binary = "/bin/sh"},
                   listing_too_large(6291456, 6291456, false)});
  cases.push_back(
      {"one line, a pipe",
       {.args = {"-c", "head -c 67108864 /dev/zero | tr '\\0' x | " + pass}, .binary = "/bin/sh"},
       listing_too_large(6291456, 1, false)});
  for (large_listing& c : cases) {
    SCOPED_TRACE(c.what);
    c.options.address_space_limit = Small_address_space;
    outcome o = run_hexlink(c.options);
    o.err.resize(o.err.find('\n') + 1);
    EXPECT_EQ(o, (outcome{"", c.err, 1}));
  }
}

// A sparse file of 5 GiB of zero bytes as a labels file: one line, too
// long, held in part and counted for 1 MiB past hexlink's line buffer, and
// read no further.
TEST(InputBounds, ALabelsFileFarTooLargeIsReadNoFurtherThanItsLongLine) {
  SKIP_WHEN_SANITIZED();
  run_options o;
  o.binary = HEXLINK_LABELS_BINARY;
  o.args = {"huge.labels"};
  o.stdin_bytes = "start:\n";
  o.address_space_limit = Small_address_space;
  o.prepare = [](const std::string& dir) {
    std::ofstream(dir + "/huge.labels").close();
    ASSERT_EQ(truncate((dir + "/huge.labels").c_str(), 5L << 30), 0);
  };
  outcome r = run_hexlink(o);
  r.err.resize(r.err.find('\n') + 1);  // without the source line of NUL bytes
  EXPECT_EQ(r, (outcome{"",
                        "huge.labels:1:1: error: the line is at least 2097152 bytes long, not "
                        "counting its newline\n",
                        1}));
}

// Every word of the largest listing two errors (a reference that names no
// label and has no metadata), and all of them reported (--max-errors=0):
// their records outgrow 64 MiB. The run ends with its message; an -o file
// stays as it was.
TEST(InputBounds, MemoryThatRunsOutIsAMessage) {
  SKIP_WHEN_SANITIZED();
  std::string line;
  for (int i = 0; i < 40; ++i) line += i == 0 ? "/x" : " /x";
  line += "\n";
  std::string listing;
  while (listing.size() + line.size() < 0x5fff00) listing += line;
  run_options o;
  o.binary = HEXLINK_LABELS_BINARY;
  o.args = {"-o", "labels", "--max-errors=0"};
  o.stdin_bytes = listing;
  o.address_space_limit = Small_address_space;
  o.prepare = [](const std::string& dir) { std::ofstream(dir + "/labels") << "old 0x1\n"; };
  o.inspect = [](const std::string& dir) {
    EXPECT_EQ(read_file(dir + "/labels"), "old 0x1\n");
    EXPECT_EQ(std::system(("test $(ls -A " + dir + " | wc -l) -eq 1").c_str()), 0);
  };
  EXPECT_EQ(run_hexlink(o), (outcome{"", "hexlink-labels: out of memory\n", 2}));
}

}  // namespace
}  // namespace hexlink::testing
