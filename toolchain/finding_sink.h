// Where the checks' findings go: each made a diagnostic, its text filled in
// from its template and its source line found in its input, and added to a
// report (a note to the diagnostic before it).
#pragma once

#include <optional>

#include "toolchain/diagnostic_report.h"
#include "toolchain/layout_records.h"

namespace hexlink {

// The diagnostic of a finding at a place of the inputs.
diagnostic diagnostic_of(const layout_inputs& inputs, const found& f);

class finding_sink {
 public:
  finding_sink(const layout_inputs& inputs, diagnostic_report& report)
      : inputs_(inputs), report_(report) {}
  void add(const found& f);
  void add(const std::optional<found>& f) {
    if (f) add(*f);
  }
  void add(const findings& fs) {
    for (const found& f : fs) add(f);
  }

 private:
  const layout_inputs& inputs_;
  diagnostic_report& report_;
};

}  // namespace hexlink
