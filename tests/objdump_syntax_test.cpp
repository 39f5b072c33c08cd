// The text of an instruction as the listing file shows it: objdump's
// spelling, where the decoder's own formatter differs.
#include "toolchain/objdump_syntax.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace hexlink::testing {
namespace {

// The formatter's text, held to objdump's spelling where the decoder's own
// differs: each row an encoding, its mode, and what objdump -M intel prints
// (spacing aside).
struct spelling_case {
  std::vector<uint8_t> bytes;
  uint8_t bits;
  const char* text;
};

TEST(ObjdumpSyntax, SpellsAsObjdumpDoes) {
  const spelling_case cases[] = {
      {{0xea, 0x05, 0x7c, 0x00, 0x00}, 16, "jmp 0x0:0x7c05"},  // no `far`, no padding
      {{0x66, 0xea, 0x00, 0x7e, 0x00, 0x00, 0x08, 0x00}, 16, "jmp 0x8:0x7e00"},
      {{0x74, 0xfe}, 16, "je 0x7c00"},  // the condition's name
      {{0x0f, 0x83, 0xfc, 0xff}, 16, "jae 0x7c00"},
      {{0x0f, 0x9f, 0xc0}, 32, "setg al"},
      {{0x66, 0xe8, 0xfa, 0xff, 0xff, 0xff}, 16, "calld 0x7c00"},  // the size a 66 gives
      {{0x66, 0x9c}, 32, "pushfw"},
      {{0x9c}, 32, "pushf"},
      {{0xa1, 0x77, 0x7c}, 16, "mov ax, ds:0x7c77"},  // a moffs: no size
      {{0x8b, 0x1e, 0x77, 0x7c}, 16, "mov bx, WORD PTR ds:0x7c77"},
      {{0x8b, 0x46, 0x00}, 16, "mov ax, WORD PTR [bp+0x0]"},  // the zero displacement
      {{0xc6, 0x40, 0xfe, 0x07}, 16, "mov BYTE PTR [bx+si-0x2], 0x7"},
      {{0x8b, 0x04, 0x8b}, 32, "mov eax, DWORD PTR [ebx+ecx*4]"},
      {{0x8b, 0x04, 0x0b}, 32, "mov eax, DWORD PTR [ebx+ecx*1]"},  // a 32-bit scale of 1
      {{0x0f, 0x01, 0x16, 0x00, 0x7d}, 16, "lgdtw ds:0x7d00"},
      {{0x0f, 0x01, 0x15, 0x00, 0x7d, 0x00, 0x00}, 32, "lgdtd ds:0x7d00"},
      {{0x8e, 0xd8}, 32, "mov ds, eax"},  // the register by the operand size
      {{0x8e, 0xd8}, 16, "mov ds, ax"},
      {{0xac}, 16, "lods al, BYTE PTR ds:[si]"},  // a string's implied operands
      {{0xf3, 0xab}, 32, "rep stos DWORD PTR es:[edi], eax"},
      {{0xd1, 0xe0}, 16, "shl ax, 1"},
      {{0xe8, 0xfb, 0xff, 0xff, 0xff}, 32, "call 0x7c00"},
      {{0xe8, 0x00, 0x84}, 16, "call 0x3"},  // the target wraps in 16 bits
  };
  const objdump_syntax text;
  for (const spelling_case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text(c.bytes.data(), c.bytes.size(), c.bits, 0x7c00), c.text);
  }
  // Bytes that are not one instruction of that length have no text.
  const uint8_t cut[] = {0xe8, 0x00};
  EXPECT_EQ(text(cut, 2, 16, 0x7c00), std::nullopt);
  const uint8_t two[] = {0x90, 0x90};
  EXPECT_EQ(text(two, 2, 16, 0x7c00), std::nullopt);
}

}  // namespace
}  // namespace hexlink::testing
