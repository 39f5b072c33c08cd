// The third phase of a layout: every definition, the labels files' first
// and then the listings' in order, entered into the table of labels as
// hexlink's loader would take it, or reported.
#pragma once

#include <vector>

#include "toolchain/diagnostic_report.h"
#include "toolchain/layout_records.h"
#include "toolchain/name_index.h"

namespace hexlink {

struct defined_labels {
  // The labels files' first, then the listings' definitions in order.
  std::vector<label> labels;
  name_index index;  // from a name to its label's number, with its address as the value
};

// `labels_files` and `listings` hold the definitions of each labels file
// and of each listing part, in order.
defined_labels define_labels(const layout_inputs& inputs,
                             const std::vector<std::vector<definition>>& labels_files,
                             const std::vector<std::vector<definition>>& listings,
                             diagnostic_report& report);

// The note of a definition that a part of a listing found again points at
// the part's first; when that one is itself a second definition, of a name
// an earlier part, listing or labels file defines, the note is moved to the
// first definition of all, known once every label is defined. Only the
// notes shown are looked at, once the report is cut to its limit.
void move_first_definitions(const layout_inputs& inputs, const defined_labels& defined,
                            diagnostic_list& diagnostics);

}  // namespace hexlink
