// The three programs on label names chosen to share one probe chain under the
// label-name hash before it was keyed: their outputs are exactly what the
// names' addresses give, and the same in every run, whatever key a run draws,
// also where the kernel's random source is refused and the key comes from the
// fallback. (That such names no longer make long probe chains is shown on the
// indexes themselves: tests/label_table_test.cpp, tests/name_index_test.cpp.)
#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/colliding_names.h"

namespace hexlink::testing {
namespace {

constexpr size_t Names = 32768;  // the most hexlink's table holds
constexpr uint32_t Start = 0x7c00;
constexpr uint32_t Line_bytes = 5;  // b8 and an imm32

// Which label the reference after definition i names: every label once, in
// an order unlike that of the definitions.
size_t referred(size_t i) {
  return (i * 7919) % Names;
}

struct expected_outputs {
  std::string listing;
  std::string labels;    // what hexlink-labels writes
  std::string resolved;  // what hexlink writes
  std::string image;     // what hexlink-image writes
};

expected_outputs expected_for(const std::vector<std::string>& names) {
  expected_outputs e;
  // Lines of data, not of code: no flow reaches them.
  e.listing = "#=data\n";
  e.resolved = "\n";
  char text[64];
  for (size_t i = 0; i < names.size(); ++i) {
    e.listing += names[i] + ":\nb8 " + names[referred(i)] + "/imm32\n";
    const auto address = static_cast<uint32_t>(Start + Line_bytes * i);
    std::snprintf(text, sizeof text, " 0x%08x\n", address);
    e.labels += names[i] + text;
    const auto target = static_cast<uint32_t>(Start + Line_bytes * referred(i));
    std::snprintf(text, sizeof text, "b8 %02x %02x %02x %02x \n", target & 0xff,
                  (target >> 8) & 0xff, (target >> 16) & 0xff, target >> 24);
    e.resolved += text;
    e.image += '\xb8';
    for (int b = 0; b < 4; ++b) e.image += static_cast<char>((target >> (8 * b)) & 0xff);
  }
  return e;
}

// The outcomes of three runs of one program: two as they come, one whose
// getrandom fails with ENOSYS, as before Linux 3.17.
std::vector<outcome> three_runs(run_options options) {
  std::vector<outcome> outcomes;
  outcomes.push_back(run_hexlink(options));
  outcomes.push_back(run_hexlink(options));
  options.before_exec = [] { deny_system_call(SYS_getrandom, ENOSYS); };
  outcomes.push_back(run_hexlink(options));
  return outcomes;
}

void expect_all(const std::vector<outcome>& outcomes, const std::string& out) {
  for (size_t run = 0; run < outcomes.size(); ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1));
    EXPECT_EQ(outcomes[run].status, 0);
    EXPECT_TRUE(outcomes[run].out == out) << outcomes[run].out.substr(0, 200);
    EXPECT_EQ(outcomes[run].err, outcomes[0].err);
  }
}

TEST(CollidingLabels, EveryProgramWritesTheSameBytesInEveryRun) {
  const expected_outputs e = expected_for(colliding_names(Names));
  {
    SCOPED_TRACE("hexlink-labels");
    run_options o;
    o.binary = HEXLINK_LABELS_BINARY;
    o.stdin_bytes = e.listing;
    const std::vector<outcome> runs = three_runs(o);
    expect_all(runs, e.labels);
    EXPECT_EQ(runs[0].err, "");
  }
  {
    SCOPED_TRACE("hexlink");
    run_options o;
    o.labels = e.labels;
    o.stdin_bytes = e.listing;
    const std::vector<outcome> runs = three_runs(o);
    expect_all(runs, e.resolved);
    EXPECT_EQ(runs[0].err, "");
  }
  {
    SCOPED_TRACE("hexlink-image");
    run_options o;
    o.binary = HEXLINK_IMAGE_BINARY;
    o.stdin_bytes = e.listing;
    // Only the warning that the image has no boot signature.
    expect_all(three_runs(o), e.image);
  }
}

}  // namespace
}  // namespace hexlink::testing
