// The fourth phase of a layout: every reference looked up among the labels,
// checked, and its bytes written as emission writes them: the label's
// address, or that address less the address past the line, least
// significant byte first.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "toolchain/define_labels.h"
#include "toolchain/diagnostic_report.h"
#include "toolchain/layout_records.h"
#include "toolchain/place_parts.h"

namespace hexlink {

// The references of `placed` resolved against `labels`, their bytes written
// into `image_bytes` (the image's held bytes; null for no image), those that
// fail a check reported in listing order. The bytes of one that fails are
// written all the same, to an image that is then dropped. `referenced`,
// when not null, receives by label whether a reference names it.
void resolve_references(const layout_inputs& inputs, const placed_listings& placed,
                        const defined_labels& labels, uint8_t* image_bytes,
                        diagnostic_report& report, std::vector<uint8_t>* referenced = nullptr);

}  // namespace hexlink
