// An instruction of the image as a person reads it: its bytes decoded and
// formatted in Intel's syntax by Zydis, at its address, in the mode the
// decoding phase found it in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace hexlink::lsp {

// "call 0x7c20", or "" when the bytes are no instruction of that mode.
std::string instruction_text(const uint8_t* bytes, size_t size, uint32_t address, uint8_t bits);

}  // namespace hexlink::lsp
