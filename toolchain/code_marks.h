// The marks a listing's comments may hold for the decoding of its code
// (toolchain/decode_code.h): a comment word that is exactly one of
//
//   #=code16   the bytes from the start of the line are 16-bit code
//   #=code32   the bytes from the start of the line are 32-bit code
//   #=data     the bytes from the start of the line are data
//
// each up to the next mark. hexlink drops them as it drops every comment;
// a comment that only begins so ("#=code16bit", "#=data:") is no mark.
#pragma once

#include <cstring>
#include <optional>

#include "toolchain/layout_records.h"

namespace hexlink {

struct code_mark_spelling {
  const char* word;
  code_kind kind;
};
inline constexpr code_mark_spelling Code_mark_spellings[] = {
    {"#=code16", code_kind::code16},
    {"#=code32", code_kind::code32},
    {"#=data", code_kind::data},
};

// The mark a comment that begins at `p` (a '#', up to `end`, its line's end)
// opens with, if any.
inline std::optional<code_kind> code_mark_at(const uint8_t* p, const uint8_t* end) {
  if (end - p < 2 || p[1] != '=') return {};
  for (const code_mark_spelling& m : Code_mark_spellings) {
    const size_t n = std::strlen(m.word);
    if (static_cast<size_t>(end - p) < n || std::memcmp(p, m.word, n) != 0) continue;
    if (p + n == end || p[n] == ' ' || p[n] == '\t' || p[n] == '\r' || p[n] == '\n') return m.kind;
  }
  return {};
}

// The mark's word, for the texts.
inline const char* code_mark_word(code_kind kind) {
  for (const code_mark_spelling& m : Code_mark_spellings)
    if (m.kind == kind) return m.word;
  return "";
}

}  // namespace hexlink
