// The first phase of a layout for a labels file named as an argument: its
// lines checked as hexlink's loader reads them, blank lines and lines that
// begin with a comment passed over.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "toolchain/diagnostic_report.h"
#include "toolchain/input_file.h"
#include "toolchain/layout_records.h"

namespace hexlink {

// The definitions of labels file `file`, each with its address (or none,
// when it has no good one); the problems of its lines reported. A file that
// reads as a listing is reported once and gives none: each of its lines
// would be an error of its own, and its definitions would clash with the
// listing's. `listing_command` is what the user is told to run instead.
std::vector<definition> read_labels_file(const layout_inputs& inputs, uint32_t file,
                                         const input_file& in, std::string_view listing_command,
                                         diagnostic_report& report);

}  // namespace hexlink
