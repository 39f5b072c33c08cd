// The form of the toolchain's diagnostics: the place, the source line and
// its caret (tabs, escapes, long lines), the warnings' options, the colours;
// and the report of a run: -Wno-NAME, -Werror, and the bound on errors that
// keeps its memory to the limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolchain/diagnostic_report.h"
#include "toolchain/diagnostics.h"

namespace hexlink::testing {
namespace {

diagnostic at(std::string_view source, uint32_t column, uint32_t width, finding kind,
              std::string text = "text") {
  diagnostic d{"f.hex", 7, kind, std::move(text)};
  d.column = column;
  d.width = width;
  d.source = source;
  return d;
}

TEST(Diagnostics, TheCaretStandsUnderTheWord) {
  struct shown_case {
    const char* what;
    std::string_view source;
    uint32_t column, width;
    std::string expected;  // the two lines under the first
  };
  const shown_case cases[] = {
      {"the first word", "e8 x/disp32", 1, 2, "    7 | e8 x/disp32\n      | ^~\n"},
      {"the last word", "e8 x/disp32", 4, 8, "    7 | e8 x/disp32\n      |    ^~~~~~~~\n"},
      {"after tabs, which stay tabs under the line", "\te8\t x/disp32", 6, 8,
       "    7 | \te8\t x/disp32\n      | \t  \t ^~~~~~~~\n"},
      {"past the line's end", "noaddr", 7, 0, "    7 | noaddr\n      |       ^\n"},
      {"after an escaped byte", "\x1b]0;t\x07 x", 8, 1,
       "    7 | \\x1b]0;t\\x07 x\n      |              ^\n"},
      {"a word of UTF-8 letters", "\xc3\xa9t\xc3\xa9: 90", 1, 6,
       "    7 | \xc3\xa9t\xc3\xa9: 90\n      | ^~~~\n"},
  };
  for (const shown_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out =
        format_diagnostics({at(c.source, c.column, c.width, finding::undefined_label)}, "p");
    EXPECT_EQ(out, "f.hex:7:" + std::to_string(c.column) + ": error: text\n" + c.expected);
  }
}

TEST(Diagnostics, NoControlByteReachesTheTerminal) {
  // A word that would set the terminal's title, then clear it, and bytes
  // that are not UTF-8 (a lone continuation, a C1 control, an overlong form).
  const std::string word = "\x1b]0;owned\x07\x1b[2J\x80\xc2\x9b\xc0\xaf";
  const std::string out =
      format_diagnostics({at(word, 1, static_cast<uint32_t>(word.size()), finding::undefined_label,
                             "'" + word + "' refers to nothing")},
                         "p");
  for (char c : out) {
    const auto b = static_cast<unsigned char>(c);
    EXPECT_TRUE(b == '\n' || (b >= 0x20 && b < 0x7f)) << "byte " << int{b};
  }
  EXPECT_NE(out.find("'\\x1b]0;owned\\x07\\x1b[2J\\x80\\xc2\\x9b\\xc0\\xaf' refers"),
            std::string::npos)
      << out;
}

TEST(Diagnostics, ALongLineIsShownAroundItsWord) {
  const std::string line = std::string(300, 'a') + " bad " + std::string(300, 'b');
  const std::string out = format_diagnostics({at(line, 302, 3, finding::undefined_label)}, "p");
  const std::string expected_source = "    7 | ..." + line.substr(201, 200) + "...\n";
  EXPECT_NE(out.find(expected_source), std::string::npos) << out;
  EXPECT_NE(out.find("      |    " + std::string(100, ' ') + "^~~\n"), std::string::npos) << out;
}

TEST(Diagnostics, WarningsNameTheirOptionAndColoursFollowGcc) {
  diagnostic w = at("a: 90", 4, 2, finding::dropped_words, "drops");
  EXPECT_EQ(format_diagnostics({w}, "p"),
            "f.hex:7:4: warning: drops [-Wdropped-words]\n    7 | a: 90\n      |    ^~\n");
  EXPECT_EQ(format_diagnostics({w}, "p", true),
            "\33[01m\33[Kf.hex:7:4:\33[m\33[K \33[01;35m\33[Kwarning:\33[m\33[K drops "
            "[\33[01;35m\33[K-Wdropped-words\33[m\33[K]\n    7 | a: 90\n      |    "
            "\33[01;32m\33[K^~\33[m\33[K\n");
  diagnostic_options werror;
  werror.warnings_are_errors = true;
  ASSERT_TRUE(admit(w, werror));
  EXPECT_EQ(format_diagnostics({w}, "p").substr(0, 47),
            "f.hex:7:4: error: drops [-Werror=dropped-words]");
}

TEST(Diagnostics, WarningOptionsAreTheFindingsOwn) {
  diagnostic_options o;
  EXPECT_TRUE(set_warning_option("dropped-words", false, o));
  EXPECT_FALSE(set_warning_option("no-such-warning", false, o));
  EXPECT_FALSE(set_warning_option("", false, o));  // errors have no option
  diagnostic w = at("a: 90", 4, 2, finding::dropped_words);
  diagnostic e = at("a: 90", 4, 2, finding::undefined_label);
  EXPECT_FALSE(admit(w, o));
  o.warnings_are_errors = true;
  EXPECT_TRUE(admit(e, o));  // errors are never silenced
  EXPECT_TRUE(set_warning_option("dropped-words", true, o));
  EXPECT_TRUE(admit(w, o));
  EXPECT_EQ(w.level, severity::error);
}

// -Werror=NAME makes one option's warnings errors, -Wno-error=NAME keeps
// them warnings under -Werror; the last given wins, and neither touches
// the other options' warnings.
TEST(Diagnostics, OneWarningOptionIsMadeAnErrorOrKeptAWarning) {
  diagnostic_options o;
  EXPECT_FALSE(set_warning_error("no-such-warning", true, o));
  ASSERT_TRUE(set_warning_error("dropped-words", true, o));
  diagnostic dropped = at("a: 90", 4, 2, finding::dropped_words);
  diagnostic truncated = at("b0 x/imm8", 4, 6, finding::truncation);
  ASSERT_TRUE(admit(dropped, o));
  ASSERT_TRUE(admit(truncated, o));
  EXPECT_EQ(dropped.level, severity::error);
  EXPECT_EQ(truncated.level, severity::warning);
  o.warnings_are_errors = true;
  ASSERT_TRUE(set_warning_error("dropped-words", false, o));
  ASSERT_TRUE(admit(dropped, o));
  ASSERT_TRUE(admit(truncated, o));
  EXPECT_EQ(dropped.level, severity::warning);
  EXPECT_EQ(truncated.level, severity::error);
  // Silenced is silenced, an error or not.
  ASSERT_TRUE(set_warning_error("dropped-words", true, o));
  set_warning_option("dropped-words", false, o);
  EXPECT_FALSE(admit(dropped, o));
}

// Errors in no order of place, as the checks find them: the report gives the
// first `limit` by place and counts the rest, whatever order they came in.
TEST(DiagnosticReport, KeepsTheFirstErrorsByPlaceAndCountsTheRest) {
  for (const bool descending : {false, true}) {
    diagnostic_options o;
    o.max_errors = 3;
    diagnostic_report r(o);
    const uint32_t n = 100000;  // past the room that makes it cut
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t line = descending ? n - k : k + 1;
      r.add({0, line, 0}, at("x", 1, 1, finding::undefined_label, std::to_string(line)));
      if (line % 2 == 0) r.note(at("x", 1, 1, finding::first_definition, "its note"));
      if (line % 1000 == 0) r.add({0, line, 1}, at("x", 1, 1, finding::dropped_words, "w"));
    }
    EXPECT_TRUE(r.failed());
    const diagnostic_list shown = r.take();
    std::vector<std::string> texts;
    for (const diagnostic& d : shown) texts.push_back(d.text);
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "1", "2", "its note", "3",
                         "99997 more errors and 100 warnings not shown, after the first 3 "
                         "errors; --max-errors=0 shows them all"}));
    EXPECT_EQ(shown[shown.size() - 1].kind, finding::not_shown);
    EXPECT_TRUE(shown[shown.size() - 1].file.empty());
  }
}

// Reports gathered apart and taken over, each cut at the limit on its own:
// the one report that would have gathered them all.
TEST(DiagnosticReport, TakesOverAnotherAsIfItsDiagnosticsWereAddedHere) {
  for (const uint32_t limit : {0u, 3u, 5000u}) {
    SCOPED_TRACE(limit);
    diagnostic_options o;
    o.max_errors = limit;
    diagnostic_report all(o);
    diagnostic_report whole(o);
    std::vector<diagnostic_report> parts(3, diagnostic_report(o));
    const uint32_t n = 30000;  // past the room that makes each cut
    whole.add({0, 1, 0}, at("x", 1, 1, finding::dropped_words, "before"));
    all.add({0, 1, 0}, at("x", 1, 1, finding::dropped_words, "before"));
    for (uint32_t line = 2; line <= n; ++line) {
      diagnostic_report& part = parts[line * 3 / (n + 1)];
      const finding kind = line % 7 == 0 ? finding::dropped_words : finding::undefined_label;
      for (diagnostic_report* r : {&whole, &part}) {
        r->add({1, line, 0}, at("y", line, 1, kind, std::to_string(line)));
        if (line % 5 == 0) r->note(at("y", line, 1, finding::first_definition, "its note"));
      }
    }
    for (diagnostic_report& part : parts) all.absorb(std::move(part));
    EXPECT_EQ(all.failed(), whole.failed());
    std::vector<std::string> got, expected;
    for (const diagnostic& d : all.take()) got.push_back(d.text);
    for (const diagnostic& d : whole.take()) expected.push_back(d.text);
    EXPECT_EQ(got, expected);
  }
}

TEST(DiagnosticReport, WithoutALimitEverythingIsShown) {
  diagnostic_options o;
  o.max_errors = 0;
  diagnostic_report r(o);
  for (uint32_t line = 9000; line > 0; --line)
    r.add({0, line, 0}, at("x", 1, 1, finding::undefined_label));
  EXPECT_EQ(r.take().size(), 9000u);
}

TEST(DiagnosticReport, ASilencedWarningTakesItsNotesAlong) {
  diagnostic_options o;
  set_warning_option("dropped-words", false, o);
  diagnostic_report r(o);
  r.add({0, 1, 0}, at("x", 1, 1, finding::dropped_words));
  r.note(at("x", 1, 1, finding::first_definition));
  EXPECT_FALSE(r.failed());
  EXPECT_TRUE(r.take().empty());
}

}  // namespace
}  // namespace hexlink::testing
