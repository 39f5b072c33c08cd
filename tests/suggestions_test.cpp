// The labels suggested for a name defined nowhere: the banded edit distance
// is the plain one up to its limit, whatever the rows held before; the
// bound from the letters alone is never above the distance, and the labels
// it spares comparing are never those the full comparison finds; searches
// made at once, then taken in order, suggest what searches made one after
// the other do, past the bound of their work too.
#include "toolchain/suggestions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "toolchain/byte_words.h"
#include "toolchain/parallel.h"

namespace hexlink::testing {
namespace {

// The optimal string alignment distance, ASCII case ignored, by the whole
// table.
uint32_t plain_distance(const std::string& a, const std::string& b) {
  const size_t n = a.size(), m = b.size();
  std::vector<std::vector<uint32_t>> d(n + 1, std::vector<uint32_t>(m + 1));
  for (size_t i = 0; i <= n; ++i) d[i][0] = static_cast<uint32_t>(i);
  for (size_t j = 0; j <= m; ++j) d[0][j] = static_cast<uint32_t>(j);
  for (size_t i = 1; i <= n; ++i) {
    for (size_t j = 1; j <= m; ++j) {
      const char x = lower(a[i - 1]), y = lower(b[j - 1]);
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (x == y ? 0u : 1u)});
      if (i > 1 && j > 1 && x == lower(b[j - 2]) && lower(a[i - 2]) == y)
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[n][m];
}

std::string random_word(std::mt19937& rng, size_t shortest, size_t longest,
                        std::string_view letters = "abcABC_de") {
  std::string w(std::uniform_int_distribution<size_t>(shortest, longest)(rng), 'a');
  for (char& c : w) c = letters[std::uniform_int_distribution<size_t>(0, letters.size() - 1)(rng)];
  return w;
}

// The word with `edits` random edits of every kind: a letter added,
// removed, put for another, two neighbours swapped.
std::string edited(std::mt19937& rng, std::string w, int edits, std::string_view letters) {
  auto any = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  for (; edits > 0; --edits) {
    const size_t kind = any(4);
    const char letter = letters[any(letters.size())];
    if (kind == 0 || w.size() < 2) {
      w.insert(w.begin() + static_cast<std::ptrdiff_t>(any(w.size() + 1)), letter);
    } else if (kind == 1) {
      w.erase(any(w.size()), 1);
    } else if (kind == 2) {
      w[any(w.size())] = letter;
    } else {
      const size_t at = any(w.size() - 1);
      std::swap(w[at], w[at + 1]);
    }
  }
  return w;
}

// Pairs of every length, near and far, through the same rows one after the
// other, so that a longer word follows a shorter one and the reverse.
TEST(Suggestions, TheBandedDistanceIsThePlainOneUpToItsLimit) {
  std::mt19937 rng(29);
  std::array<std::vector<uint32_t>, 3> rows;
  uint64_t work = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::string a = random_word(rng, 0, 14);
    std::string b = round % 2 ? random_word(rng, 0, 14) : a;
    for (int edits = round % 5; edits > 0 && !b.empty(); --edits)
      b[std::uniform_int_distribution<size_t>(0, b.size() - 1)(rng)] = 'Z';
    const auto limit = static_cast<uint32_t>(round % 6);
    const uint32_t expected = std::min(plain_distance(a, b), limit + 1);
    ASSERT_EQ(edit_distance(a, b, limit, rows, work), expected) << a << " " << b << " " << limit;
  }
}

// The letters alone never judge two words further apart than they are:
// for words near and far, of letters and digits, in any case and with bytes
// past ASCII, and for words of more than 255 of one letter, whose counts
// stop at 255.
TEST(Suggestions, TheLettersNeverJudgeWordsFurtherApartThanTheyAre) {
  std::mt19937 rng(31);
  static constexpr std::string_view Letters = "abzAZ09_-:$.\xe9\x80";
  for (int round = 0; round < 20000; ++round) {
    const std::string a = random_word(rng, 0, 14, Letters);
    const std::string b =
        round % 3 ? edited(rng, a, round % 7, Letters) : random_word(rng, 0, 14, Letters);
    ASSERT_LE(fewest_edits(a, b), plain_distance(a, b)) << a << " " << b;
  }
  const std::string many(300, 'a');
  EXPECT_LE(fewest_edits(many, many + "bb"), 2u);
  EXPECT_LE(fewest_edits(many + "b", std::string(256, 'a') + "b"), 44u);
  EXPECT_EQ(fewest_edits("print", "pirnt"), 0u);  // the same letters
  EXPECT_EQ(fewest_edits("print", "prints"), 1u);
  EXPECT_EQ(fewest_edits("print", "PRIMT"), 1u);
  EXPECT_EQ(fewest_edits("label_17", "lable_71"), 0u);
  EXPECT_EQ(fewest_edits("label_17", "label_1"), 1u);
  EXPECT_EQ(fewest_edits("abcd", "wxyz"), 4u);
  EXPECT_EQ(fewest_edits("ab", "wxyz"), 4u);  // two put for others, two added
}

label label_named(const std::string& name, uint32_t line) {
  return {name, 0x7c00, true, 0, line, 0};
}

// What the search must find: every label's distance computed in full, the
// nearest Most within edits_allowed, ties in the order of definition.
std::vector<uint32_t> nearest_by_every_distance(const std::vector<std::string>& labels,
                                                const std::string& name) {
  std::vector<std::pair<uint32_t, uint32_t>> near;  // distance, label
  for (size_t i = 0; i < labels.size(); ++i) {
    const uint32_t d = plain_distance(name, labels[i]);
    if (d <= edits_allowed(name.size())) near.emplace_back(d, static_cast<uint32_t>(i));
  }
  std::sort(near.begin(), near.end());
  std::vector<uint32_t> out;
  for (size_t k = 0; k < std::min(near.size(), suggestions::Most); ++k)
    out.push_back(near[k].second);
  return out;
}

// The letters skip only labels that are too far: the labels found are
// those of every distance computed in full, for names that are a label
// with its letters swapped, moved, put for others, in other capitals,
// beside labels of the same letters in other orders; and for names mutated
// at random among labels of few letters, where the letters skip little.
TEST(Suggestions, TheLettersDropNoLabelThatIsNear) {
  const std::vector<std::string> labels{"print",
                                        "pirnt",
                                        "tnirp",
                                        "print_line",
                                        "print_lien",
                                        "rpint_line",
                                        "label_17",
                                        "label_71",
                                        "label_1",
                                        "lable_17",
                                        "buffer",
                                        "buffers",
                                        "bufer",
                                        "ReadSector",
                                        "read_sector",
                                        "sector_read",
                                        "x1",
                                        "X1",
                                        "na\xefve",
                                        "naive",
                                        "loop_2",
                                        "loop_22",
                                        "pool_2",
                                        "loop2",
                                        "$copy:loop",
                                        "$copy:lop",
                                        "$cpoy:loop",
                                        std::string(300, 'a') + "b",
                                        std::string(299, 'a') + "bc",
                                        std::string(260, 'a')};
  const std::vector<std::string> names{"pritn",
                                       "prnit",
                                       "PRINT",
                                       "print_lnie",
                                       "pritn_line",
                                       "label_7",
                                       "lable_71",
                                       "labl_17",
                                       "label_117",
                                       "bufffer",
                                       "bfufer",
                                       "readsector",
                                       "read_setcor",
                                       "sector_raed",
                                       "x2",
                                       "nave",
                                       "na\xefv",
                                       "looop_2",
                                       "lopo_22",
                                       "loop_",
                                       "$copy:lopo",
                                       "$ocpy:loop",
                                       std::string(300, 'a') + "c",
                                       std::string(301, 'a'),
                                       std::string(299, 'a') + "cb"};
  std::vector<label> records;
  for (size_t i = 0; i < labels.size(); ++i)
    records.push_back(label_named(labels[i], static_cast<uint32_t>(i + 1)));
  suggestions near(records);
  for (const std::string& name : names)
    EXPECT_EQ(near.nearest(name), nearest_by_every_distance(labels, name)) << name;

  std::mt19937 rng(5);
  static constexpr std::string_view Few = "abAB_1";
  std::vector<std::string> random_labels;
  for (size_t i = 0; i < 2000; ++i) random_labels.push_back(random_word(rng, 3, 12, Few));
  records.clear();
  for (size_t i = 0; i < random_labels.size(); ++i)
    records.push_back(label_named(random_labels[i], static_cast<uint32_t>(i + 1)));
  suggestions among_few(records);
  for (size_t k = 0; k < 100; ++k) {
    const std::string name = edited(rng, random_labels[k * 17], static_cast<int>(k % 5), Few);
    ASSERT_EQ(among_few.nearest(name), nearest_by_every_distance(random_labels, name)) << name;
  }
  EXPECT_FALSE(among_few.exhausted());
}

// A search whose letters are far from those of every label computes no
// cell of a distance, yet looks at every label of its lengths.
TEST(Suggestions, TheLettersSpareTheDistancesOfFarLabels) {
  std::vector<std::string> names;
  for (uint32_t i = 0; i < 1000; ++i) names.push_back("abcdefgh" + std::to_string(i % 10));
  std::vector<label> records;
  for (uint32_t i = 0; i < names.size(); ++i) records.push_back(label_named(names[i], i + 1));
  const suggestions near(records);
  std::array<std::vector<uint32_t>, 3> rows;
  const suggestions::search far = near.search_for("stuvwxyz0", rows);
  EXPECT_TRUE(far.labels.empty());
  EXPECT_EQ(far.work, 0u);
  EXPECT_EQ(far.looked, 1000u);
  const suggestions::search close = near.search_for("abcdefhg0", rows);
  EXPECT_EQ(close.labels, (std::vector<uint32_t>{0, 10, 20}));
  EXPECT_GT(close.work, 0u);
}

// Enough labels and names for the work to pass the bound part of the way:
// the searches made at once give what nearest gives, the first names with
// their labels and none after the bound. The labels are of two letters, in
// either case, so that the letters judge nearly all of them near enough to
// be compared.
TEST(Suggestions, SearchesMadeAtOnceSuggestWhatSearchesInTurnDo) {
  std::mt19937 rng(7);
  std::vector<std::string> names;
  for (size_t i = 0; i < 32768; ++i) names.push_back(random_word(rng, 6, 12, "abAB"));
  std::vector<label> labels;
  for (size_t i = 0; i < names.size(); ++i)
    labels.push_back(label_named(names[i], static_cast<uint32_t>(i + 1)));
  std::vector<std::string> wanted;
  for (size_t i = 0; i < 200; ++i) wanted.push_back(names[i * 163] + "x");
  wanted.insert(wanted.begin() + 3, "");  // compared with nothing

  suggestions in_turn(labels);
  std::vector<std::vector<uint32_t>> expected;
  for (const std::string& w : wanted) expected.push_back(in_turn.nearest(w));
  ASSERT_TRUE(in_turn.exhausted());
  EXPECT_FALSE(expected[0].empty());
  EXPECT_TRUE(expected.back().empty());

  suggestions at_once(labels);
  std::vector<suggestions::search> found(wanted.size());
  in_parallel(wanted.size(), [&](size_t k) {
    std::array<std::vector<uint32_t>, 3> rows;
    found[k] = at_once.search_for(wanted[k], rows);
  });
  for (size_t k = 0; k < wanted.size(); ++k)
    EXPECT_EQ(at_once.take(std::move(found[k])), expected[k]) << k << " " << wanted[k];
}

}  // namespace
}  // namespace hexlink::testing
