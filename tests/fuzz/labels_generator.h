// Listings made from the fuzzer's bytes, for the labels pass: instructions,
// definitions and references that agree with each other, segment headers,
// comments and blank lines, a labels file of outside labels, and faults
// planted on purpose, each on a line the generator knows. The bytes are read
// as a recipe, one choice at a time, so that every input makes a listing.
//
// The listing is 16-bit code that the flow runs through from its start: real
// instructions, one a line, each reference the operand of its instruction,
// of its width, and every call or jump to a label of the listing, so that the
// decoding of the code reports nothing of its own. The operand faults are
// planted in it, each one instruction whose bytes leave the flow in step
// (the rest of a field taken from nops after it, a call that lands where it
// means to), some in 32-bit code between marks; the warning each draws is
// known.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/labels_model.h"

namespace hexlink::fuzz {

struct generated {
  std::vector<named_file> files;  // at most one labels file
  std::string listing;
  // Every one must be reported once, with its kind, on its line and at its
  // column.
  std::vector<expected_finding> planted;
  // The operand faults, which the decoding of the code draws: every one must
  // be reported so when no error stops the decoding, none when one does.
  std::vector<expected_finding> decoded;
};

generated generate(std::string_view recipe);

}  // namespace hexlink::fuzz
