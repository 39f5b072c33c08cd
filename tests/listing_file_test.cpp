// The listing file of a layout: a row for each instruction, cut where the
// decoding says instructions begin and end, the bytes of references marked by
// their kind, data shown as data. The column against objdump itself, on whole
// programs, is in listing_objdump_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolchain/layout.h"
#include "toolchain/listing_file.h"

namespace hexlink::testing {
namespace {

// A layout with its lines, which are views of the listing.
struct laid_out {
  explicit laid_out(const std::string& text) : listings{{"a.hex", text, 0}} {
    layout_request request;
    request.image = true;
    request.lines = true;
    result = lay_out({}, listings, request);
    EXPECT_FALSE(result.failed);
  }
  std::vector<input_file> listings;
  layout_result result;
};

// A far jump, two instructions on a line, a call, an instruction cut over
// two lines, data with a reference cut by the end of its row, a header's
// fill, and a far jump in 32-bit code, the change of mode a row of its own;
// the spans are the decoding's, set
// here by hand.
TEST(ListingFile, RowsFollowTheInstructionsAndMarkTheReferences) {
  const std::string text =
      "ea main/imm16 00 00\n"
      "main:\n"
      "31 c0 8e d8  # two\n"
      "e8 main/disp16\n"
      "c7 06\n"
      "word/imm16 34 12\n"
      "eb fe\n"
      "word:\n"
      "48 65 6c 6c 6f 20 77 6f 72 6c 64 00\n"
      "00 00 00 00 00 00 main/imm32\n"
      "== next 7c40\n"
      "ea far/imm32 08 00\n"
      "far:\n";
  laid_out layout(text);
  layout_result& r = layout.result;
  r.instructions = {{0x7c00, 5, 16}, {0x7c05, 2, 16}, {0x7c07, 2, 16}, {0x7c09, 3, 16},
                    {0x7c0c, 6, 16}, {0x7c12, 2, 16}, {0x7c40, 7, 32}};
  EXPECT_EQ(
      listing_file_text(r),
      "a.hex:1   00007c00  ea [05 7c] 00 00             jmp 0x0:0x7c05                   ea "
      "main/imm16 00 00\n"
      "a.hex:2   00007c05                                                                main:\n"
      "a.hex:3   00007c05  31 c0                        xor ax, ax                       31 c0 "
      "8e d8  # two\n"
      "          00007c07  8e d8                        mov ds, ax\n"
      "a.hex:4   00007c09  e8 (f9 ff)                   call 0x7c05                      e8 "
      "main/disp16\n"
      "a.hex:5   00007c0c  c7 06                        mov WORD PTR ds:0x7c14, 0x1234   c7 06\n"
      "a.hex:6   00007c0e  [14 7c] 34 12                                                 "
      "word/imm16 34 12\n"
      "a.hex:7   00007c12  eb fe                        jmp 0x7c12                       eb fe\n"
      "a.hex:8   00007c14                                                                word:\n"
      "a.hex:9   00007c14  48 65 6c 6c 6f 20 77 6f      (data)                           48 65 "
      "6c 6c 6f 20 77 6f 72 6c 64 00\n"
      "          00007c1c  72 6c 64 00\n"
      "a.hex:10  00007c20  00 00 00 00 00 00 [05 7c]    (data)                           00 00 "
      "00 00 00 00 main/imm32\n"
      "          00007c28  [00 00]\n"
      "a.hex:11  00007c2a                                                                == next "
      "7c40\n"
      "          00007c2a  (22 bytes of zero fill, to 0x00007c40)\n"
      "          00007c40                               (32-bit code)\n"
      "a.hex:12  00007c40  ea [47 7c 00 00] 08 00       jmp 0x8:0x7c47                   ea "
      "far/imm32 08 00\n"
      "a.hex:13  00007c47                                                                far:\n");
}

// Without a decoding (no instruction found, or none asked for) every byte
// is data, and a data run between two instructions is cut from them.
TEST(ListingFile, BytesNoInstructionCoversAreData) {
  laid_out layout("eb 02 4f 4b f4\n");
  layout_result& r = layout.result;
  EXPECT_EQ(listing_file_text(r),
            "a.hex:1  00007c00  eb 02 4f 4b f4               (data)                           eb "
            "02 4f 4b f4\n");
  r.instructions = {{0x7c00, 2, 16}, {0x7c04, 1, 16}};
  EXPECT_EQ(listing_file_text(r),
            "a.hex:1  00007c00  eb 02                        jmp 0x7c04                       eb "
            "02 4f 4b f4\n"
            "         00007c02  4f 4b                        (data)\n"
            "         00007c04  f4                           hlt\n");
}

// The flow may decode the same bytes twice, after a jump into the middle of
// an instruction, or in both modes: each instruction begins a row, the bytes
// the two share shown again on the second's, the rest of it after.
TEST(ListingFile, AnInstructionInsideAnotherHasARowOfItsOwn) {
  laid_out layout("eb ff c0\nc3\n");
  layout_result& r = layout.result;
  r.instructions = {{0x7c00, 2, 16}, {0x7c01, 2, 16}, {0x7c03, 1, 16}};
  EXPECT_EQ(
      listing_file_text(r),
      "a.hex:1  00007c00  eb ff                        jmp 0x7c01                       eb "
      "ff c0\n"
      "         00007c01  ff                           inc ax\n"
      "         00007c02  c0\n"
      "a.hex:2  00007c03  c3                           ret                              c3\n");

  // Reached in both modes: the 16-bit instruction's row, then the 32-bit
  // one's, its bytes shown again, the mode's change a row between.
  laid_out both("b8 01 00 00 00\n");
  both.result.instructions = {{0x7c00, 3, 16}, {0x7c00, 5, 32}};
  EXPECT_EQ(listing_file_text(both.result),
            "a.hex:1  00007c00  b8 01 00                     mov ax, 0x1                      b8 "
            "01 00 00 00\n"
            "         00007c00                               (32-bit code)\n"
            "         00007c00  b8 01 00 00 00               mov eax, 0x1\n"
            "         00007c03  00 00\n");
}

}  // namespace
}  // namespace hexlink::testing
