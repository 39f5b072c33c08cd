// The decoder of the image's instructions (toolchain/instruction_decoder.h):
// an instruction given again from the shape it remembered, by decode or by
// decode_remembered, is the one Zydis decodes from the same bytes, field
// values included, whatever bytes follow the shape.
#include "toolchain/instruction_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace hexlink::testing {
namespace {

// The bytes before the first displacement or immediate.
size_t shape_of(const decoded_instruction& d) {
  size_t n = d.length;
  if (d.disp.size != 0) n = std::min<size_t>(n, d.disp.offset);
  for (const auto& imm : d.imm)
    if (imm.size != 0) n = std::min<size_t>(n, imm.offset);
  return n;
}

// What decode gives against what Zydis gives for the same bytes.
void expect_as_zydis(instruction_decoder& d, const std::vector<uint8_t>& bytes, size_t n,
                     uint8_t bits) {
  decoded_instruction read_only, remembered, direct;
  // Before and after the shape is remembered: the first from Zydis, the
  // second from the shape.
  const bool r = d.decode_remembered(bytes.data(), n, bits, read_only);
  const bool a = d.decode(bytes.data(), n, bits, remembered);
  const bool b = d.decode_uncached(bytes.data(), n, bits, direct);
  ASSERT_EQ(a, b) << "bits " << int(bits) << ", first byte " << int(bytes[0]);
  ASSERT_EQ(r, b) << "bits " << int(bits) << ", first byte " << int(bytes[0]);
  if (r) {
    EXPECT_EQ(read_only, direct) << "bits " << int(bits) << ", first byte " << int(bytes[0]);
  }
  if (a) {
    EXPECT_EQ(remembered, direct) << "bits " << int(bits) << ", first byte " << int(bytes[0]);
  }
}

TEST(InstructionDecoder, AShapeMetAgainHasTheValuesOfItsOwnBytes) {
  struct twice {
    uint8_t bits;
    std::vector<uint8_t> first, second;
  };
  const twice cases[] = {
      {32, {0xe8, 0x10, 0, 0, 0}, {0xe8, 0xf0, 0xff, 0xff, 0xff}},           // call rel32
      {16, {0xe8, 0x10, 0}, {0xe8, 0xfe, 0xff}},                             // call rel16
      {32, {0xeb, 0x05}, {0xeb, 0xfe}},                                      // jmp rel8
      {32, {0x0f, 0x84, 1, 0, 0, 0}, {0x0f, 0x84, 0, 0, 0, 0x80}},           // jz rel32
      {32, {0xb8, 1, 2, 3, 4}, {0xb8, 0xff, 0xff, 0xff, 0xff}},              // mov imm32
      {32, {0x6a, 0x7f}, {0x6a, 0x80}},                                      // push imm8, signed
      {32, {0xa1, 0, 0x7c, 0, 0}, {0xa1, 0xff, 0xff, 0, 0}},                 // mov eax, moffs
      {32, {0x8b, 0x05, 0, 0x7c, 0, 0}, {0x8b, 0x05, 0, 0, 0, 0x80}},        // disp32
      {16, {0x8b, 0x46, 0x7f}, {0x8b, 0x46, 0x80}},                          // disp8
      {16, {0x0f, 0x01, 0x16, 0x34, 0x12}, {0x0f, 0x01, 0x16, 0xfe, 0xff}},  // lgdt [disp16]
      {32, {0xc7, 0x05, 0, 0x7c, 0, 0, 1, 0, 0, 0}, {0xc7, 0x05, 4, 0, 0, 0, 0, 0, 0, 0x80}},
      {16, {0x66, 0xea, 0, 0x7e, 0, 0, 8, 0}, {0x66, 0xea, 0xff, 0xff, 0xff, 0xff, 0x10, 0}},
      {32, {0xc8, 0x10, 0, 1}, {0xc8, 0xff, 0xff, 0x80}},  // enter, two imms
      // 3DNow!: the opcode (pfadd, pfmul) comes after the displacement.
      {32, {0x0f, 0x0f, 0x05, 0, 0x7c, 0, 0, 0x9e}, {0x0f, 0x0f, 0x05, 0, 0x7c, 0, 0, 0xb4}},
  };
  for (const twice& c : cases) {
    instruction_decoder d;
    expect_as_zydis(d, c.first, c.first.size(), c.bits);
    expect_as_zydis(d, c.second, c.second.size(), c.bits);
    // Cut short, the shape no longer fits what is held, and nothing decodes.
    decoded_instruction cut;
    EXPECT_FALSE(d.decode(c.second.data(), c.second.size() - 1, c.bits, cut));
  }
}

// Random bytes in both modes: each decoded once, then again with its shape
// kept and every byte after it drawn anew, and again cut one byte short.
// Prefixes, escapes, ModRM and SIB forms and VEX all come up.
TEST(InstructionDecoder, RandomBytesDecodeAsZydisDecodesThem) {
  std::mt19937 random(20270101);
  std::uniform_int_distribution<int> byte(0, 255);
  for (const uint8_t bits : {uint8_t{16}, uint8_t{32}}) {
    instruction_decoder d;
    for (int round = 0; round < 200000; ++round) {
      std::vector<uint8_t> bytes(15);
      for (uint8_t& b : bytes) b = static_cast<uint8_t>(byte(random));
      decoded_instruction first;
      if (!d.decode_uncached(bytes.data(), bytes.size(), bits, first)) {
        expect_as_zydis(d, bytes, bytes.size(), bits);
        continue;
      }
      expect_as_zydis(d, bytes, bytes.size(), bits);
      for (size_t k = shape_of(first); k < bytes.size(); ++k)
        bytes[k] = static_cast<uint8_t>(byte(random));
      expect_as_zydis(d, bytes, bytes.size(), bits);
      expect_as_zydis(d, bytes, first.length - 1u, bits);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace hexlink::testing
