// The diagnostics of a run, gathered as the checks find them and given back
// in the order of their places, as the options shape them: warnings
// silenced or made errors, and past the limit of errors only counted.
//
// The checks find problems in more than one order (lines as they are read,
// then the definitions, then the references), so the report is sorted at the
// end. Its memory follows the limit, not the count of problems: whenever the
// groups held grow past a bound, those placed after the limit's last error
// are dropped and counted, since no later problem can bring them back in
// front of it.
#pragma once

#include <cstdint>
#include <vector>

#include "toolchain/diagnostics.h"

namespace hexlink {

// Where a diagnostic stands, for the order of the report: its input (as
// numbered in the run), its line and its column.
struct report_order {
  uint32_t file;
  uint32_t line;
  uint32_t column;
};

class diagnostic_report {
 public:
  explicit diagnostic_report(const diagnostic_options& options) : options_(options) {}

  // A diagnostic and the notes that follow it, until the next add. A
  // warning that the options silence is dropped, its notes with it.
  void add(const report_order& at, diagnostic d);
  void note(diagnostic d);
  // The diagnostics of another report, gathered apart (a part of an input
  // read on a thread of its own, with the same options), taken over with its
  // counts as if each had been added here. What the other dropped past its
  // limit lies past this report's limit too, since this one holds at least
  // the other's errors before it.
  void absorb(diagnostic_report&& other);

  // Whether any error was reported, counted or not.
  bool failed() const { return errors_ > 0; }
  // The report, in order: at most the limit of errors, then a note of how
  // many more were found.
  std::vector<diagnostic> take();

 private:
  struct group {
    report_order at;
    std::vector<diagnostic> items;
  };
  void sort();
  // Drops the groups after the limit's last error, counting them.
  void cut();

  diagnostic_options options_;
  std::vector<group> groups_;
  bool last_dropped_ = false;
  uint64_t errors_ = 0;
  uint64_t hidden_errors_ = 0;
  uint64_t hidden_warnings_ = 0;
};

}  // namespace hexlink
