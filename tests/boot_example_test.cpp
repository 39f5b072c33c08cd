// The bundled example, examples/boot: converting boot.hex with its labels
// file gives a 512-byte boot sector, the bytes of boot.expected.hex, and
// hexlink-image makes the same bytes in one command; the labels file is what
// the labels pass writes for boot.hex, and what layout.py, which works the
// addresses out apart from hexlink's code, prints.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/example.h"

namespace hexlink::testing {
namespace {

TEST(BootExample, ConvertsToTheExpectedBootSector) {
  const outcome o = run_hexlink({.labels = read_file(example_path("labels")),
                                 .stdin_bytes = read_file(example_path("boot.hex"))});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  const std::vector<uint8_t> image = bytes_of(o.out);
  ASSERT_EQ(image.size(), 512u);
  EXPECT_EQ(image[510], 0x55);
  EXPECT_EQ(image[511], 0xaa);
  EXPECT_EQ(image, bytes_of(read_file(example_path("boot.expected.hex"))));
}

TEST(BootExample, OneCommandMakesTheTwoPassImage) {
  const std::string listing = read_file(example_path("boot.hex"));
  const outcome o = run_image_command(listing);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  const std::vector<uint8_t> image(o.out.begin(), o.out.end());
  EXPECT_EQ(image, two_pass_image(listing));
  EXPECT_EQ(image, bytes_of(read_file(example_path("boot.expected.hex"))));
}

TEST(BootExample, LabelsFileIsTheLayoutOfTheListing) {
  const outcome o = run_layout(read_file(example_path("boot.hex")));
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, read_file(example_path("labels")));
}

TEST(BootExample, LabelsFileIsWhatTheLabelsPassWrites) {
  const outcome o = run_labels_pass(read_file(example_path("boot.hex")));
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, read_file(example_path("labels")));
}

// A labels file as (name, address) pairs, whatever way each address is
// written ("7c05", "0x00007c05").
std::vector<std::pair<std::string, unsigned long>> entries_of(const std::string& labels) {
  std::vector<std::pair<std::string, unsigned long>> entries;
  std::istringstream lines(labels);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string name, address;
    if (!(words >> name >> address)) continue;
    entries.emplace_back(name, std::strtoul(address.c_str(), nullptr, 16));
  }
  return entries;
}

// The golden case boot-sector keeps an earlier version of the example, with
// its labels file written by hand in the short form; layout.py gives the same
// addresses for its listing.
TEST(BootExample, GoldenCaseLabelsAreTheLayoutOfItsListing) {
  const std::string golden = HEXLINK_SOURCE_DIR "/tests/golden/boot-sector/";
  const outcome o = run_layout(read_file(golden + "stdin"));
  ASSERT_EQ(o.status, 0) << o.err;
  const auto expected = entries_of(read_file(golden + "labels"));
  EXPECT_EQ(expected.size(), 6u);
  EXPECT_EQ(entries_of(o.out), expected);
}

TEST(BootExample, LayoutRefusesASegmentThatStartsInsideTheCodeBeforeIt) {
  const outcome o = run_layout("start:\n== code\n00 00 00\nafter:\n== signature 0x7c02\n55 aa\n");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err,
            "line 5: the segment starts at 0x7c02, below the end of the code before it, "
            "0x7c03\n");
}

}  // namespace
}  // namespace hexlink::testing
