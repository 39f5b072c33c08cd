// The fifth phase of a layout: the image's code found and decoded, and every
// reference that lies in it checked against the operand of its instruction.
//
// Code is what the flow of the program reaches (recursive descent): from the
// image's start (0x7c00, in 16-bit code), from every mark '#=code16' or
// '#=code32' of the listings, and from every target of a call, a jump, a
// conditional jump, a loop or a far jump met on the way, each followed up to
// a return, an unconditional jump, an invalid instruction or the end of the
// held bytes. Every other byte is data, and is neither decoded nor checked;
// so is code reached only through a table or an indirect jump. Decoding
// data as instructions would report nonsense ("Hello" reads as 'dec ax;
// insb'); leaving a line unchecked reports nothing wrong.
//
// The mode is 16-bit from the start. A far jump or call whose selector names
// a code segment of the table that an lgdt met on the way loads (its GDTR
// read from the image) enters the mode of the segment's descriptor (its D
// bit); one whose selector names none is a real-mode jump to segment * 16 +
// offset, in 16-bit code. A mark states the mode, or data, for the bytes from
// the start of its line up to the next mark, whatever the flow says.
//
// The decoder is Zydis, asked for each instruction's length and raw fields
// only (no operands): the offsets and widths of its displacement and
// immediates, and which of those are relative; what it decoded is
// remembered by the bytes that decide an instruction's shape
// (toolchain/instruction_decoder.h), so that a program's thousands of calls
// and moves cost it one decoding each. Only an instruction that is
// reported, or shown, is decoded in full and formatted.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "toolchain/diagnostic_report.h"
#include "toolchain/image.h"
#include "toolchain/layout_records.h"
#include "toolchain/place_parts.h"

namespace hexlink {

// The code of `image` followed from its start and from the listings' marks
// (`placed.code_marks`), every reference of `placed` that lies in it checked,
// the findings reported in listing order; when `instructions` is not null,
// every instruction decoded, in address order (one reached in both modes
// twice, the 16-bit one first).
void decode_code(const layout_inputs& inputs, const placed_listings& placed,
                 const boot_image& image, diagnostic_report& report,
                 std::vector<instruction_span>* instructions);

}  // namespace hexlink
