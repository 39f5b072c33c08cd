// An independent model of a normal run, written from the description of the
// filter and sharing no code with it: given the labels file and standard input,
// it says what standard output, standard error and the exit status must be.
// The fuzz target compares every run of the real pipeline against it.
#pragma once

#include <cstdint>
#include <string>

namespace hexlink::fuzz {

struct verdict {
  std::string out;
  std::string err;
  int status = 0;

  bool operator==(const verdict&) const = default;
};

// What a normal run gives when standard output accepts at most `out_limit`
// bytes (a multiple of 8) and fails every write past them.
verdict expected_run(const std::string& labels, const std::string& input, uint64_t out_limit);

}  // namespace hexlink::fuzz
