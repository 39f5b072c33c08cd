// The bundled example, examples/boot: converting boot.hex with its labels
// file gives a 512-byte boot sector, the bytes of boot.expected.hex.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child.h"

namespace hexlink::testing {
namespace {

const std::string Example_dir = HEXLINK_SOURCE_DIR "/examples/boot/";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes of hex text: comment lines dropped, every other word two
// lowercase hex digits. A word of any other shape fails the test.
std::vector<uint8_t> bytes_of(const std::string& text) {
  std::vector<uint8_t> bytes;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line[0] == '#') continue;
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
      const int high = word.size() == 2 ? hex_value(word[0]) : -1;
      const int low = word.size() == 2 ? hex_value(word[1]) : -1;
      EXPECT_TRUE(high >= 0 && low >= 0) << "not a byte: \"" << word << "\"";
      if (high < 0 || low < 0) continue;
      bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
  }
  return bytes;
}

TEST(BootExample, ConvertsToTheExpectedBootSector) {
  const outcome o = run_hexlink({.labels = read_file(Example_dir + "labels"),
                                 .stdin_bytes = read_file(Example_dir + "boot.hex")});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  const std::vector<uint8_t> image = bytes_of(o.out);
  ASSERT_EQ(image.size(), 512u);
  EXPECT_EQ(image[510], 0x55);
  EXPECT_EQ(image[511], 0xaa);
  EXPECT_EQ(image, bytes_of(read_file(Example_dir + "boot.expected.hex")));
}

TEST(BootExample, GoldenCaseHoldsTheSameExample) {
  const std::string golden = HEXLINK_SOURCE_DIR "/tests/golden/boot-sector/";
  EXPECT_EQ(read_file(golden + "stdin"), read_file(Example_dir + "boot.hex"));
  EXPECT_EQ(read_file(golden + "labels"), read_file(Example_dir + "labels"));
}

}  // namespace
}  // namespace hexlink::testing
