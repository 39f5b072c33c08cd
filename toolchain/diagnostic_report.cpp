#include "toolchain/diagnostic_report.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>

namespace hexlink {

namespace {

// The groups held before the report is first cut: room for the limit's
// errors with their warnings, and enough more that cutting is seldom.
constexpr size_t Cut_room = 4096;

bool before(const report_order& a, const report_order& b) {
  if (a.file != b.file) return a.file < b.file;
  if (a.line != b.line) return a.line < b.line;
  return a.column < b.column;
}

}  // namespace

diagnostic diagnostic_list::operator[](size_t i) const {
  const record& r = records_[i];
  diagnostic d{r.file == No_file ? std::string() : files_[r.file], r.line,
               static_cast<finding>(r.kind), std::string(text_of(r))};
  d.column = r.column;
  d.width = r.width;
  d.source = {r.source, r.source_size};
  d.level = static_cast<severity>(r.level);
  if (r.maker != 0) d.text = makers_[r.maker - 1](word(i));
  return d;
}

std::string_view diagnostic_list::word(size_t i) const {
  const record& r = records_[i];
  const std::string_view source(r.source, r.source_size);
  const size_t first = std::min<size_t>(r.column > 0 ? r.column - 1 : 0, source.size());
  return source.substr(first, r.width);
}

uint32_t diagnostic_list::file_number(const std::string& name) {
  if (name.empty()) return No_file;
  if (last_file_ != No_file && files_[last_file_] == name) return last_file_;
  const auto found = std::find(files_.begin(), files_.end(), name);
  last_file_ = static_cast<uint32_t>(found - files_.begin());
  if (found == files_.end()) files_.push_back(name);
  return last_file_;
}

uint8_t diagnostic_list::maker_number(text_maker make) {
  const auto found = std::find(makers_.begin(), makers_.end(), make);
  if (found != makers_.end()) return static_cast<uint8_t>(found - makers_.begin() + 1);
  if (makers_.size() == UINT8_MAX) throw std::length_error("more text makers than a record holds");
  makers_.push_back(make);
  return static_cast<uint8_t>(makers_.size());
}

uint32_t diagnostic_list::text_place(finding kind, std::string_view text) {
  if (last_text_of_.empty()) last_text_of_.assign(Finding_count, {No_text, 0});
  auto& last = last_text_of_[static_cast<size_t>(kind)];
  if (last.first != No_text && std::string_view(texts_).substr(last.first, last.second) == text)
    return last.first;
  // Places are 32 bits: a report's texts beyond 4 GiB are more than any
  // machine this runs on would hold.
  if (texts_.size() + text.size() > UINT32_MAX) throw std::bad_alloc();
  last = {static_cast<uint32_t>(texts_.size()), static_cast<uint32_t>(text.size())};
  texts_ += text;
  return last.first;
}

diagnostic_list::record diagnostic_list::record_of(const diagnostic& d) {
  record r{d.source.data(),
           static_cast<uint32_t>(d.source.size()),
           file_number(d.file),
           d.line,
           d.column,
           d.width,
           0,
           0,
           static_cast<uint8_t>(d.kind),
           static_cast<uint8_t>(d.level),
           0};
  if (d.text_of_word != nullptr) {
    r.maker = maker_number(d.text_of_word);
  } else {
    r.text = text_place(d.kind, d.text);
    r.text_size = static_cast<uint32_t>(d.text.size());
  }
  return r;
}

void diagnostic_list::set_text(size_t i, std::string_view text) {
  record& r = records_[i];
  r.text = text_place(static_cast<finding>(r.kind), text);
  r.text_size = static_cast<uint32_t>(text.size());
  r.maker = 0;
}

void diagnostic_list::replace(size_t i, const diagnostic& d) {
  records_[i] = record_of(d);
}

void diagnostic_list::push_back(const diagnostic& d) {
  records_.push_back(record_of(d));
}

void diagnostic_list::insert(const std::vector<std::pair<size_t, diagnostic>>& after) {
  if (after.empty()) return;
  decltype(records_) merged;
  size_t k = 0;
  for (size_t i = 0; i < records_.size(); ++i) {
    merged.push_back(records_[i]);
    for (; k < after.size() && after[k].first == i; ++k)
      merged.push_back(record_of(after[k].second));
  }
  records_ = std::move(merged);
}

int32_t diagnostic_list::write(std::string_view program, bool color,
                               const std::function<int32_t(std::string_view)>& write) const {
  std::string block;
  for (size_t i = 0; i < size(); ++i) {
    format_diagnostic(block, (*this)[i], program, color);
    if (block.size() < Block && i + 1 < size()) continue;
    if (const int32_t r = write(block); r < 0) return r;
    block.clear();
  }
  return 0;
}

std::string format_diagnostics(const diagnostic_list& diagnostics, std::string_view program,
                               bool color) {
  std::string out;
  for (const diagnostic& d : diagnostics) format_diagnostic(out, d, program, color);
  return out;
}

diagnostic_report::diagnostic_report(const diagnostic_options& options)
    : options_(options), next_cut_(Cut_room + 4 * size_t{options.max_errors}) {}

bool diagnostic_report::past_limit(const report_order& at) const {
  // Added after the limit's last error, a group at its place comes after it.
  return has_limit_ && !before(at, limit_);
}

void diagnostic_report::count_hidden(severity level) {
  if (level == severity::error) ++hidden_errors_;
  if (level == severity::warning) ++hidden_warnings_;
}

void diagnostic_report::add(const report_order& at, diagnostic d) {
  if (severity_of(d.kind) == severity::error) ++own_errors_;
  last_dropped_ = !admit(d, options_);
  if (last_dropped_) return;
  if (d.level == severity::error) ++errors_;
  // Cut before the group is added, so that its notes find it last.
  if (options_.max_errors > 0 && groups_.size() >= next_cut_) cut();
  last_dropped_ = past_limit(at);
  if (last_dropped_) {
    count_hidden(d.level);
    return;
  }
  groups_.push_back({at, static_cast<uint32_t>(held_.records_.size()), 1});
  held_.push_back(d);
}

bool diagnostic_report::counted_only(const report_order& at, finding kind) {
  // As add: past the limit only counted, and a limit only moves earlier,
  // so that a cut, which add makes before it asks, would change nothing.
  diagnostic d{};
  d.kind = kind;
  const bool admitted = admit(d, options_);
  if (admitted && !past_limit(at)) return false;
  if (severity_of(kind) == severity::error) ++own_errors_;
  last_dropped_ = true;
  if (!admitted) return true;
  if (d.level == severity::error) ++errors_;
  count_hidden(d.level);
  return true;
}

void diagnostic_report::note(const diagnostic& d) {
  if (drops_notes()) return;
  held_.push_back(d);
  ++groups_.back().count;
}

void diagnostic_report::absorb(diagnostic_report&& other, uint32_t lines_before) {
  errors_ += other.errors_;
  own_errors_ += other.own_errors_;
  hidden_errors_ += other.hidden_errors_;
  hidden_warnings_ += other.hidden_warnings_;
  // The other's files by name; its texts are copied with their records,
  // since a cut on the way compacts this report's.
  std::vector<uint32_t> files(other.held_.files_.size());
  for (size_t k = 0; k < files.size(); ++k) files[k] = held_.file_number(other.held_.files_[k]);
  for (group g : other.groups_) {
    if (options_.max_errors > 0 && groups_.size() >= next_cut_) cut();
    const auto& head = other.held_.records_[g.first];
    g.at.line += lines_before;
    last_dropped_ = past_limit(g.at);
    if (last_dropped_) {
      count_hidden(static_cast<severity>(head.level));
      continue;
    }
    groups_.push_back({g.at, static_cast<uint32_t>(held_.records_.size()), g.count});
    for (uint32_t k = g.first; k < g.first + g.count; ++k) {
      diagnostic_list::record r = other.held_.records_[k];
      if (r.maker != 0) {
        r.maker = held_.maker_number(other.held_.makers_[r.maker - 1]);
      } else {
        r.text = held_.text_place(static_cast<finding>(r.kind), other.held_.text_of(r));
      }
      if (r.file != diagnostic_list::No_file) {
        r.file = files[r.file];
        r.line += lines_before;
      }
      held_.records_.push_back(r);
    }
  }
  if (other.groups_.empty()) last_dropped_ = other.last_dropped_;
  other = diagnostic_report(options_);
}

void diagnostic_report::cut() {
  // By place, then by the order of their records: the order the groups
  // were added in, since a cut leaves the records in the order of their
  // groups and a group added since has its records after them. So an
  // unstable sort, which needs no room besides the groups, gives the order
  // of a stable one.
  const auto by_place = [](const group& a, const group& b) {
    if (before(a.at, b.at)) return true;
    if (before(b.at, a.at)) return false;
    return a.first < b.first;
  };
  const auto old_end = groups_.begin() + static_cast<std::ptrdiff_t>(sorted_);
  // Most groups come in order (a part's, as it reads its lines), and
  // std::sort takes long on a long run in order with a few after it: on 2
  // million second definitions of a name, the last 3 out of order, it fell
  // back to sorting a heap. The run in order is only merged.
  const auto in_order = std::is_sorted_until(old_end, groups_.end(), by_place);
  std::sort(in_order, groups_.end(), by_place);
  std::inplace_merge(old_end, in_order, groups_.end(), by_place);
  std::inplace_merge(groups_.begin(), old_end, groups_.end(), by_place);
  size_t keep = groups_.size();
  if (options_.max_errors > 0) {
    uint64_t errors = 0;
    for (size_t k = 0; k < groups_.size() && errors < options_.max_errors; ++k) {
      if (held_.records_[groups_[k].first].level == static_cast<uint8_t>(severity::error)) {
        if (++errors == options_.max_errors) {
          keep = k + 1;
          has_limit_ = true;
          limit_ = groups_[k].at;
        }
      }
    }
  }
  // The records put in the order of their groups, in place (without a
  // limit they are all of the run's diagnostics), those of the groups
  // dropped after the rest.
  std::vector<uint32_t> to(held_.records_.size());
  uint32_t next = 0, kept_records = 0;
  for (size_t k = 0; k < groups_.size(); ++k) {
    group& g = groups_[k];
    if (k >= keep) count_hidden(static_cast<severity>(held_.records_[g.first].level));
    for (uint32_t r = 0; r < g.count; ++r) to[g.first + r] = next + r;
    g.first = next;
    next += g.count;
    if (k + 1 == keep) kept_records = next;
  }
  for (uint32_t i = 0; i < to.size(); ++i) {
    while (to[i] != i) {
      const uint32_t j = to[i];
      std::swap(held_.records_[i], held_.records_[j]);
      std::swap(to[i], to[j]);
    }
  }
  groups_.resize(keep);
  held_.records_.resize(kept_records);
  sorted_ = groups_.size();
  next_cut_ = std::max(Cut_room + 4 * size_t{options_.max_errors}, 2 * groups_.size());
  if (options_.max_errors == 0) return;
  // The texts of the groups dropped go with them; a text shared with the
  // record before of its kind stays shared.
  std::string texts;
  std::vector<std::pair<uint32_t, uint32_t>> last(Finding_count, {diagnostic_list::No_text, 0});
  std::vector<uint32_t> moved_from(Finding_count, diagnostic_list::No_text);
  for (diagnostic_list::record& r : held_.records_) {
    if (r.maker != 0) continue;
    auto& l = last[r.kind];
    if (moved_from[r.kind] != r.text || l.second != r.text_size) {
      moved_from[r.kind] = r.text;
      l = {static_cast<uint32_t>(texts.size()), r.text_size};
      texts += held_.text_of(r);
    }
    r.text = l.first;
  }
  held_.texts_ = std::move(texts);
  held_.last_text_of_ = std::move(last);
}

diagnostic_list diagnostic_report::take() {
  cut();
  diagnostic_list out = std::move(held_);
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
  const uint64_t errors = errors_;
  *this = diagnostic_report(options_);
  errors_ = errors;
  return out;
}

}  // namespace hexlink
