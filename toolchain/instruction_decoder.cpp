#include "toolchain/instruction_decoder.h"

#include <algorithm>
#include <cstring>

namespace hexlink {

namespace {

// The longest shape remembered: prefixes, opcode, ModRM and SIB of nearly
// every instruction of a boot program fit it; a longer one goes to Zydis.
constexpr size_t Longest_shape = 6;
// Shapes remembered for each thread: far more than a program uses, few
// enough to stay in the CPU's caches.
constexpr size_t Shape_slots = 1024;

// The value of a field of `size` bits at `p`, little-endian as x86 is,
// sign-extended when it is signed.
uint64_t field_value(const uint8_t* p, uint8_t size, bool is_signed) {
  uint64_t u = 0;
  std::memcpy(&u, p, size / 8u);
  if (is_signed && size < 64) {
    const uint64_t sign = uint64_t{1} << (size - 1);
    u = (u ^ sign) - sign;
  }
  return u;
}

decoded_instruction::field field_of(uint8_t offset, uint8_t size, bool is_signed, bool is_relative,
                                    uint64_t value) {
  return {offset, size, is_signed, is_relative, value};
}

decoded_instruction from_zydis(const ZydisDecodedInstruction& in) {
  decoded_instruction d;
  d.length = in.length;
  d.operand_width = in.operand_width;
  d.address_width = in.address_width;
  d.mnemonic = in.mnemonic;
  d.opcode_map = in.opcode_map;
  d.opcode = in.opcode;
  d.modrm_mod = in.raw.modrm.mod;
  d.modrm_rm = in.raw.modrm.rm;
  d.sib_offset = in.raw.sib.offset;
  d.disp = field_of(in.raw.disp.offset, in.raw.disp.size, true, false,
                    static_cast<uint64_t>(in.raw.disp.value));
  for (size_t i = 0; i < 2; ++i) {
    const auto& imm = in.raw.imm[i];
    d.imm[i] = field_of(imm.offset, imm.size, imm.is_signed, imm.is_relative, imm.value.u);
  }
  return d;
}

// The bytes that decide the shape of `in`: those before its first
// displacement or immediate; 0 when the rule does not hold for it, in any
// encoding but the legacy one (3DNow! is an encoding of its own to Zydis).
size_t shape_length(const ZydisDecodedInstruction& in) {
  if (in.encoding != ZYDIS_INSTRUCTION_ENCODING_LEGACY) return 0;
  size_t n = in.length;
  if (in.raw.disp.size != 0) n = std::min<size_t>(n, in.raw.disp.offset);
  for (const auto& imm : in.raw.imm)
    if (imm.size != 0) n = std::min<size_t>(n, imm.offset);
  return n;
}

// The slot of the shape that begins with the `length` bytes whose running
// hash is `h`, in mode `bits`.
size_t slot_of(uint64_t h, size_t length, uint8_t bits) {
  h ^= length << 8 | bits;
  h *= 0x9e3779b97f4a7c15u;
  return static_cast<size_t>(h >> 54) & (Shape_slots - 1);
}

uint64_t hash_step(uint64_t h, uint8_t byte) {
  return (h ^ byte) * 0x100000001b3u;
}

}  // namespace

struct instruction_decoder::shape {
  uint8_t bytes[Longest_shape];
  uint8_t length;  // 0: the slot is free
  uint8_t bits;
  decoded_instruction decoded;
};

instruction_decoder::instruction_decoder() : shapes_(new shape[Shape_slots]()) {
  ZydisDecoderInit(&d16_, ZYDIS_MACHINE_MODE_LEGACY_16, ZYDIS_STACK_WIDTH_16);
  ZydisDecoderInit(&d32_, ZYDIS_MACHINE_MODE_LEGACY_32, ZYDIS_STACK_WIDTH_32);
  ZydisDecoderEnableMode(&d16_, ZYDIS_DECODER_MODE_MINIMAL, ZYAN_TRUE);
  ZydisDecoderEnableMode(&d32_, ZYDIS_DECODER_MODE_MINIMAL, ZYAN_TRUE);
}

instruction_decoder::~instruction_decoder() = default;

bool instruction_decoder::decode_uncached(const uint8_t* p, size_t n, uint8_t bits,
                                          decoded_instruction& out) const {
  ZydisDecodedInstruction in;
  if (!ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(bits == 32 ? &d32_ : &d16_, nullptr, p, n, &in)))
    return false;
  out = from_zydis(in);
  return true;
}

bool instruction_decoder::decode(const uint8_t* p, size_t n, uint8_t bits,
                                 decoded_instruction& out) {
  // A shape of each length the bytes could begin with: the first found that
  // they match is theirs, since bytes that begin with a shape decode as it.
  uint64_t h = 0xcbf29ce484222325u;
  for (size_t length = 1; length <= std::min(n, Longest_shape); ++length) {
    h = hash_step(h, p[length - 1]);
    const shape& s = shapes_[slot_of(h, length, bits)];
    if (s.length != length || s.bits != bits || s.decoded.length > n ||
        std::memcmp(s.bytes, p, length) != 0)
      continue;
    out = s.decoded;
    for (decoded_instruction::field* f : {&out.disp, &out.imm[0], &out.imm[1]})
      if (f->size != 0) f->value = field_value(p + f->offset, f->size, f->is_signed);
    return true;
  }
  ZydisDecodedInstruction in;
  if (!ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(bits == 32 ? &d32_ : &d16_, nullptr, p, n, &in)))
    return false;
  out = from_zydis(in);
  const size_t length = shape_length(in);
  if (length == 0 || length > Longest_shape) return true;
  uint64_t k = 0xcbf29ce484222325u;
  for (size_t i = 0; i < length; ++i) k = hash_step(k, p[i]);
  shape& s = shapes_[slot_of(k, length, bits)];
  std::memcpy(s.bytes, p, length);
  s.length = static_cast<uint8_t>(length);
  s.bits = bits;
  s.decoded = out;
  return true;
}

instruction_decoder& instruction_decoder::of_this_thread() {
  thread_local instruction_decoder decoder;
  return decoder;
}

}  // namespace hexlink
