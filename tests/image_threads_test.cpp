// hexlink-image on a listing of many parts, read on the threads of as many
// CPUs as the process may use: whether on one CPU (no thread but its own)
// or on all, every diagnostic names the line it is about, in order, and a
// clean listing gives the same image.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/child.h"

namespace hexlink::testing {
namespace {

// Holds the child to its first CPU.
void on_one_cpu() {
  cpu_set_t all;
  CPU_ZERO(&all);
  if (sched_getaffinity(0, sizeof all, &all) != 0) _exit(124);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &all)) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(124);
    return;
  }
}

outcome image_of(const std::string& listing, bool one_cpu) {
  run_options o;
  o.binary = HEXLINK_IMAGE_BINARY;
  o.args = {"--max-errors=0", "-o", "-"};
  o.stdin_bytes = listing;
  o.out = sink::capture;
  if (one_cpu) o.before_exec = on_one_cpu;
  return run_hexlink(o);
}

// About 600 KiB: ten parts of 64 KiB and more. Every 997th line refers to
// a name defined nowhere, every 1,499th defines `twice` again, and a label
// defined on the last line is referred to from the first.
TEST(ImageThreads, ManyPartsReportTheirLinesAsOneThreadDoes) {
  std::string clean = "e8 last/disp32\n";
  std::string failing = clean;
  std::vector<uint32_t> undefined_at, twice_at;
  uint32_t line = 1;
  for (int i = 0; i < 50000; ++i) {
    ++line;
    if (line % 997 == 0) {
      failing += "b8 nowhere" + std::to_string(line) + "/imm32\n";
      clean += "90 90 90 90 90\n";
      undefined_at.push_back(line);
    } else if (line % 1499 == 0) {
      failing += "twice:\n";
      clean += "t" + std::to_string(line) + ":\n";
      twice_at.push_back(line);
    } else {
      failing += "90 eb 00 90 c3 90\n";
      clean += "90 eb 00 90 c3 90\n";
    }
  }
  // No boot signature: a header at 0x7dfe would lie far below the end of
  // code this long, an overlap that hexlink-image refuses.
  failing += "last: c3\n";
  clean += "last: c3\n";

  const outcome all = image_of(failing, false);
  const outcome one = image_of(failing, true);
  EXPECT_EQ(all.status, 1);
  EXPECT_EQ(one, all);
  // The errors in order of their lines: each name defined nowhere where it
  // is, and each second definition of `twice` after the first.
  std::vector<uint32_t> reported;
  for (size_t at = 0; at < all.err.size();) {
    const size_t end = std::min(all.err.find('\n', at), all.err.size());
    const std::string l = all.err.substr(at, end - at);
    at = end + 1;
    const std::string place = "<stdin>:";
    if (!l.starts_with(place)) continue;
    size_t p = place.size();
    const uint32_t number = static_cast<uint32_t>(std::stoul(l.substr(p)));
    p = l.find(':', p);      // past the line
    p = l.find(':', p + 1);  // past the column
    if (l.compare(p, 9, ": error: ") == 0) reported.push_back(number);
  }
  std::vector<uint32_t> expected;
  size_t u = 0, t = 1;  // the first `twice` is its definition
  while (u < undefined_at.size() || t < twice_at.size()) {
    if (t == twice_at.size() || (u < undefined_at.size() && undefined_at[u] < twice_at[t])) {
      expected.push_back(undefined_at[u++]);
    } else {
      expected.push_back(twice_at[t++]);
    }
  }
  EXPECT_EQ(reported, expected);

  const outcome clean_all = image_of(clean, false);
  const outcome clean_one = image_of(clean, true);
  EXPECT_EQ(clean_all.status, 0) << clean_all.err;
  EXPECT_EQ(clean_one, clean_all);
  EXPECT_GT(clean_all.out.size(), 250000u);
}

}  // namespace
}  // namespace hexlink::testing
