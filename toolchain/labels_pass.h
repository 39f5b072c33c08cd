// The labels pass: the labels file that hexlink needs for a listing, with
// every check of the layout (toolchain/layout.h). hexlink-labels is its
// command line; hexlink-image writes the same file with --labels.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "toolchain/diagnostic_report.h"
#include "toolchain/diagnostics.h"
#include "toolchain/input_file.h"

namespace hexlink {

struct labels_pass_result {
  // In report order (toolchain/layout.h).
  diagnostic_list diagnostics;
  // One "NAME 0x%08x\n" line for every label, the labels files' first, then
  // the listing's definitions in order. Empty when any error was found.
  std::string labels;
  bool failed = false;  // any error
};

// Checks the labels files and the listing (standard input's, named
// "<stdin>") and lays the listing out. The diagnostics' source lines are
// views of the inputs, which must outlive them.
labels_pass_result lay_out_labels(std::span<const input_file> files, const input_file& listing,
                                  const diagnostic_options& options = {});
// The same for a listing held as text, whose `listing_dropped` bytes past it
// were counted and not kept.
labels_pass_result lay_out_labels(std::span<const input_file> files, std::string_view listing,
                                  uint64_t listing_dropped = 0,
                                  const diagnostic_options& options = {});

}  // namespace hexlink
