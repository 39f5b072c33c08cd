// An independent model of the labels pass, written from the description of
// hexlink-labels and of the listing hexlink reads, and sharing no code with
// either program: given the labels files and the listing, it says what the
// pass must write, which problems it must report (their kind, file, line
// and column) and its status; and, for the round trip, where each label of the
// listing lies and which byte hexlink's image must hold there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hexlink::fuzz {

// A problem the pass reports: its kind by the name the target gives the
// pass's own kinds, where it is: its line, and its column, counted from 1 in
// bytes, at the first byte of the word it is about (1 for a whole line).
struct expected_finding {
  std::string file;
  uint32_t line;
  uint32_t column;
  std::string kind;

  auto operator<=>(const expected_finding&) const = default;
};

// A label of the listing and what follows its definition in the image.
struct placed_label {
  std::string name;
  uint32_t address;
  // The first byte of the image after the definition, as hexlink writes it
  // (two characters); none when the image ends there.
  std::optional<std::string> next_byte;
};

struct labels_verdict {
  std::string out;                         // the labels file
  std::vector<expected_finding> findings;  // sorted
  int status = 0;
  std::vector<placed_label> placed;  // the listing's labels, in order
  // The running address at the end, and whether it ever went past 2^32 or
  // filled more than a mebibyte: the image is then too large to build here.
  uint32_t end = 0;
  bool huge = false;
};

using named_file = std::pair<std::string, std::string>;  // name, contents

labels_verdict expected_labels(const std::vector<named_file>& files, const std::string& listing);

}  // namespace hexlink::fuzz
