// One instruction of the image as the decoding phase needs it: its length
// and raw fields, from Zydis, remembered by the bytes that decide its shape.
//
// An x86 instruction's shape (its length, which fields it has, where they
// lie and how wide they are, whether they are relative, its mnemonic) is
// decided by the bytes before its first displacement or immediate: the
// prefixes, the opcode, the ModRM and SIB bytes. The values of those fields
// decide nothing of it. A program's code repeats few shapes (a call, a move
// of an immediate, a load from memory, thousands of times each with other
// values), so the decoder keeps what Zydis decoded for each shape it met and
// gives it again for the next instruction that begins with the same bytes;
// the values of its fields are read from those bytes only where they are
// needed (instruction_shape::value_of). Zydis stays the
// decoder: nothing here knows an opcode. Instructions whose shape the rule
// does not describe (3DNow!, which puts its opcode after the displacement;
// the VEX, EVEX and XOP encodings) and bytes that decode as no instruction
// always go to Zydis.
#pragma once

#include <Zydis/Zydis.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace hexlink {

// An instruction's shape: all of Zydis' decoding that the decoding phase
// reads but the values of its fields, which the bytes give (value_of). The flow and the checks
// read it without those values, most of which they never need: read each
// time a remembered shape was given, they cost the flow of l1000 a quarter
// of its time (bench/README.md has the figures).
struct instruction_shape {
  struct field {
    uint8_t offset = 0;
    uint8_t size = 0;  // bits, 0 for none
    bool is_signed = false;
    bool is_relative = false;
    bool operator==(const field&) const = default;
  };

  uint8_t length = 0;
  uint8_t operand_width = 0;
  uint8_t address_width = 0;
  uint8_t opcode = 0;
  uint16_t mnemonic = ZYDIS_MNEMONIC_INVALID;     // a ZydisMnemonic
  uint8_t opcode_map = ZYDIS_OPCODE_MAP_DEFAULT;  // a ZydisOpcodeMap
  uint8_t modrm_mod = 0;
  uint8_t modrm_rm = 0;
  uint8_t sib_offset = 0;  // 0: no SIB byte
  field disp;
  field imm[2];

  ZydisMnemonic mnemonic_of() const { return static_cast<ZydisMnemonic>(mnemonic); }
  // The value of field `f` of the instruction whose bytes are at `p`, as
  // decoded_instruction holds it: sign-extended when the field is signed.
  static uint64_t value_of(const uint8_t* p, const field& f);
  bool operator==(const instruction_shape&) const = default;
};

// Zydis' decoding of one instruction: its shape, and the values of its
// displacement and immediates as the bytes give them (sign-extended when
// signed; a displacement always is), 0 for a field it does not have.
struct decoded_instruction {
  instruction_shape shape;
  uint64_t disp_value = 0;
  uint64_t imm_value[2] = {};
};

// Zydis' two decoders (16- and 32-bit code), asked for lengths and raw
// fields only, with the shapes they decoded remembered. One for each thread:
// it is not shared.
class instruction_decoder {
 public:
  instruction_decoder();
  ~instruction_decoder();
  instruction_decoder(const instruction_decoder&) = delete;
  instruction_decoder& operator=(const instruction_decoder&) = delete;

  // The shape of the instruction of mode `bits` (16 or 32) that the `n`
  // bytes at `p` begin with; false when they decode as none.
  bool shape(const uint8_t* p, size_t n, uint8_t bits, instruction_shape& out);
  // The same from the shapes remembered so far, Zydis asked for any other
  // and nothing remembered: safe on threads at once while no thread calls
  // shape on this decoder.
  bool shape_remembered(const uint8_t* p, size_t n, uint8_t bits, instruction_shape& out) const;
  // The remembered shape that the `n` bytes at `p` in mode `bits` begin
  // with, in its own place, or null when none is (Zydis is not asked): one
  // place for each shape and mode, so that two instructions of one shape
  // give the same place, and instructions of two shapes or modes two, while
  // nothing more is remembered. The checks keep what they made of the last
  // shape by it.
  const instruction_shape* remembered_shape(const uint8_t* p, size_t n, uint8_t bits) const {
    return remembered(n, word_at(p, n), bits);
  }
  // The whole instruction, values included, always by Zydis, and nothing
  // remembered.
  bool decode_uncached(const uint8_t* p, size_t n, uint8_t bits, decoded_instruction& out) const;

  // The decoder of the calling thread.
  static instruction_decoder& of_this_thread();

 private:
  // The longest shape remembered: prefixes, opcode, ModRM and SIB of nearly
  // every instruction of a boot program fit it; a longer one goes to Zydis.
  static constexpr size_t Longest_shape = 6;
  // Shapes remembered for each thread, a power of two: far more than a
  // program's code holds, even one of random register forms (bench/README.md
  // has the counts), each 32 bytes.
  static constexpr size_t Shape_slot_bits = 13;
  static constexpr size_t Shape_slots = size_t{1} << Shape_slot_bits;

  // A shape as remembered: its tag (tag_of), and what its bytes decode as,
  // less the values of its fields.
  struct slot {
    uint64_t tag;  // 0: the slot is free
    instruction_shape what;
  };

  // The first eight of the `n` bytes at `p`, the first in the low byte.
  static uint64_t word_at(const uint8_t* p, size_t n) {
    uint64_t word = 0;
    if (n >= sizeof word) {
      std::memcpy(&word, p, sizeof word);
    } else {
      for (size_t i = 0; i < n; ++i) word |= uint64_t{p[i]} << (8 * i);
    }
    return word;
  }
  // What a slot is found by: the first `length` bytes of `word` (the bytes
  // at an instruction's start, the first in its low byte) and the length in
  // one word, with the mode, so that one comparison tells a slot's shape
  // from all others (none is 0: a free slot's).
  static uint64_t tag_of(uint64_t word, size_t length, uint8_t bits) {
    static_assert(Longest_shape <= 6, "a shape's bytes leave the tag's top 16 bits free");
    const uint64_t first = length >= 8 ? word : word & ((uint64_t{1} << (8 * length)) - 1);
    return first | uint64_t{length} << 48 | uint64_t{bits == 32} << 52;
  }
  // The slot of the shape tagged `tag`.
  static size_t slot_of(uint64_t tag) {
    return static_cast<size_t>((tag * 0x9e3779b97f4a7c15u) >> (64 - Shape_slot_bits));
  }

  // Zydis' own decoding of the `n` bytes at `p` in mode `bits`.
  bool zydis(const uint8_t* p, size_t n, uint8_t bits, ZydisDecodedInstruction& in) const;
  // The remembered shape that the `n` bytes at `p` (the first eight as
  // `word`) begin with: null when there is none. Here, not in the source,
  // so that the flow's and the checks' look-ups are compiled into them.
  const instruction_shape* remembered(size_t n, uint64_t word, uint8_t bits) const {
    // A shape of each length the bytes could begin with: the first found
    // that they match is theirs, since bytes that begin with a shape
    // decode as it.
    for (size_t length = 1; length <= std::min(n, Longest_shape); ++length) {
      const uint64_t tag = tag_of(word, length, bits);
      const slot& s = slots_[slot_of(tag)];
      if (s.tag == tag && s.what.length <= n) return &s.what;
    }
    return nullptr;
  }
  // Zydis' decoding of the bytes, its shape remembered when it has one.
  bool decode_and_keep(const uint8_t* p, size_t n, uint64_t word, uint8_t bits,
                       ZydisDecodedInstruction& in);
  struct release {
    void operator()(slot* s) const;
  };
  ZydisDecoder d16_, d32_;
  std::unique_ptr<slot[], release> slots_;
};

}  // namespace hexlink
