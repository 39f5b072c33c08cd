// Listings made from the fuzzer's bytes, for the labels pass: instructions,
// definitions and references that agree with each other, segment headers,
// comments and blank lines, a labels file of outside labels, and faults
// planted on purpose, each on a line the generator knows. The bytes are read
// as a recipe, one choice at a time, so that every input makes a listing.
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
};

generated generate(std::string_view recipe);

}  // namespace hexlink::fuzz
