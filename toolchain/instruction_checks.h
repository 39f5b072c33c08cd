// The checks of a reference that lies in the image's code, against the
// instruction the decoder (toolchain/decode_code.h) finds there: whether it
// starts on one of the instruction's operand fields and has its width,
// whether it is measured as the field is (an address or a displacement),
// whether a far jump's pointer is an offset then a selector of the mode's
// widths, and whether its line ends where an instruction does. Each check is
// a condition on the instruction's fields (operand_fault_of, asked of every
// reference in code) and the finding it makes (operand_finding, made only
// for the few that fail).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "resolve/listing_words.h"
#include "toolchain/layout_records.h"

namespace hexlink {

// An operand field of an instruction: where its bytes lie, from the
// instruction's first, and what it holds.
struct operand_field {
  enum class holds : uint8_t {
    displacement,  // of a memory operand: an address
    immediate,     // a value, or an address
    relative,      // a branch's displacement from the instruction's end
    far_offset,    // a far jump's or call's offset
    far_selector,  // and its selector
  };
  uint8_t offset;
  uint8_t size;
  holds what;
};

// An instruction as the checks see it: its length and mode, and its fields in
// the order of their bytes.
struct instruction_fields {
  uint8_t length = 0;  // 0: the bytes decode as no instruction
  uint8_t bits = 16;
  uint8_t count = 0;
  operand_field fields[3]{};
  bool far() const { return count == 2 && fields[0].what == operand_field::holds::far_offset; }
  // The field whose bytes start at `offset`, or null.
  const operand_field* at(uint32_t offset) const {
    for (uint8_t i = 0; i < count; ++i)
      if (fields[i].offset == offset) return &fields[i];
    return nullptr;
  }
};

// What is wrong with a reference in code, by the first check it fails.
enum class operand_fault : uint8_t {
  none,
  far_pointer,        // a far jump's pointer of other widths than the mode's
  far_cut,            // a far jump whose selector lies past the line's end
  mode,               // fits the instruction only as the other mode decodes it
  misplaced,          // starts on no operand field
  width,              // starts on one, of another width
  kind,               // relative on an address, or an address on a relative field
  relative_position,  // the line goes on past the instruction it is measured for
};

// The first check a reference fails. `in` is the instruction it lies in, as
// decoded in its mode, and `other` the same bytes in the other mode;
// `offset` is the reference's first byte from the instruction's first, and
// `line_end` the line's end, in the same count.
operand_fault operand_fault_of(const instruction_fields& in, const instruction_fields& other,
                               const reference& r, uint32_t offset, uint32_t line_end);

// What a finding says of the instruction, besides the reference's word.
struct decoded_at {
  std::string line;         // the words of the line from the instruction's first byte
  std::string instruction;  // as decoded, in Intel syntax
  std::string name;         // the label the reference names
  uint32_t line_end;        // the line's end, from the instruction's first byte
  bool stated;              // the mode stated by a mark, not the flow
};

// The finding of a fault at the reference `word`.
found operand_finding(operand_fault fault, const instruction_fields& in,
                      const instruction_fields& other, const reference& r, std::string_view word,
                      uint32_t offset, const decoded_at& d, const locus& at);

// A line with a reference whose last instruction takes bytes past its end:
// `in` is that instruction, `line_end` the line's end from its first byte.
found cut_instruction_finding(const instruction_fields& in, std::string_view word,
                              const decoded_at& d, const locus& at);

}  // namespace hexlink
