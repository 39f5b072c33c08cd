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
  name_index index;  // from a name to its label's number
};

// `labels_files` and `listings` hold the definitions of each labels file
// and of each listing part, in order.
defined_labels define_labels(const layout_inputs& inputs,
                             const std::vector<std::vector<definition>>& labels_files,
                             const std::vector<std::vector<definition>>& listings,
                             diagnostic_report& report);

}  // namespace hexlink
