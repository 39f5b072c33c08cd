// The decoder of the image's instructions (toolchain/instruction_decoder.h):
// an instruction's shape given again from what was remembered, by shape or
// by shape_remembered, is the one Zydis decodes from the same bytes, and its
// fields' values as value_of reads them are Zydis' values, whatever bytes
// follow the shape and in whichever mode the decoder met it before.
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
  const instruction_shape& s = d.shape;
  size_t n = s.length;
  if (s.disp.size != 0) n = std::min<size_t>(n, s.disp.offset);
  for (const auto& imm : s.imm)
    if (imm.size != 0) n = std::min<size_t>(n, imm.offset);
  return n;
}

// Zydis' decoding as a shape and the values of its fields.
struct as_shape {
  instruction_shape shape;
  uint64_t values[3];
};
as_shape split(const decoded_instruction& d) {
  return {d.shape, {d.disp_value, d.imm_value[0], d.imm_value[1]}};
}

// What shape gives, and value_of reads, against what Zydis gives for the
// same bytes.
void expect_as_zydis(instruction_decoder& d, const std::vector<uint8_t>& bytes, size_t n,
                     uint8_t bits) {
  instruction_shape read_only, remembered;
  decoded_instruction direct;
  // Before and after the shape is remembered: the first from Zydis, the
  // second from the shape.
  const bool r = d.shape_remembered(bytes.data(), n, bits, read_only);
  const bool a = d.shape(bytes.data(), n, bits, remembered);
  const bool b = d.decode_uncached(bytes.data(), n, bits, direct);
  ASSERT_EQ(a, b) << "bits " << int(bits) << ", first byte " << int(bytes[0]);
  ASSERT_EQ(r, b) << "bits " << int(bits) << ", first byte " << int(bytes[0]);
  if (!b) {
    EXPECT_EQ(d.remembered_shape(bytes.data(), n, bits), nullptr);
    return;
  }
  const as_shape zydis = split(direct);
  // Remembered or not, the shape given in its own place is Zydis' too.
  const instruction_shape* kept = d.remembered_shape(bytes.data(), n, bits);
  if (kept != nullptr) {
    EXPECT_EQ(*kept, zydis.shape) << "bits " << int(bits) << ", first byte " << int(bytes[0]);
  }
  for (const instruction_shape* s : {&read_only, &remembered}) {
    EXPECT_EQ(*s, zydis.shape) << "bits " << int(bits) << ", first byte " << int(bytes[0]);
    const instruction_shape::field* fields[] = {&s->disp, &s->imm[0], &s->imm[1]};
    for (size_t k = 0; k < 3; ++k)
      EXPECT_EQ(instruction_shape::value_of(bytes.data(), *fields[k]), zydis.values[k])
          << "bits " << int(bits) << ", first byte " << int(bytes[0]) << ", field " << k;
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
    instruction_shape cut;
    EXPECT_FALSE(d.shape(c.second.data(), c.second.size() - 1, c.bits, cut));
    EXPECT_FALSE(d.shape_remembered(c.second.data(), c.second.size() - 1, c.bits, cut));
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
      expect_as_zydis(d, bytes, first.shape.length - 1u, bits);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// One decoder for both modes, as the flow's is: bytes whose shape differs
// between 16- and 32-bit code (the width of an immediate, of a relative
// or a moffs field, a ModRM byte that means a displacement in one mode
// only), met in one mode, then the other, then the first again; and the
// shapes one byte longer that end in a zero byte, which must not be taken
// for the shorter one before them.
TEST(InstructionDecoder, OneDecoderKeepsModesAndLengthsApart) {
  const std::vector<std::vector<uint8_t>> cases = {
      {0xb8, 1, 2, 3, 4, 5, 6},                     // mov ax/eax, imm16/imm32
      {0xe8, 0x10, 0, 0, 0, 0, 0},                  // call rel16/rel32
      {0xa1, 0, 0x7c, 0, 0, 0, 0},                  // mov ax/eax, moffs16/moffs32
      {0x8b, 0x05, 0, 0x7c, 0, 0, 0},               // [di] / [disp32]
      {0x66, 0xb8, 1, 2, 3, 4, 5},                  // the other operand size
      {0x67, 0x8b, 0x05, 0, 0x7c, 0, 0},            // the other address size
      {0xc7, 0x00, 1, 2, 3, 4, 5, 6},               // mov [bx+si]/[eax], imm: ModRM 00
      {0xc7, 0x05, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},  // then ModRM 05, its first byte the same
  };
  instruction_decoder d;
  for (const uint8_t first : {uint8_t{16}, uint8_t{32}}) {
    const uint8_t second = first == 16 ? 32 : 16;
    for (const auto& bytes : cases)
      for (const uint8_t bits : {first, second, first})
        expect_as_zydis(d, bytes, bytes.size(), bits);
  }
}

// The place of a remembered shape, by which the checks keep the fields they
// made of it: none before the shape is met in its mode, the same for two
// instructions of one shape whatever their fields' values, and another for
// each other shape and mode among bytes that differ by a mode or a ModRM
// byte, an operand or address size. A shape the decoder does not remember (3DNow!,
// whose opcode follows its displacement) has none.
TEST(InstructionDecoder, EachShapeAndModeHasOnePlace) {
  instruction_decoder d;
  instruction_shape s;
  const uint8_t pfadd[] = {0x0f, 0x0f, 0x05, 0, 0x7c, 0, 0, 0x9e};
  ASSERT_TRUE(d.shape(pfadd, sizeof pfadd, 32, s));
  EXPECT_EQ(d.remembered_shape(pfadd, sizeof pfadd, 32), nullptr);
  const std::vector<std::vector<uint8_t>> cases = {
      {0xc7, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},    // mov [bx+si]/[eax], imm
      {0xc7, 0x05, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},    // its ModRM 05: [di] / [disp32]
      {0xc7, 0x45, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},    // [di+disp8] / [ebp+disp8]
      {0xb8, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},      // mov ax/eax, imm
      {0x66, 0xb8, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},    // the other operand size
      {0x67, 0xc7, 0x05, 1, 2, 3, 4, 5, 6, 7, 8, 9},  // the other address size
      {0xe8, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},     // call rel16/rel32
  };
  std::vector<const instruction_shape*> places;
  for (const uint8_t bits : {uint8_t{16}, uint8_t{32}}) {
    for (std::vector<uint8_t> bytes : cases) {
      SCOPED_TRACE(::testing::Message()
                   << "bits " << int(bits) << ", bytes " << int(bytes[0]) << " " << int(bytes[1]));
      // None before it is met in this mode: not the other mode's, nor one
      // of the same first bytes.
      EXPECT_EQ(d.remembered_shape(bytes.data(), bytes.size(), bits), nullptr);
      ASSERT_TRUE(d.shape(bytes.data(), bytes.size(), bits, s));
      const instruction_shape* place = d.remembered_shape(bytes.data(), bytes.size(), bits);
      ASSERT_NE(place, nullptr);
      EXPECT_EQ(*place, s);
      // Other values in every field: the same place.
      decoded_instruction whole;
      ASSERT_TRUE(d.decode_uncached(bytes.data(), bytes.size(), bits, whole));
      for (size_t k = shape_of(whole); k < bytes.size(); ++k)
        bytes[k] = static_cast<uint8_t>(0xf0 + k);
      EXPECT_EQ(d.remembered_shape(bytes.data(), bytes.size(), bits), place);
      EXPECT_EQ(std::count(places.begin(), places.end(), place), 0);
      places.push_back(place);
    }
  }
  // Each still in its place once all are remembered.
  size_t k = 0;
  for (const uint8_t bits : {uint8_t{16}, uint8_t{32}})
    for (const std::vector<uint8_t>& bytes : cases)
      EXPECT_EQ(d.remembered_shape(bytes.data(), bytes.size(), bits), places[k++]);
}

// Random bytes met by one decoder in both modes by turns: a shape remembered
// in one mode is never given for the other.
TEST(InstructionDecoder, RandomBytesInBothModesDecodeAsZydisDecodesThem) {
  std::mt19937 random(20270102);
  std::uniform_int_distribution<int> byte(0, 255);
  instruction_decoder d;
  for (int round = 0; round < 100000; ++round) {
    std::vector<uint8_t> bytes(15);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(byte(random));
    for (const uint8_t bits : {uint8_t{16}, uint8_t{32}})
      expect_as_zydis(d, bytes, bytes.size(), bits);
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace hexlink::testing
