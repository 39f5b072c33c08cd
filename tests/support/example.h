// The bundled example, examples/boot, and the toolchain around it: the
// labels of a listing, the bytes of hex text, and the image made both ways,
// in two passes and in one command.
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

// The image of a listing the two-pass way: the labels pass, hexlink, and the
// bytes of hexlink's output. A step that fails fails the test.
std::vector<uint8_t> two_pass_image(const std::string& listing);

// Makes the image in one command, as the README shows it: the listing as
// boot.hex, then hexlink-image boot.hex -o boot.img. The outcome's standard
// output is the image it wrote (empty when it wrote none).
outcome run_image_command(const std::string& listing);

}  // namespace hexlink::testing
