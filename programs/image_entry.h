// hexlink-image's command line: from a hex listing to its boot image in one
// run. Reads the listings and the labels files in large blocks, lays them out
// (toolchain/layout.h) and writes the image and, when asked, the labels file,
// the map and the listing, each replaced whole or left as it was.
#pragma once

#include <cstdint>
#include <string_view>

#include "programs/labels_entry.h"

namespace hexlink {

inline constexpr std::string_view Image_program = "hexlink-image";
inline constexpr std::string_view Image_version = HEXLINK_VERSION;

// The exit statuses of hexlink-image: those of the labels pass.
inline constexpr int32_t Image_written = Labels_written;        // warnings allowed
inline constexpr int32_t Image_refused = Labels_refused;        // errors in an input
inline constexpr int32_t Image_cannot_run = Labels_cannot_run;  // usage, unreadable or unwritable

// The whole run; returns the exit status.
int32_t run_image(int argc, char** argv);

}  // namespace hexlink
