// The labels pass's command line: hexlink-labels [LABELS-FILE...] < listing
// > labels. Reads the labels files and standard input in large blocks, runs
// the pass (toolchain/labels_pass.h) and writes its labels file and its
// diagnostics.
#pragma once

#include <cstdint>
#include <string_view>

namespace hexlink {

inline constexpr std::string_view Labels_program = "hexlink-labels";
// The project's version, which CMakeLists.txt sets and defines for this layer.
#ifndef HEXLINK_VERSION
#error "HEXLINK_VERSION comes from the build (CMakeLists.txt)"
#endif
inline constexpr std::string_view Labels_version = HEXLINK_VERSION;

// The exit statuses of the pass.
inline constexpr int32_t Labels_written = 0;     // warnings allowed
inline constexpr int32_t Labels_refused = 1;     // errors in the listing or a labels file
inline constexpr int32_t Labels_cannot_run = 2;  // usage, or a file that cannot be read or written

// The whole run; returns the exit status.
int32_t run_labels(int argc, char** argv);

}  // namespace hexlink
