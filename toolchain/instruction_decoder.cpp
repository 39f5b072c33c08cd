#include "toolchain/instruction_decoder.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace hexlink {

namespace {

// The value of a field of `size` bits at `p`, little-endian as x86 is,
// sign-extended when it is signed.
uint64_t field_value(const uint8_t* p, uint8_t size, bool is_signed) {
  uint64_t u = 0;
  switch (size) {  // each a copy of a fixed size, which needs no call
    case 8:
      u = p[0];
      break;
    case 16: {
      uint16_t v;
      std::memcpy(&v, p, 2);
      u = v;
      break;
    }
    case 32: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      u = v;
      break;
    }
    default:
      std::memcpy(&u, p, 8);
      break;
  }
  if (is_signed && size < 64) {
    const uint64_t sign = uint64_t{1} << (size - 1);
    u = (u ^ sign) - sign;
  }
  return u;
}

instruction_shape::field field_of(uint8_t offset, uint8_t size, bool is_signed, bool is_relative) {
  return {offset, size, is_signed, is_relative};
}

// The shape of Zydis' decoding `in`.
instruction_shape shape_of(const ZydisDecodedInstruction& in) {
  instruction_shape s;
  s.length = in.length;
  s.operand_width = in.operand_width;
  s.address_width = in.address_width;
  s.opcode = in.opcode;
  s.mnemonic = static_cast<uint16_t>(in.mnemonic);
  s.opcode_map = static_cast<uint8_t>(in.opcode_map);
  s.modrm_mod = in.raw.modrm.mod;
  s.modrm_rm = in.raw.modrm.rm;
  s.sib_offset = in.raw.sib.offset;
  s.disp = field_of(in.raw.disp.offset, in.raw.disp.size, true, false);
  for (size_t i = 0; i < 2; ++i) {
    const auto& imm = in.raw.imm[i];
    s.imm[i] = field_of(imm.offset, imm.size, imm.is_signed, imm.is_relative);
  }
  return s;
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

}  // namespace

uint64_t instruction_shape::value_of(const uint8_t* p, const field& f) {
  return f.size == 0 ? 0 : field_value(p + f.offset, f.size, f.is_signed);
}

void instruction_decoder::release::operator()(slot* s) const {
  ::munmap(s, Shape_slots * sizeof(slot));
}

namespace {

// Room of `bytes` bytes, zeroed, its pages made in one call: a shape lands
// on any of them, and each page faulted in alone costs a trap to read it
// and another to write it (bench/README.md has what that cost).
void* populated(size_t bytes) {
  void* m = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (m == MAP_FAILED) throw std::bad_alloc();
  return m;
}

}  // namespace

instruction_decoder::instruction_decoder()
    : slots_(static_cast<slot*>(populated(Shape_slots * sizeof(slot)))) {
  static_assert(sizeof(slot) <= 32, "a shape fits half a cache line");
  ZydisDecoderInit(&d16_, ZYDIS_MACHINE_MODE_LEGACY_16, ZYDIS_STACK_WIDTH_16);
  ZydisDecoderInit(&d32_, ZYDIS_MACHINE_MODE_LEGACY_32, ZYDIS_STACK_WIDTH_32);
  ZydisDecoderEnableMode(&d16_, ZYDIS_DECODER_MODE_MINIMAL, ZYAN_TRUE);
  ZydisDecoderEnableMode(&d32_, ZYDIS_DECODER_MODE_MINIMAL, ZYAN_TRUE);
}

instruction_decoder::~instruction_decoder() = default;

bool instruction_decoder::zydis(const uint8_t* p, size_t n, uint8_t bits,
                                ZydisDecodedInstruction& in) const {
  return ZYAN_SUCCESS(
      ZydisDecoderDecodeInstruction(bits == 32 ? &d32_ : &d16_, nullptr, p, n, &in));
}

bool instruction_decoder::decode_uncached(const uint8_t* p, size_t n, uint8_t bits,
                                          decoded_instruction& out) const {
  ZydisDecodedInstruction in;
  if (!zydis(p, n, bits, in)) return false;
  out.shape = shape_of(in);
  out.disp_value = static_cast<uint64_t>(in.raw.disp.value);
  for (size_t i = 0; i < 2; ++i) out.imm_value[i] = in.raw.imm[i].value.u;
  return true;
}

bool instruction_decoder::decode_and_keep(const uint8_t* p, size_t n, uint64_t word, uint8_t bits,
                                          ZydisDecodedInstruction& in) {
  if (!zydis(p, n, bits, in)) return false;
  const size_t length = shape_length(in);
  if (length == 0 || length > Longest_shape) return true;
  const uint64_t tag = tag_of(word, length, bits);
  slot& s = slots_[slot_of(tag)];
  s.tag = tag;
  s.what = shape_of(in);
  return true;
}

bool instruction_decoder::shape_remembered(const uint8_t* p, size_t n, uint8_t bits,
                                           instruction_shape& out) const {
  if (const instruction_shape* s = remembered(n, word_at(p, n), bits)) {
    out = *s;
    return true;
  }
  ZydisDecodedInstruction in;
  if (!zydis(p, n, bits, in)) return false;
  out = shape_of(in);
  return true;
}

bool instruction_decoder::shape(const uint8_t* p, size_t n, uint8_t bits, instruction_shape& out) {
  const uint64_t word = word_at(p, n);
  if (const instruction_shape* s = remembered(n, word, bits)) {
    out = *s;
    return true;
  }
  ZydisDecodedInstruction in;
  if (!decode_and_keep(p, n, word, bits, in)) return false;
  out = shape_of(in);
  return true;
}

instruction_decoder& instruction_decoder::of_this_thread() {
  thread_local instruction_decoder decoder;
  return decoder;
}

}  // namespace hexlink
