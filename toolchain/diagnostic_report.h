// The diagnostics of a run, gathered as the checks find them and given back
// in the order of their places, as the options shape them: warnings
// silenced or made errors, and past the limit of errors only counted.
//
// The checks find problems in more than one order (lines as they are read,
// then the definitions, then the references), so the report is sorted at the
// end: by place, and in the order they were added where places are equal.
// Its memory follows the limit, not the count of problems, and its time the
// count: whenever the groups held have doubled since the last cut (and pass
// a floor of room), the new ones are sorted and merged into the old, and
// those placed after the limit's last error are dropped and counted, since
// no later problem can bring them back in front of it. From then on, a
// group placed at or after that error is counted as it comes, unheld.
//
// A diagnostic is held as a compact record: its input as a number, its
// source line as a view of the input, its text in one block of the report's
// texts (a text the same as the last of its kind shares it), or no text at
// all when it is made from its word as it is shown. Without a limit, so is
// every diagnostic of the run, and the report's formatted text is written
// in blocks as it is made, never held whole.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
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

// Diagnostics in the order they are to be shown, held compactly: each is
// made again as a `diagnostic` when it is asked for.
class diagnostic_list {
 public:
  size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  diagnostic operator[](size_t i) const;
  finding kind(size_t i) const { return static_cast<finding>(records_[i].kind); }
  // The word diagnostic i is about, a view of its source line: its `width`
  // bytes from its column. Made without the rest of the diagnostic.
  std::string_view word(size_t i) const;
  // Replaces the text of diagnostic i.
  void set_text(size_t i, std::string_view text);
  // Replaces diagnostic i whole: a note whose place is known only once the
  // report is made.
  void replace(size_t i, const diagnostic& d);
  // Adds a diagnostic after the others.
  void push_back(const diagnostic& d);
  // Adds each diagnostic after the one its number names (in the list as it
  // was), those after one number in their order; the numbers ascending.
  void insert(const std::vector<std::pair<size_t, diagnostic>>& after);

  // format_diagnostics' text of the list, passed to `write` in blocks of
  // about Block bytes; the first write that fails (returns less than 0)
  // ends it, and its result is returned. 0 when every block was written.
  static constexpr size_t Block = size_t{1} << 16;
  int32_t write(std::string_view program, bool color,
                const std::function<int32_t(std::string_view)>& write) const;

  class iterator {
   public:
    using value_type = diagnostic;
    using difference_type = std::ptrdiff_t;
    iterator(const diagnostic_list* list, size_t i) : list_(list), i_(i) {}
    diagnostic operator*() const { return (*list_)[i_]; }
    iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator==(const iterator& o) const { return i_ == o.i_; }

   private:
    const diagnostic_list* list_;
    size_t i_;
  };
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, size()}; }

 private:
  friend class diagnostic_report;
  static constexpr uint32_t No_file = UINT32_MAX;  // a diagnostic about the run
  // 40 bytes: a report without a limit holds one for every diagnostic.
  struct record {
    const char* source;  // its source line, a view of the input
    uint32_t source_size;
    uint32_t file;  // in files_, or No_file
    uint32_t line;
    uint32_t column;
    uint32_t width;
    uint32_t text;  // its first byte in texts_
    uint32_t text_size;
    uint8_t kind;   // a finding
    uint8_t level;  // a severity
    uint8_t maker;  // 0, or its text's maker, in makers_ from 1 (and no text)
  };
  static_assert(sizeof(record) == 40);

  record record_of(const diagnostic& d);
  uint32_t file_number(const std::string& name);
  uint8_t maker_number(text_maker make);
  // The text's place in texts_: that of the last text of its kind when they
  // are the same, a new one's otherwise.
  uint32_t text_place(finding kind, std::string_view text);
  std::string_view text_of(const record& r) const { return {texts_.data() + r.text, r.text_size}; }

  // In blocks, not one array: a report of millions grows without copying
  // them all, and without holding the old copy beside the new.
  std::deque<record> records_;
  std::vector<std::string> files_;
  std::vector<text_maker> makers_;  // the few there are
  uint32_t last_file_ = No_file;    // the file of the last diagnostic added
  std::string texts_;               // every record's text, one after another
  // By kind, the place in texts_ of its last text; Finding_count entries
  // once a text is placed, No_text where there is none yet.
  static constexpr uint32_t No_text = UINT32_MAX;
  std::vector<std::pair<uint32_t, uint32_t>> last_text_of_;  // its place and size
};

// format_diagnostics, for a list.
std::string format_diagnostics(const diagnostic_list& diagnostics, std::string_view program,
                               bool color = false);

class diagnostic_report {
 public:
  explicit diagnostic_report(const diagnostic_options& options);

  // A diagnostic and the notes that follow it, until the next add. A
  // warning that the options silence is dropped, its notes with it, and so
  // is one that lies past the limit (only counted).
  void add(const report_order& at, diagnostic d);
  void note(const diagnostic& d);
  // What add would do with a diagnostic of `kind` at `at`, done, when that
  // is only to count it or to drop it: true then, and the diagnostic need
  // not be made (on a failing path there may be hundreds of thousands past
  // the limit); false when add must have it. Whether the notes that follow
  // are dropped, as note drops them.
  bool counted_only(const report_order& at, finding kind);
  bool drops_notes() const { return last_dropped_ || groups_.empty(); }
  // The diagnostics of another report, gathered apart (a part of an input
  // read on a thread of its own, with the same options), taken over with its
  // counts as if each had been added here. What the other dropped past its
  // limit lies past this report's limit too, since this one holds at least
  // the other's errors before it. The other's may number their lines from
  // a text that begins after `lines_before` lines of their input (a part of
  // a listing): they are moved down to the input's lines.
  void absorb(diagnostic_report&& other, uint32_t lines_before = 0);

  // Whether any error was reported, counted or not.
  bool failed() const { return errors_ > 0; }
  // Whether any error was found that is one of its own, not a warning that
  // -Werror makes one: the phases that need a listing without errors ask.
  bool has_own_errors() const { return own_errors_ > 0; }
  // The report, in order: at most the limit of errors, then a note of how
  // many more were found. The report is empty after it.
  diagnostic_list take();

  // The groups held now, for a test of how the report bounds them.
  size_t held() const { return groups_.size(); }

 private:
  struct group {
    report_order at;
    uint32_t first;  // its diagnostic, then its notes, in held_'s records
    uint32_t count;
  };
  // Whether a group placed at `at`, added now, lies past the limit.
  bool past_limit(const report_order& at) const;
  void count_hidden(severity level);
  // Sorts the groups added since the last cut and merges them into the
  // rest; with a limit, drops those after its last error, counting them.
  void cut();

  diagnostic_options options_;
  diagnostic_list held_;
  std::deque<group> groups_;  // in blocks, as the records
  size_t sorted_ = 0;         // the groups in order at the front, since the last cut
  size_t next_cut_;           // the count of groups that makes the next add cut
  bool has_limit_ = false;
  report_order limit_{};  // the place of the limit's last error, once found
  bool last_dropped_ = false;
  uint64_t errors_ = 0;
  uint64_t own_errors_ = 0;
  uint64_t hidden_errors_ = 0;
  uint64_t hidden_warnings_ = 0;
};

}  // namespace hexlink
