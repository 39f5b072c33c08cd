/*
 * Collects diagnostics in groups, each an admitted diagnostic with its notes, and returns them
 * sorted by file, line and column. Groups arrive in whatever order problems are found; once too
 * many are held, those behind the limit's last error are dropped and only counted. Taking the
 * report cuts and sorts once more, flattens the groups and adds a line about hidden errors.
 */
#include "toolchain/diagnostic_report.h"

#include <algorithm>
#include <string>

namespace hexlink {

namespace {

// The groups held before the report is cut: room for the limit's errors
// with their warnings, and enough more that cutting is seldom.
constexpr size_t Cut_room = 4096;

}  // namespace

void diagnostic_report::add(const report_order& at, diagnostic d) {
  // Remembered so that the notes of a dropped diagnostic are dropped too, not attached to the
  // group before it.
  last_dropped_ = !admit(d, options_);
  if (last_dropped_) return;
  if (d.level == severity::error) ++errors_;
  // Cut before the group is added, so that its notes find it last.
  if (options_.max_errors > 0 && groups_.size() >= Cut_room + 4 * size_t{options_.max_errors})
    cut();
  groups_.push_back({at, {}});
  groups_.back().items.push_back(std::move(d));
}

void diagnostic_report::note(diagnostic d) {
  if (last_dropped_ || groups_.empty()) return;
  groups_.back().items.push_back(std::move(d));
}

void diagnostic_report::absorb(diagnostic_report&& other) {
  errors_ += other.errors_;
  hidden_errors_ += other.hidden_errors_;
  hidden_warnings_ += other.hidden_warnings_;
  for (group& g : other.groups_) {
    // With a limit of 20 errors, a cut is tried from 4096 + 80 = 4176 groups on.
    if (options_.max_errors > 0 && groups_.size() >= Cut_room + 4 * size_t{options_.max_errors})
      cut();
    groups_.push_back(std::move(g));
  }
  last_dropped_ = other.last_dropped_;
  other.groups_.clear();
  other.errors_ = other.hidden_errors_ = other.hidden_warnings_ = 0;
}

void diagnostic_report::sort() {
  // Stable, so diagnostics at the same place keep the order in which they were added.
  std::stable_sort(groups_.begin(), groups_.end(), [](const group& a, const group& b) {
    if (a.at.file != b.at.file) return a.at.file < b.at.file;
    if (a.at.line != b.at.line) return a.at.line < b.at.line;
    return a.at.column < b.at.column;
  });
}

// Call it only with a limit above 0: with 0 the loop would keep nothing and every group would be
// dropped.
void diagnostic_report::cut() {
  sort();
  uint64_t errors = 0;
  size_t keep = 0;
  while (keep < groups_.size() && errors < options_.max_errors) {
    if (groups_[keep].items.front().level == severity::error) ++errors;
    ++keep;
  }
  if (errors < options_.max_errors) return;
  for (size_t i = keep; i < groups_.size(); ++i) {
    const severity level = groups_[i].items.front().level;
    if (level == severity::error) ++hidden_errors_;
    if (level == severity::warning) ++hidden_warnings_;
  }
  groups_.resize(keep);
}

std::vector<diagnostic> diagnostic_report::take() {
  if (options_.max_errors > 0) cut();
  sort();
  std::vector<diagnostic> out;
  for (group& g : groups_)
    for (diagnostic& d : g.items) out.push_back(std::move(d));
  groups_.clear();
  if (hidden_errors_ > 0) {
    std::string text =
        std::to_string(hidden_errors_) + " more " + (hidden_errors_ == 1 ? "error" : "errors");
    if (hidden_warnings_ > 0)
      text += " and " + std::to_string(hidden_warnings_) +
              (hidden_warnings_ == 1 ? " warning" : " warnings");
    text += " not shown, after the first " + std::to_string(options_.max_errors) +
            " errors; --max-errors=0 shows them all";
    out.push_back({"", 0, finding::not_shown, std::move(text)});
  }
  // errors_ is left as it is, so failed() still answers correctly after the report is taken.
  hidden_errors_ = hidden_warnings_ = 0;
  return out;
}

}  // namespace hexlink
