// hexlink-image's command line: from a hex listing to its boot image in one
// run. Reads the listings and the labels files in large blocks, lays them out
// (toolchain/layout.h) and writes the image and, when asked, the labels file,
// the map and the listing, each replaced whole or left as it was.
#pragma once

#include <cstddef>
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
// The same, with each listing read in parts of at least `part_bytes`
// (layout_request::part_bytes): for the tests, which cut small listings as
// a large one is cut.
int32_t run_image(int argc, char** argv, size_t part_bytes);

}  // namespace hexlink
