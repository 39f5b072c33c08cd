#include "toolchain/instruction_decoder.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace hexlink {

namespace {

// The longest shape remembered: prefixes, opcode, ModRM and SIB of nearly
// every instruction of a boot program fit it; a longer one goes to Zydis.
constexpr size_t Longest_shape = 6;
// Shapes remembered for each thread, a power of two: far more than a
// program's code holds, even one of random register forms (bench/README.md
// has the counts), each 32 bytes.
constexpr size_t Shape_slot_bits = 13;
constexpr size_t Shape_slots = size_t{1} << Shape_slot_bits;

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

// The first `length` bytes of `word` (the bytes at an instruction's start,
// the first in its low byte), the rest cleared.
uint64_t first_bytes(uint64_t word, size_t length) {
  return length >= 8 ? word : word & ((uint64_t{1} << (8 * length)) - 1);
}

// The slot of the shape of mode `bits` made of the bytes `key`, `length` of
// them.
size_t slot_of(uint64_t key, size_t length, uint8_t bits) {
  const uint64_t h = (key ^ (uint64_t{length} << 56 | uint64_t{bits} << 48)) * 0x9e3779b97f4a7c15u;
  return static_cast<size_t>(h >> (64 - Shape_slot_bits));
}

}  // namespace

// A shape as remembered: its bytes, and what they decode as, less the
// values of its fields.
struct instruction_decoder::shape {
  struct field {
    uint8_t offset, size;
    bool is_signed, is_relative;
  };
  uint64_t bytes;  // as first_bytes gives them
  uint8_t length;  // of the shape; 0: the slot is free
  uint8_t bits;
  uint16_t mnemonic;
  uint8_t opcode_map;
  uint8_t opcode;
  uint8_t instruction_length, operand_width, address_width, modrm_mod, modrm_rm, sib_offset;
  field disp, imm[2];

  void keep(const decoded_instruction& d) {
    mnemonic = static_cast<uint16_t>(d.mnemonic);
    opcode_map = static_cast<uint8_t>(d.opcode_map);
    opcode = d.opcode;
    instruction_length = d.length;
    operand_width = d.operand_width;
    address_width = d.address_width;
    modrm_mod = d.modrm_mod;
    modrm_rm = d.modrm_rm;
    sib_offset = d.sib_offset;
    const decoded_instruction::field* from[] = {&d.disp, &d.imm[0], &d.imm[1]};
    field* to[] = {&disp, &imm[0], &imm[1]};
    for (size_t i = 0; i < 3; ++i)
      *to[i] = {from[i]->offset, from[i]->size, from[i]->is_signed, from[i]->is_relative};
  }
  // The instruction at `p`, which begins with the shape's bytes.
  void give(const uint8_t* p, decoded_instruction& d) const {
    d.length = instruction_length;
    d.operand_width = operand_width;
    d.address_width = address_width;
    d.mnemonic = static_cast<ZydisMnemonic>(mnemonic);
    d.opcode_map = static_cast<ZydisOpcodeMap>(opcode_map);
    d.opcode = opcode;
    d.modrm_mod = modrm_mod;
    d.modrm_rm = modrm_rm;
    d.sib_offset = sib_offset;
    const field* from[] = {&disp, &imm[0], &imm[1]};
    decoded_instruction::field* to[] = {&d.disp, &d.imm[0], &d.imm[1]};
    for (size_t i = 0; i < 3; ++i) {
      const field& f = *from[i];
      *to[i] = {f.offset, f.size, f.is_signed, f.is_relative,
                f.size == 0 ? 0 : field_value(p + f.offset, f.size, f.is_signed)};
    }
  }
};

void instruction_decoder::release::operator()(shape* s) const {
  ::munmap(s, Shape_slots * sizeof(shape));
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
    : shapes_(static_cast<shape*>(populated(Shape_slots * sizeof(shape)))) {
  static_assert(sizeof(shape) <= 32, "a shape fits half a cache line");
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
  out = from_zydis(in);
  return true;
}

namespace {

// The first eight of the `n` bytes at `p`, the first in the low byte.
uint64_t word_at(const uint8_t* p, size_t n) {
  uint64_t word = 0;
  if (n >= sizeof word) {
    std::memcpy(&word, p, sizeof word);
  } else {
    for (size_t i = 0; i < n; ++i) word |= uint64_t{p[i]} << (8 * i);
  }
  return word;
}

}  // namespace

bool instruction_decoder::remembered(const uint8_t* p, size_t n, uint64_t word, uint8_t bits,
                                     decoded_instruction& out) const {
  // A shape of each length the bytes could begin with: the first found that
  // they match is theirs, since bytes that begin with a shape decode as it.
  for (size_t length = 1; length <= std::min(n, Longest_shape); ++length) {
    const uint64_t key = first_bytes(word, length);
    const shape& s = shapes_[slot_of(key, length, bits)];
    if (s.length != length || s.bits != bits || s.bytes != key || s.instruction_length > n)
      continue;
    s.give(p, out);
    return true;
  }
  return false;
}

bool instruction_decoder::decode_remembered(const uint8_t* p, size_t n, uint8_t bits,
                                            decoded_instruction& out) const {
  return remembered(p, n, word_at(p, n), bits, out) || decode_uncached(p, n, bits, out);
}

bool instruction_decoder::decode(const uint8_t* p, size_t n, uint8_t bits,
                                 decoded_instruction& out) {
  const uint64_t word = word_at(p, n);
  if (remembered(p, n, word, bits, out)) return true;
  ZydisDecodedInstruction in;
  if (!zydis(p, n, bits, in)) return false;
  out = from_zydis(in);
  const size_t length = shape_length(in);
  if (length == 0 || length > Longest_shape) return true;
  const uint64_t key = first_bytes(word, length);
  shape& s = shapes_[slot_of(key, length, bits)];
  s.bytes = key;
  s.length = static_cast<uint8_t>(length);
  s.bits = bits;
  s.keep(out);
  return true;
}

instruction_decoder& instruction_decoder::of_this_thread() {
  thread_local instruction_decoder decoder;
  return decoder;
}

}  // namespace hexlink
