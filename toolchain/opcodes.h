// The x86 opcodes whose operands the checks of a listing look at: the
// prefix bytes an instruction may begin with, and the calls and jumps whose
// displacement follows their opcode, with the width each takes.
#pragma once

#include <cstdint>
#include <string_view>

namespace hexlink {

// The bytes an instruction may begin with: operand and address size, lock,
// repeats and segment overrides.
constexpr bool is_prefix(int32_t v) {
  switch (v) {
    case 0x66:
    case 0x67:
    case 0xf0:
    case 0xf2:
    case 0xf3:
    case 0x26:
    case 0x2e:
    case 0x36:
    case 0x3e:
    case 0x64:
    case 0x65:
      return true;
    default:
      return false;
  }
}

// The calls and jumps whose displacement follows their opcode: the near ones
// (e8, e9, 0f 80..8f), which take 2 or 4 bytes, and the short ones (eb,
// 70..7f, e0..e3), which take 1.
enum class jump { none, near, short_only };

// One opcode byte, or the second of 0f 8x when `after_0f`.
constexpr jump jump_of(int32_t v, bool after_0f) {
  if (after_0f) return v >= 0x80 && v <= 0x8f ? jump::near : jump::none;
  if (v == 0xe8 || v == 0xe9) return jump::near;
  if (v == 0xeb || (v >= 0x70 && v <= 0x7f) || (v >= 0xe0 && v <= 0xe3)) return jump::short_only;
  return jump::none;
}

// What the opcode is, for the texts: "a near call" and so on.
constexpr std::string_view jump_name(int32_t v, bool after_0f) {
  if (after_0f) return "a near conditional jump";
  switch (v) {
    case 0xe8:
      return "a near call";
    case 0xe9:
      return "a near jump";
    case 0xeb:
      return "a short jump";
    case 0xe0:
      return "loopne";
    case 0xe1:
      return "loope";
    case 0xe2:
      return "loop";
    case 0xe3:
      return "jcxz";
    default:
      return "a short conditional jump";
  }
}

}  // namespace hexlink
