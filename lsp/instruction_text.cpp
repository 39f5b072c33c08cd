/*
 * Decodes one instruction with Zydis and returns its Intel text; any bits other than 32 means
 * 16-bit real mode.
 */
#include "lsp/instruction_text.h"

#include <Zydis/Zydis.h>

namespace hexlink::lsp {

std::string instruction_text(const uint8_t* bytes, size_t size, uint32_t address, uint8_t bits) {
  ZydisDisassembledInstruction instruction;
  const ZydisMachineMode mode =
      bits == 32 ? ZYDIS_MACHINE_MODE_LEGACY_32 : ZYDIS_MACHINE_MODE_REAL_16;
  if (!ZYAN_SUCCESS(ZydisDisassembleIntel(mode, address, bytes, size, &instruction))) return {};
  return instruction.text;
}

}  // namespace hexlink::lsp
