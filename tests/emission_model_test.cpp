// Emission against the independent model of a normal run (tests/fuzz/model):
// generated listings whose lines take every path that emission writes a line
// by, and every way it hands a line to the word-by-word writer: byte words,
// references of every metadata, relative and absolute disp32 (the first word
// a reference, a label named 0f), disp8 at the edges of its range, comments
// and definitions in odd places, a '/' outside references, control bytes,
// tabs and carriage returns, long names and words, segment headers, unknown
// labels and missing metadata, the last line with and without its newline,
// and every line both near the end of the listing and far from it. The real
// binary must agree with the model on standard output (partial output
// included), standard error and the status.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/fuzz/model.h"
#include "tests/support/child.h"

namespace hexlink::testing {
namespace {

struct generated {
  std::string labels;
  std::string listing;
};

// The labels: short and long names, names that are prefixes of others, one
// named 0f and one e8, at addresses near the image's start (so that many
// disp8 are in range and some just out of it).
const std::vector<std::string>& names() {
  static const std::vector<std::string> v{
      "a",
      "ab",
      "loop",
      "loop2",
      "0f",
      "e8",
      "x/y",
      "start",
      "a_name_of_exactly_27_bytes_",
      "a_name_of_exactly_28_bytes__",
      "a_rather_long_name_that_no_entry_holds_whole_and_past_sixty_four_bytes_too",
      "$sym:local-9x",
      "cursor-z4"};
  return v;
}

class listing_maker {
 public:
  explicit listing_maker(uint32_t seed) : rng_(seed) {}

  generated make() {
    generated g;
    for (size_t i = 0; i < names().size(); ++i) {
      // Some labels stay undefined: references to them are unknown names.
      if (pick(40) == 0) continue;
      g.labels += names()[i] + " " + hex(0x7c00 + pick(0x100)) + "\n";
    }
    if (pick(4) == 0) g.labels += "# a comment line\n\n";
    const int lines = 1 + pick(24);
    for (int i = 0; i < lines; ++i) g.listing += line();
    // Padding after the lines moves them away from the listing's end.
    const int padding = pick(3) == 0 ? 0 : pick(700);
    for (int n = 0; n < padding;) {
      const std::string l = pick(2) ? "# padding\n" : "90 90 90\n";
      g.listing += l;
      n += static_cast<int>(l.size());
    }
    if (pick(3) == 0 && !g.listing.empty() && g.listing.back() == '\n') g.listing.pop_back();
    return g;
  }

 private:
  int pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }

  static std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%x", v);
    return b;
  }

  std::string blank() {
    static const char* const kinds[] = {" ", " ", " ", "  ", "\t", " \r", "\r "};
    return kinds[pick(7)];
  }

  std::string name() {
    if (pick(80) == 0) return "nowhere";  // an unknown label
    return names()[static_cast<size_t>(pick(static_cast<int>(names().size())))];
  }

  std::string reference() {
    static const char* const metadata[] = {"imm8",   "imm16",  "imm32",  "disp8", "disp16",
                                           "disp32", "disp32", "disp32", "disp8", "imm32"};
    std::string w;
    if (pick(12) == 0) w += '/';
    w += name();
    w += '/';
    w += metadata[pick(10)];
    switch (pick(60)) {
      case 0:
      case 1:
      case 2:
        w += "/imm32";
        break;  // counted wider than it is written
      case 3:
      case 4:
        w += "/other";
        break;  // a metadata that is no field
      case 5:
      case 6:
        w += '/';
        break;
      case 7:
        w.resize(w.find('/', 1));
        w += "/nothing";
        break;  // no field metadata at all
      case 8:
        w.resize(w.find('/', 1));
        break;  // none either
      default:
        break;
    }
    return w;
  }

  std::string word() {
    static const char* const bytes[] = {"e8", "e9", "0f", "85", "8f", "ea", "eb",
                                        "7f", "c7", "05", "b8", "00", "ff", "90"};
    switch (pick(24)) {
      case 0:
        return "#c/omment";  // a comment with a '/' in it
      case 1:
        return "lbl:";  // a definition: the rest is dropped
      case 2:
        return "x:";
      case 3:
        return "a\x01";  // a control byte in a byte word
      case 4:
        return "w\x01rd/imm8";  // and in a reference
      case 5:
        return "==";  // a segment header (a name follows)
      case 6:
        return "a:b";  // a reference, as it does not end in ':'
      case 7:
      case 8:
      case 9:
      case 10:
      case 11:
      case 12:
        return reference();
      default:
        return bytes[pick(14)];
    }
  }

  std::string line() {
    std::string l;
    switch (pick(12)) {
      case 0:
        return "\n";
      case 1:
        return "# a comment line / with slashes\n";
      case 2:
        return "== code " + hex(0x7c00 + pick(0x100)) + "\n";
      case 3:
        return name() + ":\n";
      case 4: {  // as long as a line may be: 511 bytes and the newline
        std::string w = "e8 " + name() + "/disp32";
        while (w.size() + 3 <= 511) w += " 90";
        w.resize(511, ' ');
        return w + "\n";
      }
      default:
        break;
    }
    const int words = 1 + pick(9);
    if (pick(3) == 0) l += blank();
    for (int i = 0; i < words; ++i) {
      if (i > 0) l += blank();
      l += word();
    }
    if (pick(5) == 0) l += blank();
    if (pick(6) == 0) l += " # trailing comment /x";
    return l + "\n";
  }

  std::mt19937 rng_;
};

TEST(EmissionModel, GeneratedListingsAgreeWithTheModel) {
  int failures = 0;
  int runs_failing = 0;
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    const generated g = listing_maker(seed).make();
    const fuzz::verdict expected = fuzz::expected_run(g.labels, g.listing, uint64_t{1} << 32);
    const outcome o = run_hexlink({.labels = g.labels, .stdin_bytes = g.listing});
    if (expected.status != 0) ++runs_failing;
    EXPECT_EQ(o, (outcome{expected.out, expected.err, expected.status}))
        << "seed " << seed << "\nlabels:\n"
        << escaped(g.labels) << "\nlisting:\n"
        << escaped(g.listing);
    if (o != outcome{expected.out, expected.err, expected.status} && ++failures == 5) break;
  }
  // Both kinds of run are among them, in good number.
  EXPECT_GT(runs_failing, 40);
  EXPECT_LT(runs_failing, 360);
}

// One line with references of each kind, placed at every distance from the
// listing's end around the point where lines stop being scanned without
// bounds checks, with and without its newline.
TEST(EmissionModel, EveryDistanceFromTheEnd) {
  const std::string labels = "here 7c10\nfar 9000\n0f 7c08\n";
  const std::string lines =
      "0f 85 here/disp32 b8 far/imm32 eb here/disp8 far/disp16 # end/x\n"
      "0f/disp32 85 e8 0f/disp32\n";
  for (size_t size = 470; size <= 570; ++size) {
    std::string listing = lines;
    while (listing.size() < size) listing += "# pad x/y\n";
    listing.resize(size);
    const fuzz::verdict expected = fuzz::expected_run(labels, listing, uint64_t{1} << 32);
    ASSERT_EQ(expected.status, 0);
    const outcome o = run_hexlink({.labels = labels, .stdin_bytes = listing});
    ASSERT_EQ(o, (outcome{expected.out, expected.err, 0})) << "size " << size;
  }
}

}  // namespace
}  // namespace hexlink::testing
