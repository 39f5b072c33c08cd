// The second phase of a layout: the parts of each listing, read, placed in
// order after what is placed already. Each run of a part (from its start or
// a segment header to the next) moves to the running address where it
// begins; a header's start above that address moves it there, the image
// getting zero bytes up to it. The checks that name the running address are
// made here, after the part's own: those of a line's words come before its
// address's in a single reading too.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "toolchain/diagnostic_report.h"
#include "toolchain/image.h"
#include "toolchain/input_file.h"
#include "toolchain/layout_records.h"

namespace hexlink {

// The listings placed so far.
struct placed_listings {
  uint32_t address = Image_start;  // the running address
  uint64_t image_size = 0;         // the bytes past Image_start, fills included
  bool image_size_reported = false;
  bool binary_reported = false;  // a line that holds a NUL byte: the run's first only
  // The header whose fill takes the place of the boot signature, offsets
  // 510 and 511 of the image, when one does: the signature is missing for
  // it (check_signature_fill).
  std::optional<found> signature_fill;
  boot_image image;  // when asked for
  std::vector<segment> segments;
  std::vector<line_record> lines;
  // In the order of the parts: their definitions and references, with their
  // final addresses.
  std::vector<std::vector<definition>> definitions;
  std::vector<listing_references> references;
  size_t reference_count = 0;         // in all the parts placed
  std::vector<code_mark> code_marks;  // in listing order
};

// Places the parts of listing `file` after those in `placed`, taking their
// records over; the findings of the running address reported.
void place_parts(const layout_inputs& inputs, uint32_t file, const input_file& in,
                 std::vector<listing_part>&& parts, const layout_request& request,
                 placed_listings& placed, diagnostic_report& report);

}  // namespace hexlink
