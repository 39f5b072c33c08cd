// The instructions that hover shows, as Zydis formats them: each mode the
// decoding phase gives (16- and 32-bit code), a relative target made an
// address from the instruction's own, and bytes that are no instruction.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lsp/instruction_text.h"

namespace hexlink::testing {
namespace {

TEST(InstructionText, EachModeAndARelativeTarget) {
  struct row {
    std::vector<uint8_t> bytes;
    uint32_t address;
    uint8_t bits;
    std::string text;
  };
  const std::vector<row> rows = {
      {{0xe8, 0x02, 0x00}, 0x7c01, 16, "call 0x7C06"},
      {{0xb8, 0x00, 0x7c}, 0x7c00, 16, "mov ax, 0x7C00"},
      {{0xb8, 0x00, 0x7c, 0x00, 0x00}, 0x7c00, 32, "mov eax, 0x7C00"},
      {{0xeb, 0xfe}, 0x7c10, 16, "jmp 0x7C10"},
      {{0xfa}, 0x7c00, 32, "cli"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(lsp::instruction_text(r.bytes.data(), r.bytes.size(), r.address, r.bits), r.text)
        << r.text;
  }
  // Cut short, or no instruction at all: nothing.
  const uint8_t cut[] = {0xe8, 0x02};
  EXPECT_EQ(lsp::instruction_text(cut, sizeof cut, 0x7c00, 16), "");
  const uint8_t invalid[] = {0x0f, 0xff};
  EXPECT_EQ(lsp::instruction_text(invalid, sizeof invalid, 0x7c00, 16), "");
}

}  // namespace
}  // namespace hexlink::testing
