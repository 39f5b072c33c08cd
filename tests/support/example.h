// The bundled example, examples/boot, and the toolchain around it: the
// labels of a listing, and the bytes of hex text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/child.h"

namespace hexlink::testing {

// A file of the example's folder, by name ("boot.hex", "labels").
std::string example_path(const std::string& name);

// The bytes of hex text: comment lines dropped, every other word two
// lowercase hex digits. A word of any other shape fails the test.
std::vector<uint8_t> bytes_of(const std::string& text);

// Runs examples/boot/layout.py on a listing: its standard output is the
// labels file, addresses worked out apart from hexlink's code.
outcome run_layout(const std::string& listing);

// Runs the labels pass on a listing as the example does, hexlink-labels -o
// labels: the outcome's standard output is followed by the labels file it
// wrote (none after an error), which is what hexlink needs.
outcome run_labels_pass(const std::string& listing);

}  // namespace hexlink::testing
