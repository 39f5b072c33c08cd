// The labels suggested for a name defined nowhere: the banded edit distance
// is the plain one up to its limit, whatever the rows held before, and
// searches made at once, then taken in order, suggest what searches made
// one after the other do, past the bound of their work too.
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

std::string random_word(std::mt19937& rng, size_t shortest, size_t longest) {
  static const char Letters[] = "abcABC_de";
  std::string w(std::uniform_int_distribution<size_t>(shortest, longest)(rng), 'a');
  for (char& c : w) c = Letters[std::uniform_int_distribution<size_t>(0, 8)(rng)];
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

label label_named(const std::string& name, uint32_t line) {
  return {name, 0x7c00, true, 0, line, 0};
}

// Enough labels and names for the work to pass the bound part of the way:
// the searches made at once give what nearest gives, the first names with
// their labels and none after the bound.
TEST(Suggestions, SearchesMadeAtOnceSuggestWhatSearchesInTurnDo) {
  std::mt19937 rng(7);
  std::vector<std::string> names;
  for (size_t i = 0; i < 32768; ++i) names.push_back(random_word(rng, 6, 12));
  std::vector<label> labels;
  for (size_t i = 0; i < names.size(); ++i)
    labels.push_back(label_named(names[i], static_cast<uint32_t>(i + 1)));
  std::vector<std::string> wanted;
  for (size_t i = 0; i < 80; ++i) wanted.push_back(names[i * 97] + "x");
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
