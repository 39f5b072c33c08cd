// The reading of a listing's parts (toolchain/read_parts.h): what a
// reference keeps of its line for the phases after, here the line's bytes
// before it, which the decoding's checks take instead of measuring the
// line again (their texts are the golden cases': operand-field,
// relative-position, cut-instruction).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolchain/read_parts.h"

namespace hexlink::testing {
namespace {

// The `before` of every reference of a listing read in parts of
// `part_bytes`, in order.
std::vector<uint32_t> befores(const std::string& listing, bool holds_bytes,
                              size_t part_bytes = size_t{1} << 16) {
  const input_file in{"l.hex", listing, 0};
  const layout_inputs inputs{{"l.hex"}, {in.text()}, 0};
  layout_request request;
  request.image = holds_bytes;
  request.decode = holds_bytes;
  request.part_bytes = part_bytes;
  std::vector<uint32_t> out;
  for (const listing_part& part : read_parts(inputs, 0, in, 0, listing.size(), true, request))
    for (const reference& r : part.records.references) out.push_back(r.before);
  return out;
}

std::string repeated(const std::string& word, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += word;
  return out;
}

TEST(ReadParts, AReferenceKeepsItsLineBytesBeforeIt) {
  struct read_case {
    const char* what;
    std::string listing;
    std::vector<uint32_t> before;
  };
  const uint32_t most = reference::Before_saturated;
  const read_case cases[] = {
      {"first on its line", "x/imm32 90\n", {0}},
      {"after an opcode", "e8 x/disp16\n", {1}},
      {"each by the widths before it",
       "a/imm8 b/imm16 c/imm32 d/disp8 e/disp32 f\n",
       {0, 1, 3, 7, 8, 12}},
      {"counted from its own line",
       "90 90 90\nc7 05 a/disp32 b/imm32\n66 e8 x/disp32\n",
       {2, 6, 2}},
      {"after a mistake, as measured", "e8 ; x/imm8\n", {1, 2}},
      {"a definition's line", "start: 90\ne8 start/disp16\n", {1}},
      {"in a line too long to hold", repeated("90 ", 200) + "x/imm8\n", {200}},
      {"saturated",
       repeated("90 ", 600) + "x/imm8 " + repeated("y/imm32 ", 2) + "\n",
       {most, most, most}},
      {"at the most that is held", repeated("90 ", most - 1) + "x/imm8 y/imm8\n", {most - 1, most}},
  };
  for (const read_case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(befores(c.listing, true), c.before);
    // Cut into parts of a line each, as many threads read them.
    EXPECT_EQ(befores(c.listing, true, 1), c.before);
    // Without the image's bytes, nothing decodes them: the bytes before are
    // not kept, and a reader counts them from the line.
    EXPECT_EQ(befores(c.listing, false), std::vector<uint32_t>(c.before.size(), most));
  }
}

}  // namespace
}  // namespace hexlink::testing
