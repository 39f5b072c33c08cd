// Label names that collide under the label-name hash as it was before it was
// keyed: a fixed function, the same in every run, that anyone could search
// for names that share a probe chain. Kept only to make such names, for the
// tests and the benchmark of the index's worst case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hexlink::testing {

// The unkeyed hash that the filter, hexlink-labels and hexlink-image used.
uint32_t unkeyed_label_hash(const uint8_t* bytes, uint32_t length);

// `count` distinct names, `flood_` and six hex digits, whose unkeyed hashes
// all have their low 16 bits below 0x1000: in a table of 65,536 slots they
// start their probes within 4,096 slots, so they fill one run of at least
// `count` slots. Found in about 16 tries a name.
std::vector<std::string> colliding_names(size_t count);

}  // namespace hexlink::testing
