// hexlink-labels and hexlink-image on listings of many problems: the report
// takes time in step with its diagnostics, holds no more of them than the
// limit of errors lets through, and without a limit writes them all from
// compact records, never from one string of the whole report. Each is run
// under a resource limit that the report, grown with the square of its
// diagnostics or held whole as text, does not fit: minutes of processor
// time for 40,000 warnings, hundreds of MiB for a few million errors. The
// address-space cases are the release binaries' alone: the sanitized twins
// cannot run under one (their shadow memory reserves terabytes).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/child.h"

namespace hexlink::testing {
namespace {

#define SKIP_WHEN_SANITIZED()                                     \
  if (std::string_view(HEXLINK_LABELS_BINARY).ends_with("-asan")) \
  GTEST_SKIP() << "the sanitizers' shadow memory needs terabytes of address space"

struct program {
  const char* name;
  std::string binary;
  std::vector<std::string> args;  // before the report's options
};

std::vector<program> programs() {
  return {{"hexlink-labels", HEXLINK_LABELS_BINARY, {"-o", "labels"}},
          {"hexlink-image", HEXLINK_IMAGE_BINARY, {"-o", "boot.img"}}};
}

outcome run(const program& p, const std::string& listing, std::vector<std::string> options = {},
            std::optional<long> cpu = {}, std::optional<long> address_space = {}) {
  run_options o;
  o.binary = p.binary;
  o.args = p.args;
  o.args.insert(o.args.end(), options.begin(), options.end());
  o.stdin_bytes = listing;
  o.cpu_limit = cpu;
  o.address_space_limit = address_space;
  return run_hexlink(o);
}

size_t count_of(std::string_view text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Lines "lN: eb fe", N from 1: each definition's line drops its bytes, a
// -Wdropped-words warning, and the 32769th label is one more than hexlink's
// table holds, an error. Then `errors` references to names defined nowhere.
std::string many_warnings(uint32_t errors) {
  std::string listing;
  for (uint32_t n = 1; n <= 40000; ++n) (listing += 'l') += std::to_string(n) += ": eb fe\n";
  for (uint32_t n = 1; n <= errors; ++n) (listing += "zz") += std::to_string(n) += "/imm8\n";
  return listing;
}

// 40,000 warnings took 45 s, with 100 errors after them 39 s: the bounded
// report sorted all it held on every add. Its output is the report without
// a bound cut after its 50th error, then the note of what was not shown.
TEST(ReportBounds, ManyWarningsAreReportedInTimeWithTheUnboundedReportsText) {
  // Seconds of processor time: a hundred times what the sanitized twins take.
  constexpr long Cpu_seconds = 30;
  for (const program& p : programs()) {
    SCOPED_TRACE(p.name);
    {
      const std::string listing = many_warnings(0);
      const outcome all = run(p, listing, {"--max-errors=0"});
      const outcome bounded = run(p, listing, {}, Cpu_seconds);
      EXPECT_EQ(bounded, all);
      EXPECT_EQ(bounded.status, 1);
      EXPECT_EQ(count_of(bounded.err, ": warning: "), 40000u);
      EXPECT_EQ(count_of(bounded.err, ": error: "), 1u);
    }
    {
      const std::string listing = many_warnings(100);
      const outcome all = run(p, listing, {"--max-errors=0"});
      const outcome bounded = run(p, listing, {}, Cpu_seconds);
      const std::string note = std::string(p.name) +
                               ": note: 51 more errors not shown, after the first 50 errors; "
                               "--max-errors=0 shows them all\n";
      ASSERT_EQ(bounded.status, 1) << ::testing::PrintToString(bounded);
      ASSERT_TRUE(bounded.err.ends_with(note)) << ::testing::PrintToString(bounded);
      const std::string shown = bounded.err.substr(0, bounded.err.size() - note.size());
      EXPECT_EQ(all.err.substr(0, shown.size()), shown);
      EXPECT_TRUE(all.err.substr(shown.size())
                      .starts_with("<stdin>:40050:1: error: undefined label 'zz50'"));
      EXPECT_EQ(count_of(shown, ": warning: "), 40000u);
      EXPECT_EQ(count_of(shown, ": error: "), 50u);
    }
  }
}

// The report of a line ':' of a listing of such lines.
std::string empty_name(uint32_t line) {
  const std::string n = std::to_string(line);
  const std::string gutter(n.size() < 4 ? 4 - n.size() : 0, ' ');
  return "<stdin>:" + n +
         ":1: error: the definition ':' has an empty name; write the label's name before the "
         "':'\n " +
         gutter + n + " | :\n " + gutter + std::string(n.size(), ' ') + " | ^\n";
}

// A listing of nothing but ':' lines (an error each) took 311 MiB under the
// default limit of 50 errors, every empty definition held until the labels
// were defined; without a limit, 2 GiB for 6 MiB, its report held whole.
TEST(ReportBounds, ErrorsOnEveryLineFitTheMemoryTheirLimitLetsThrough) {
  SKIP_WHEN_SANITIZED();
  // Room for the malloc arenas of the threads that read the parts, 64 MiB
  // of address space each: under less, every allocation on those threads
  // tries an arena that cannot be mapped, and the run takes a minute.
  constexpr long Address_space = 192L << 20;
  for (const program& p : programs()) {
    SCOPED_TRACE(p.name);
    {
      const uint32_t lines = 0x5fffff / 2;  // as large as hexlink takes
      std::string listing;
      for (uint32_t n = 0; n < lines; ++n) listing += ":\n";
      std::string err;
      for (uint32_t n = 1; n <= 50; ++n) err += empty_name(n);
      err += std::string(p.name) + ": note: " + std::to_string(lines - 50) +
             " more errors not shown, after the first 50 errors; --max-errors=0 shows them all\n";
      EXPECT_EQ(run(p, listing, {}, {}, Address_space), (outcome{"", err, 1}));
    }
    {
      const uint32_t lines = 1 << 19;  // 1 MiB of listing, 66 MiB of report
      std::string listing, err;
      for (uint32_t n = 1; n <= lines; ++n) {
        listing += ":\n";
        err += empty_name(n);
      }
      EXPECT_EQ(run(p, listing, {"--max-errors=0"}, {}, Address_space), (outcome{"", err, 1}));
    }
  }
}

// A source line as the report shows it, with the caret under its word.
std::string shown_line(uint32_t line, std::string_view text, std::string_view caret) {
  const std::string n = std::to_string(line);
  const std::string gutter(n.size() < 4 ? 4 - n.size() : 0, ' ');
  return " " + gutter + n + " | " + std::string(text) + "\n " + gutter +
         std::string(n.size(), ' ') + " | " + std::string(caret) + "\n";
}

// A listing that defines 'a' on every line took 124,672 KiB under the
// default limit of 50 errors, each definition held until the labels were
// defined, though every one after the first is an error and all but 50 of
// those are only counted. Each note points at the first definition of all:
// the listing's first line, or a labels file's, read before any part of the
// listing (the listing is read in four parts, and the note of a definition
// found again in its part is first made on the part's own first).
TEST(ReportBounds, DefinitionsOfOneNameFitTheMemoryTheirLimitLetsThrough) {
  SKIP_WHEN_SANITIZED();
  constexpr long Address_space = 192L << 20;  // as for the ':' lines
  const uint32_t lines = 0x5fffff / 3;        // as large as hexlink takes
  std::string listing;
  for (uint32_t n = 0; n < lines; ++n) listing += "a:\n";
  const std::string twice =
      ": error: label 'a' is defined twice; rename or remove one of the two definitions\n";
  const std::string first = ": note: 'a' is first defined here\n";
  for (const program& p : programs()) {
    for (const bool from_labels_file : {false, true}) {
      SCOPED_TRACE(std::string(p.name) + (from_labels_file ? ", after a labels file" : ""));
      run_options o;
      o.binary = p.binary;
      o.args = p.args;
      if (from_labels_file) {
        if (p.name == std::string_view("hexlink-image")) o.args.push_back("-L");
        o.args.push_back("a.labels");
        o.prepare = [](const std::string& dir) { write_file(dir + "/a.labels", "a 7c00\n"); };
      }
      o.stdin_bytes = listing;
      o.address_space_limit = Address_space;
      const std::string note = from_labels_file
                                   ? "a.labels:1:1" + first + shown_line(1, "a 7c00", "^")
                                   : "<stdin>:1:1" + first + shown_line(1, "a:", "^~");
      std::string err;
      const uint32_t from = from_labels_file ? 1 : 2;
      for (uint32_t n = from; n < from + 50; ++n)
        err += "<stdin>:" + std::to_string(n) + ":1" + twice + shown_line(n, "a:", "^~") + note;
      err += std::string(p.name) + ": note: " + std::to_string(lines - 50 - (from - 1)) +
             " more errors not shown, after the first 50 errors; --max-errors=0 shows them all\n";
      EXPECT_EQ(run_hexlink(o), (outcome{"", err, 1}));
    }
  }
}

}  // namespace
}  // namespace hexlink::testing
