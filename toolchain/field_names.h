// The metadata of a reference by name, as the checks' texts give them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "resolve/listing_words.h"

namespace hexlink {

// The name of the metadata that asks for a field.
inline std::string_view name_of(field f) {
  return Field_names[static_cast<int32_t>(f)];
}

// The six names as a list, "imm8, imm16, ..., disp32", in emission's order.
inline std::string field_names() {
  std::string names;
  for (int32_t i = 0; i < Field_count; ++i) {
    if (i > 0) names += ", ";
    names += name_of(static_cast<field>(i));
  }
  return names;
}

}  // namespace hexlink
