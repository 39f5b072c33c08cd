#include "toolchain/objdump_syntax.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "toolchain/byte_words.h"

namespace hexlink {

namespace {

// objdump's names of the conditions where the decoder's differ: it names
// each by the test a reader means (je after a cmp) where the decoder names
// the flag (jz). A condition keeps its stem: j, set, cmov.
struct condition_name {
  std::string_view decoder;
  std::string_view objdump;
};
constexpr std::array<condition_name, 6> Condition_names{{
    {"z", "e"},
    {"nz", "ne"},
    {"nb", "ae"},
    {"nbe", "a"},
    {"nl", "ge"},
    {"nle", "g"},
}};

std::string objdump_mnemonic(std::string_view name) {
  for (std::string_view stem :
       {std::string_view("j"), std::string_view("set"), std::string_view("cmov")}) {
    if (!name.starts_with(stem)) continue;
    for (const condition_name& c : Condition_names)
      if (name.substr(stem.size()) == c.decoder) return std::string(stem) += c.objdump;
  }
  return std::string(name);
}

// Adds a token of its own to what the formatter has made.
ZyanStatus append(ZydisFormatterBuffer* buffer, ZydisTokenType type, const std::string& text) {
  ZYAN_CHECK(ZydisFormatterBufferAppend(buffer, type));
  ZyanString* out = nullptr;
  ZYAN_CHECK(ZydisFormatterBufferGetString(buffer, &out));
  ZyanStringView view;
  ZYAN_CHECK(ZyanStringViewInsideBufferEx(&view, text.data(), text.size()));
  return ZyanStringAppend(out, &view);
}

std::string hex_of(uint32_t v) {
  std::string digits;
  do {
    digits.insert(digits.begin(), Hex_digits[v & 0xf]);
    v >>= 4;
  } while (v != 0);
  return digits;
}

// The decoder's own functions that a hook hands the usual cases back to,
// the same for every formatter of its Intel style.
struct intel_functions {
  ZydisFormatterFunc format_register;
  ZydisFormatterFunc format_memory;
  ZydisFormatterFunc print_typecast;
  ZydisFormatterFunc print_immediate;
};
const intel_functions& intel() {
  static const intel_functions functions = [] {
    ZydisFormatter f;
    ZydisFormatterInit(&f, ZYDIS_FORMATTER_STYLE_INTEL);
    return intel_functions{f.func_format_operand_reg, f.func_format_operand_mem,
                           f.func_print_typecast, f.func_print_imm};
  }();
  return functions;
}

// Whether the instruction's operand size is 32 bits: the mode's, or the
// other one under a 66 prefix.
bool operand_size_overridden(const ZydisDecodedInstruction& i) {
  return (i.attributes & ZYDIS_ATTRIB_HAS_OPERANDSIZE) != 0;
}
bool operands_32(const ZydisDecodedInstruction& i) {
  return (i.machine_mode == ZYDIS_MACHINE_MODE_LEGACY_32) != operand_size_overridden(i);
}

bool is_descriptor_table(ZydisMnemonic m) {
  return m == ZYDIS_MNEMONIC_LGDT || m == ZYDIS_MNEMONIC_LIDT || m == ZYDIS_MNEMONIC_SGDT ||
         m == ZYDIS_MNEMONIC_SIDT;
}

// The instructions whose operand size objdump shows by a suffix only when a
// 66 prefix changes it (`calld` in 16-bit code, `pushfw` in 32-bit): near
// relative calls and jumps, pushes of an immediate or a segment register,
// returns, and those
// the decoder names by their size (pushfd), named without it.
std::string_view sized_by_prefix(const ZydisDecodedInstruction& i,
                                 const ZydisDecodedOperand* operands) {
  switch (i.mnemonic) {
    case ZYDIS_MNEMONIC_CALL:
    case ZYDIS_MNEMONIC_JMP:
      return operands[0].type == ZYDIS_OPERAND_TYPE_IMMEDIATE && operands[0].imm.is_relative
                 ? ZydisMnemonicGetString(i.mnemonic)
                 : std::string_view{};
    case ZYDIS_MNEMONIC_PUSH:
    case ZYDIS_MNEMONIC_POP:
      return operands[0].type == ZYDIS_OPERAND_TYPE_IMMEDIATE ||
                     (operands[0].type == ZYDIS_OPERAND_TYPE_REGISTER &&
                      ZydisRegisterGetClass(operands[0].reg.value) == ZYDIS_REGCLASS_SEGMENT)
                 ? ZydisMnemonicGetString(i.mnemonic)
                 : std::string_view{};
    case ZYDIS_MNEMONIC_RET:
      return i.meta.branch_type == ZYDIS_BRANCH_TYPE_FAR ? "retf" : "ret";
    case ZYDIS_MNEMONIC_PUSHF:
    case ZYDIS_MNEMONIC_PUSHFD:
      return "pushf";
    case ZYDIS_MNEMONIC_POPF:
    case ZYDIS_MNEMONIC_POPFD:
      return "popf";
    case ZYDIS_MNEMONIC_PUSHA:
    case ZYDIS_MNEMONIC_PUSHAD:
      return "pusha";
    case ZYDIS_MNEMONIC_POPA:
    case ZYDIS_MNEMONIC_POPAD:
      return "popa";
    case ZYDIS_MNEMONIC_IRET:
    case ZYDIS_MNEMONIC_IRETD:
      return "iret";
    default:
      return {};
  }
}

// The mnemonic as objdump prints it: the conditions renamed, the operand
// size as its suffixes show it, a string instruction without the size its
// operands show (`lods`, not `lodsb`), and without the decoder's `far` (objdump
// shows a far jump by its segment:offset operand alone).
ZyanStatus print_mnemonic(const ZydisFormatter*, ZydisFormatterBuffer* buffer,
                          ZydisFormatterContext* context) {
  const ZydisDecodedInstruction& i = *context->instruction;
  const char suffix = i.operand_width == 16 ? 'w' : 'd';
  std::string text;
  if (i.meta.category == ZYDIS_CATEGORY_STRINGOP || i.meta.category == ZYDIS_CATEGORY_IOSTRINGOP) {
    const std::string_view name = ZydisMnemonicGetString(i.mnemonic);
    text = name.substr(0, name.size() - 1);
  } else if (is_descriptor_table(i.mnemonic)) {
    text = std::string(ZydisMnemonicGetString(i.mnemonic)) + suffix;
  } else if (const std::string_view base = sized_by_prefix(i, context->operands); !base.empty()) {
    text = base;
    if (operand_size_overridden(i)) text += suffix;
  } else {
    text = objdump_mnemonic(ZydisMnemonicGetString(i.mnemonic));
  }
  return append(buffer, ZYDIS_TOKEN_MNEMONIC, text);
}

// A segment register moved to or from a general register names the
// register by the operand size, as objdump does (`mov ds,eax` in 32-bit
// code), where the decoder names the 16 bits the move takes.
ZyanStatus format_register(const ZydisFormatter* formatter, ZydisFormatterBuffer* buffer,
                           ZydisFormatterContext* context) {
  const ZydisDecodedInstruction& i = *context->instruction;
  const ZydisRegister reg = context->operand->reg.value;
  if (i.mnemonic == ZYDIS_MNEMONIC_MOV && operands_32(i) &&
      ZydisRegisterGetClass(reg) == ZYDIS_REGCLASS_GPR16) {
    for (uint8_t k = 0; k < i.operand_count_visible; ++k) {
      const ZydisDecodedOperand& o = context->operands[k];
      if (o.type == ZYDIS_OPERAND_TYPE_REGISTER &&
          ZydisRegisterGetClass(o.reg.value) == ZYDIS_REGCLASS_SEGMENT) {
        const ZydisRegister wide = ZydisRegisterGetLargestEnclosing(i.machine_mode, reg);
        return formatter->func_print_register(formatter, buffer, context, wide);
      }
    }
  }
  return intel().format_register(formatter, buffer, context);
}

// A memory operand as objdump prints it: its size, a segment the prefix
// names (every segment of a string instruction's), then the address in
// brackets, a displacement shown whenever the encoding holds one
// (`[bp+0x0]`), the scale of a 32-bit index even when it is 1; without a base or an index, the
// segment always and no brackets (`WORD PTR ds:0x7c77`).
ZyanStatus format_memory(const ZydisFormatter* formatter, ZydisFormatterBuffer* buffer,
                         ZydisFormatterContext* context) {
  const ZydisDecodedOperand& o = *context->operand;
  if (o.mem.type != ZYDIS_MEMOP_TYPE_MEM && o.mem.type != ZYDIS_MEMOP_TYPE_AGEN)
    return intel().format_memory(formatter, buffer, context);
  if (o.mem.type == ZYDIS_MEMOP_TYPE_MEM)  // an address taken (lea) has no size
    ZYAN_CHECK(formatter->func_print_typecast(formatter, buffer, context));
  const uint32_t mask = context->instruction->address_width == 16 ? 0xffff : 0xffffffff;
  const auto disp = static_cast<uint32_t>(o.mem.disp.value) & mask;
  if (o.mem.base == ZYDIS_REGISTER_NONE && o.mem.index == ZYDIS_REGISTER_NONE) {
    return append(buffer, ZYDIS_TOKEN_ADDRESS_ABS,
                  std::string(ZydisRegisterGetString(o.mem.segment)) + ":0x" + hex_of(disp));
  }
  ZYAN_CHECK(formatter->func_print_segment(formatter, buffer, context));
  std::string text = "[";
  if (o.mem.base != ZYDIS_REGISTER_NONE) text += ZydisRegisterGetString(o.mem.base);
  if (o.mem.index != ZYDIS_REGISTER_NONE) {
    if (o.mem.base != ZYDIS_REGISTER_NONE) text += '+';
    text += ZydisRegisterGetString(o.mem.index);
    // 32-bit addresses spell the scale of their index whatever it is.
    if (o.mem.scale > 1 || context->instruction->address_width == 32)
      text.append(1, '*').append(std::to_string(o.mem.scale));
  }
  if (o.mem.disp.has_displacement) {
    // Negative as objdump shows it, in the address's width.
    const bool negative = o.mem.disp.value < 0;
    const uint32_t magnitude = (negative ? 0u - disp : disp) & mask;
    text += negative ? "-0x" : "+0x";
    text += hex_of(magnitude);
  }
  text += ']';
  return append(buffer, ZYDIS_TOKEN_USER, text);
}

// The constant 1 of a shift or a rotate by one (d0, d1) as objdump prints
// it, `1`: the decoder shows it as an immediate, 0x1.
ZyanStatus print_immediate(const ZydisFormatter* formatter, ZydisFormatterBuffer* buffer,
                           ZydisFormatterContext* context) {
  if (context->operand->encoding == ZYDIS_OPERAND_ENCODING_NONE)
    return append(buffer, ZYDIS_TOKEN_IMMEDIATE, std::to_string(context->operand->imm.value.u));
  return intel().print_immediate(formatter, buffer, context);
}

// The size of a memory operand as objdump prints it, in capitals
// (`WORD PTR `), but none where objdump leaves it out: the moffs of
// `a1`/`a3` and the operand of lgdt and its kin.
ZyanStatus print_typecast(const ZydisFormatter* formatter, ZydisFormatterBuffer* buffer,
                          ZydisFormatterContext* context) {
  if (context->operand->encoding == ZYDIS_OPERAND_ENCODING_DISP16_32_64 ||
      is_descriptor_table(context->instruction->mnemonic))
    return ZYAN_STATUS_SUCCESS;
  switch (context->operand->size) {
    case 8:
      return append(buffer, ZYDIS_TOKEN_TYPECAST, "BYTE PTR ");
    case 16:
      return append(buffer, ZYDIS_TOKEN_TYPECAST, "WORD PTR ");
    case 32:
      return append(buffer, ZYDIS_TOKEN_TYPECAST, "DWORD PTR ");
    case 48:
      return append(buffer, ZYDIS_TOKEN_TYPECAST, "FWORD PTR ");
    case 64:
      return append(buffer, ZYDIS_TOKEN_TYPECAST, "QWORD PTR ");
    default:
      return intel().print_typecast(formatter, buffer, context);
  }
}

// A branch's target as objdump prints it, within the 32 bits of the
// address space (the decoder widens a target past 2^32 to 64 bits).
ZyanStatus print_address(const ZydisFormatter*, ZydisFormatterBuffer* buffer,
                         ZydisFormatterContext* context) {
  ZyanU64 address = 0;
  ZYAN_CHECK(ZydisCalcAbsoluteAddress(context->instruction, context->operand,
                                      context->runtime_address, &address));
  const uint32_t mask = context->instruction->operand_width == 16 ? 0xffff : 0xffffffff;
  return append(buffer, ZYDIS_TOKEN_ADDRESS_ABS,
                "0x" + hex_of(static_cast<uint32_t>(address) & mask));
}

// A far pointer as objdump prints it, `0x8:0x7e00`: the decoder pads the
// selector and the offset to their widths, whatever the padding asked.
ZyanStatus format_pointer(const ZydisFormatter*, ZydisFormatterBuffer* buffer,
                          ZydisFormatterContext* context) {
  const std::string text =
      "0x" + hex_of(context->operand->ptr.segment) + ":0x" + hex_of(context->operand->ptr.offset);
  return append(buffer, ZYDIS_TOKEN_IMMEDIATE, text);
}

template <class F>
void set_hook(ZydisFormatter& formatter, ZydisFormatterFunction which, F* function) {
  const void* hook = reinterpret_cast<const void*>(function);
  ZydisFormatterSetHook(&formatter, which, &hook);
}

// objdump's spelling, as far as the decoder's properties and hooks give it.
void set_objdump_spelling(ZydisFormatter& formatter) {
  ZydisFormatterInit(&formatter, ZYDIS_FORMATTER_STYLE_INTEL);
  ZydisFormatterSetProperty(&formatter, ZYDIS_FORMATTER_PROP_HEX_UPPERCASE, ZYAN_FALSE);
  ZydisFormatterSetProperty(&formatter, ZYDIS_FORMATTER_PROP_FORCE_SIZE, ZYAN_TRUE);
  ZydisFormatterSetProperty(&formatter, ZYDIS_FORMATTER_PROP_FORCE_SCALE_ONE, ZYAN_FALSE);
  ZydisFormatterSetProperty(&formatter, ZYDIS_FORMATTER_PROP_IMM_PADDING, ZYDIS_PADDING_DISABLED);
  ZydisFormatterSetProperty(&formatter, ZYDIS_FORMATTER_PROP_DISP_PADDING, ZYDIS_PADDING_DISABLED);
  ZydisFormatterSetProperty(&formatter, ZYDIS_FORMATTER_PROP_ADDR_PADDING_ABSOLUTE,
                            ZYDIS_PADDING_DISABLED);
  set_hook(formatter, ZYDIS_FORMATTER_FUNC_PRINT_MNEMONIC, &print_mnemonic);
  set_hook(formatter, ZYDIS_FORMATTER_FUNC_FORMAT_OPERAND_REG, &format_register);
  set_hook(formatter, ZYDIS_FORMATTER_FUNC_FORMAT_OPERAND_MEM, &format_memory);
  set_hook(formatter, ZYDIS_FORMATTER_FUNC_PRINT_TYPECAST, &print_typecast);
  set_hook(formatter, ZYDIS_FORMATTER_FUNC_PRINT_ADDRESS_ABS, &print_address);
  set_hook(formatter, ZYDIS_FORMATTER_FUNC_PRINT_IMM, &print_immediate);
  set_hook(formatter, ZYDIS_FORMATTER_FUNC_FORMAT_OPERAND_PTR, &format_pointer);
}

}  // namespace

objdump_syntax::objdump_syntax() {
  ZydisDecoderInit(&real16_, ZYDIS_MACHINE_MODE_REAL_16, ZYDIS_STACK_WIDTH_16);
  ZydisDecoderInit(&protected32_, ZYDIS_MACHINE_MODE_LEGACY_32, ZYDIS_STACK_WIDTH_32);
  set_objdump_spelling(formatter_);
  set_objdump_spelling(strings_);
  ZydisFormatterSetProperty(&strings_, ZYDIS_FORMATTER_PROP_FORCE_SEGMENT, ZYAN_TRUE);
}

std::optional<std::string> objdump_syntax::operator()(const uint8_t* bytes, size_t length,
                                                      uint8_t bits, uint32_t address) const {
  ZydisDecodedInstruction instruction;
  ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
  const ZydisDecoder& decoder = bits == 32 ? protected32_ : real16_;
  if (!ZYAN_SUCCESS(ZydisDecoderDecodeFull(&decoder, bytes, length, &instruction, operands)) ||
      instruction.length != length)
    return std::nullopt;
  // A string instruction, and xlat, shows the operands it implies, each with
  // its segment, as objdump does (`stos BYTE PTR es:[di],al`): the decoder
  // hides them, and lists first those objdump shows.
  const bool strings = instruction.meta.category == ZYDIS_CATEGORY_STRINGOP ||
                       instruction.meta.category == ZYDIS_CATEGORY_IOSTRINGOP ||
                       instruction.mnemonic == ZYDIS_MNEMONIC_XLAT;
  uint8_t shown = instruction.operand_count_visible;
  if (strings && shown == 0) {
    shown = std::min<uint8_t>(instruction.mnemonic == ZYDIS_MNEMONIC_XLAT ? 1 : 2,
                              instruction.operand_count);
    for (uint8_t k = 0; k < shown; ++k) operands[k].visibility = ZYDIS_OPERAND_VISIBILITY_EXPLICIT;
    instruction.operand_count_visible = shown;
  }
  char text[256];
  if (!ZYAN_SUCCESS(ZydisFormatterFormatInstruction(strings ? &strings_ : &formatter_, &instruction,
                                                    operands, shown, text, sizeof text, address,
                                                    nullptr)))
    return std::nullopt;
  return std::string(text);
}

}  // namespace hexlink
