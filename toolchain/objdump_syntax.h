// The text of one x86 instruction as a reader of the listing file sees it:
// Intel syntax as `objdump -M intel` prints it, made by the decoder's own
// formatter (Zydis's Intel style) from the image's bytes in the instruction's
// mode. Only the listing file formats: the layout decodes, and never makes a
// text it would not show.
//
// The formatter is held to objdump's spelling by its properties and hooks:
// lowercase hex without padding, the size of every memory operand but a
// moffs, `ds:0x7c77` for an address alone, objdump's names of the conditions
// (je, jae, setg), of a far jump (no `far`) and of an operand size that a 66
// prefix changes (`calld`, `pushfw`), and a string instruction's implied
// operands (`lods al,BYTE PTR ds:[si]`). What is left is spacing: the
// formatter puts a space after each comma, objdump none, and objdump pads the
// mnemonic. Prefixes an instruction does not use (a segment override on a
// jump) objdump shows and the formatter drops; code of a boot image has none.
#pragma once

#include <Zydis/Zydis.h>

#include <cstdint>
#include <optional>
#include <string>

namespace hexlink {

class objdump_syntax {
 public:
  objdump_syntax();
  // The instruction that begins at `bytes` (at most `length` of them, its
  // own) decoded in `bits`-bit code (16 or 32) at `address`, or nothing
  // when the bytes are no instruction of that length.
  std::optional<std::string> operator()(const uint8_t* bytes, size_t length, uint8_t bits,
                                        uint32_t address) const;

 private:
  ZydisDecoder real16_;
  ZydisDecoder protected32_;
  ZydisFormatter formatter_;
  ZydisFormatter strings_;  // for string instructions, every segment shown
};

}  // namespace hexlink
