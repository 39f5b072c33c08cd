// The report of a run against the plainest statement of what it must give:
// every group (a diagnostic and its notes) sorted by place, stably, then
// the groups up to the limit's last error shown and the rest counted. The
// report gets there another way (sorting only what is new, cutting as it
// goes, counting a group past the limit as it comes, taking over parts read
// apart), so each case adds enough to make it cut many times, in orders the
// checks of a listing make.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "toolchain/diagnostic_report.h"
#include "toolchain/diagnostics.h"

namespace hexlink::testing {
namespace {

struct event {
  report_order at;
  finding kind;
  std::string text;
  uint32_t notes = 0;
  bool after_parts = false;  // added once the parts are taken over
};

diagnostic made(const event& e, uint32_t note = 0) {
  diagnostic d{"f.hex", e.at.line, note == 0 ? e.kind : finding::first_definition,
               note == 0 ? e.text : e.text + " note " + std::to_string(note)};
  d.column = e.at.column + 1;
  d.width = 1;
  return d;
}

// What the report must give, and whether any error was found.
std::vector<std::string> expected(const std::vector<event>& events, uint32_t limit, bool& failed) {
  std::vector<const event*> order;
  for (const event& e : events)
    if (!e.after_parts) order.push_back(&e);
  for (const event& e : events)
    if (e.after_parts) order.push_back(&e);
  std::stable_sort(order.begin(), order.end(), [](const event* a, const event* b) {
    return std::tie(a->at.file, a->at.line, a->at.column) <
           std::tie(b->at.file, b->at.line, b->at.column);
  });
  std::vector<std::string> shown;
  uint64_t errors = 0, hidden_errors = 0, hidden_warnings = 0;
  for (const event* e : order) {
    const bool error = severity_of(e->kind) == severity::error;
    if (limit > 0 && errors == limit) {
      (error ? hidden_errors : hidden_warnings) += 1;
      continue;
    }
    errors += error;
    shown.push_back(e->text);
    for (uint32_t n = 1; n <= e->notes; ++n)
      shown.push_back(e->text + " note " + std::to_string(n));
  }
  failed = errors + hidden_errors > 0;
  if (hidden_errors > 0) {
    std::string note =
        std::to_string(hidden_errors) + " more error" + (hidden_errors > 1 ? "s" : "");
    if (hidden_warnings > 0)
      note +=
          " and " + std::to_string(hidden_warnings) + " warning" + (hidden_warnings > 1 ? "s" : "");
    shown.push_back(note + " not shown, after the first " + std::to_string(limit) +
                    " errors; --max-errors=0 shows them all");
  }
  return shown;
}

enum class arrival { ascending, descending, shuffled };

// `n` groups on lines 1 to n (a few on the same line and column), each an
// error when `error(i)` says so; every third shares its text with the
// last of its kind.
std::vector<event> groups(uint32_t n, arrival how, bool (*error)(uint32_t), uint32_t notes = 0) {
  std::vector<event> events;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t line = 1 + i - i % 3 * (i % 5 == 0);  // some places met twice
    const finding kind = error(i) ? finding::undefined_label : finding::dropped_words;
    events.push_back(
        {{1, line, i % 2}, kind, i % 3 == 0 ? "same" : std::to_string(i), notes * (i % 3)});
  }
  if (how == arrival::descending) std::reverse(events.begin(), events.end());
  if (how == arrival::shuffled) std::shuffle(events.begin(), events.end(), std::mt19937(7));
  return events;
}

bool never(uint32_t) {
  return false;
}
bool always(uint32_t) {
  return true;
}
bool every_seventh(uint32_t i) {
  return i % 7 == 0;
}
bool first_tenth(uint32_t i) {
  return i < 2000;
}
bool middle_tenth(uint32_t i) {
  return i >= 9000 && i < 11000;
}

struct report_case {
  const char* what;
  uint32_t limit;
  std::vector<event> events;
  // 0: every group added straight; otherwise the groups not marked
  // after_parts dealt, in their order, to this many parts by line, which
  // are taken over in order.
  uint32_t parts = 0;
};

std::vector<report_case> cases() {
  std::vector<report_case> c;
  c.push_back({"warnings only, more than the room", 50, groups(20000, arrival::ascending, never)});
  c.push_back({"warnings only, shuffled", 50, groups(20000, arrival::shuffled, never)});
  c.push_back(
      {"errors beyond the bound, descending", 50, groups(20000, arrival::descending, always)});
  c.push_back({"errors beyond the bound, shuffled", 3, groups(20000, arrival::shuffled, always)});
  c.push_back({"a tenth errors, first by place, shuffled", 50,
               groups(20000, arrival::shuffled, first_tenth)});
  c.push_back({"errors, then warnings before and after them", 50, [] {
                 std::vector<event> e = groups(20000, arrival::ascending, middle_tenth);
                 std::stable_partition(e.begin(), e.end(), [](const event& x) {
                   return severity_of(x.kind) == severity::error;
                 });
                 return e;
               }()});
  c.push_back({"places met again once the limit is found", 50, [] {
                 std::vector<event> e = groups(20000, arrival::ascending, always);
                 for (uint32_t i = 0; i < 200; ++i)
                   e.push_back({e[i].at, finding::dropped_words, "again " + std::to_string(i), 1});
                 return e;
               }()});
  c.push_back(
      {"notes follow their groups", 50, groups(20000, arrival::shuffled, every_seventh, 2)});
  c.push_back({"no limit", 0, groups(20000, arrival::shuffled, every_seventh, 1)});
  for (const uint32_t limit : {0u, 3u, 50u, 5000u}) {
    // As a listing's: its parts' groups by line, then the definitions' and
    // references' in no order of place.
    std::vector<event> e = groups(24000, arrival::ascending, every_seventh, 1);
    std::vector<event> later = groups(6000, arrival::shuffled, every_seventh);
    for (event& x : later) x.after_parts = true;
    e.insert(e.end(), later.begin(), later.end());
    c.push_back({"parts taken over", limit, e, 4});
  }
  c.push_back({"parts of warnings only, each past the room", 50,
               groups(40000, arrival::ascending, never), 4});
  return c;
}

// Each case is added twice: by add alone, and as the findings' sink adds,
// asking counted_only first and making the diagnostic (and its notes) only
// where the report keeps it.
TEST(DiagnosticReport, GivesTheFirstGroupsByPlaceWhateverTheOrderOfTheAdds) {
  for (const report_case& c : cases()) {
    for (const bool asked_first : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + ", limit " + std::to_string(c.limit) +
                   (asked_first ? ", counted_only asked first" : ""));
      diagnostic_options o;
      o.max_errors = c.limit;
      diagnostic_report report(o);
      auto add = [asked_first](diagnostic_report& r, const event& e) {
        if (!asked_first || !r.counted_only(e.at, e.kind)) r.add(e.at, made(e));
        for (uint32_t n = 1; n <= e.notes; ++n)
          if (!asked_first || !r.drops_notes()) r.note(made(e, n));
      };
      if (c.parts == 0) {
        for (const event& e : c.events) add(report, e);
      } else {
        uint32_t last_line = 1;
        for (const event& e : c.events)
          if (!e.after_parts) last_line = std::max(last_line, e.at.line);
        std::vector<diagnostic_report> parts(c.parts, diagnostic_report(o));
        for (const event& e : c.events)
          if (!e.after_parts) add(parts[(e.at.line - 1) * c.parts / last_line], e);
        for (diagnostic_report& part : parts) report.absorb(std::move(part));
        for (const event& e : c.events)
          if (e.after_parts) add(report, e);
      }
      bool failed = false;
      const std::vector<std::string> want = expected(c.events, c.limit, failed);
      EXPECT_EQ(report.failed(), failed);
      const diagnostic_list shown = report.take();
      std::vector<std::string> got;
      for (const diagnostic& d : shown) got.push_back(d.text);
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "at " << i;
    }
  }
}

// A warning the options silence is dropped by counted_only as by add, its
// notes with it, and leaves nothing to count.
TEST(DiagnosticReport, CountedOnlyDropsASilencedWarningAsAddDoes) {
  diagnostic_options o;
  o.max_errors = 1;
  ASSERT_TRUE(set_warning_option("dropped-words", false, o));
  diagnostic_report report(o);
  const event warning{{1, 1, 0}, finding::dropped_words, "quiet"};
  EXPECT_TRUE(report.counted_only(warning.at, warning.kind));
  EXPECT_TRUE(report.drops_notes());
  const event error{{1, 2, 0}, finding::undefined_label, "kept"};
  EXPECT_FALSE(report.counted_only(error.at, error.kind));
  report.add(error.at, made(error));
  EXPECT_FALSE(report.drops_notes());
  // Past the limit of one error: counted, once the report knows its limit
  // (add tells it), and the run still failed.
  const event later{{1, 3, 0}, finding::undefined_label, "counted"};
  if (!report.counted_only(later.at, later.kind)) report.add(later.at, made(later));
  EXPECT_TRUE(report.failed());
  EXPECT_TRUE(report.has_own_errors());
  std::vector<std::string> got;
  for (const diagnostic& d : report.take()) got.push_back(d.text);
  EXPECT_EQ(got, (std::vector<std::string>{
                     "kept",
                     "1 more error not shown, after the first 1 errors; --max-errors=0 "
                     "shows them all"}));
}

// Errors that keep coming before the last one kept (descending) are held
// only until the next cut, and those after it are never held: the groups
// held stay within twice the room, however many are added.
TEST(DiagnosticReport, HoldsNoMoreThanTwiceItsRoomUnderALimit) {
  for (const arrival how : {arrival::ascending, arrival::descending, arrival::shuffled}) {
    diagnostic_options o;
    o.max_errors = 50;
    diagnostic_report report(o);
    size_t most = 0;
    for (const event& e : groups(200000, how, every_seventh)) {
      report.add(e.at, made(e));
      most = std::max(most, report.held());
    }
    EXPECT_LE(most, 2 * (4096 + 4 * 50));
  }
}

// The report written in blocks is format_diagnostics' text of it, and a
// block that cannot be written ends the writing with its result.
TEST(DiagnosticList, WritesTheFormattedReportInBlocks) {
  diagnostic_options o;
  o.max_errors = 0;
  diagnostic_report report(o);
  for (const event& e : groups(5000, arrival::shuffled, every_seventh, 1)) {
    report.add(e.at, made(e));
    for (uint32_t n = 1; n <= e.notes; ++n) report.note(made(e, n));
  }
  diagnostic_list list = report.take();
  list.push_back({"", 0, finding::no_boot_signature, "about the run"});
  std::string whole;
  size_t blocks = 0;
  EXPECT_EQ(list.write("p", false,
                       [&](std::string_view b) {
                         EXPECT_LT(b.size(), diagnostic_list::Block + 4096);
                         whole += b;
                         ++blocks;
                         return 0;
                       }),
            0);
  EXPECT_EQ(whole, format_diagnostics(list, "p"));
  EXPECT_GT(blocks, 2u);
  EXPECT_TRUE(whole.ends_with("p: warning: about the run [-Wboot-signature]\n"));
  size_t tries = 0;
  EXPECT_EQ(list.write("p", false,
                       [&](std::string_view) {
                         ++tries;
                         return -5;
                       }),
            -5);
  EXPECT_EQ(tries, 1u);
}

std::string made_from(std::string_view word) {
  return "made from " + std::string(word);
}

// A text made from its word when it is shown, through parts taken over and
// cuts, under a limit and without: every other diagnostic's, its word on a
// line of its own.
TEST(DiagnosticReport, TextsMadeFromTheirWordsComeOutWithTheirDiagnostics) {
  std::vector<std::string> lines;
  for (uint32_t i = 0; i < 20000; ++i) lines.emplace_back(1, 'w') += std::to_string(i);
  for (const uint32_t limit : {0u, 50u}) {
    SCOPED_TRACE(limit);
    diagnostic_options o;
    o.max_errors = limit;
    diagnostic_report report(o);
    std::vector<diagnostic_report> parts(4, diagnostic_report(o));
    for (uint32_t i = 0; i < lines.size(); ++i) {
      diagnostic d{"f.hex", i + 1, finding::undefined_label, i % 2 == 0 ? "" : "kept text"};
      d.column = 1;
      d.width = static_cast<uint32_t>(lines[i].size());
      d.source = lines[i];
      if (i % 2 == 0) d.text_of_word = &made_from;
      parts[i * 4 / lines.size()].add({0, i + 1, 0}, d);
    }
    for (diagnostic_report& part : parts) report.absorb(std::move(part));
    const diagnostic_list shown = report.take();
    ASSERT_EQ(shown.size(), limit == 0 ? lines.size() : limit + 1);
    for (size_t i = 0; i + (limit == 0 ? 0 : 1) < shown.size(); ++i)
      ASSERT_EQ(shown[i].text, i % 2 == 0 ? "made from " + lines[i] : "kept text") << i;
  }
}

}  // namespace
}  // namespace hexlink::testing
