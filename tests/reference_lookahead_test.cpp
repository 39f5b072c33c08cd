// The reference lookahead is only a hint, so what it must get right is the
// hash it hands to each lookup: labels.hash of the reference's datum, whatever
// lies around the reference (a '/' in a comment, words that begin with '/',
// control bytes, long words, references passed over), and it must read
// nothing outside the listing (the listing here is a buffer of its exact size,
// so the sanitized build reports a byte read past either end).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "resolve/label_table.h"
#include "resolve/listing_words.h"
#include "resolve/reference_lookahead.h"
#include "text/scanners.h"
#include "text/slice.h"

namespace hexlink::testing {
namespace {

std::string random_listing(std::mt19937& rng) {
  static const char* const words[] = {
      "ab",
      "e8",
      "x/imm8",
      "loop/disp32",
      "/lead/imm32",
      "//two/disp8",
      "a//b/imm16",
      "name_longer_than_eight_bytes/disp32",
      "w\x01rd/imm8",
      "\x02/x",
      "/",
      "//",
      "a/",
      "q:",
      "#c/omment",
      "#",
      "a_label_name_of_more_than_sixty_four_bytes_in_all_to_cross_a_word/imm8"};
  static const char* const gaps[] = {" ", " ", "  ", "\t", "\r ", "\n", "\n", " \n"};
  std::string s;
  const int n = static_cast<int>(rng() % 120);
  for (int i = 0; i < n; ++i) {
    s += words[rng() % (sizeof words / sizeof *words)];
    s += gaps[rng() % (sizeof gaps / sizeof *gaps)];
  }
  if (rng() % 2 && !s.empty()) s.pop_back();  // may end inside a word
  return s;
}

// The references of the listing as emission meets them: words holding a '/'
// outside comments, in order.
std::vector<slice> references(const uint8_t* p, const uint8_t* end) {
  std::vector<slice> out;
  bool in_comment = false;
  while (p < end) {
    if (*p == '\n') in_comment = false;
    if (is_whitespace(*p)) {
      ++p;
      continue;
    }
    const uint8_t* q = p;
    while (q < end && !is_whitespace(*q)) ++q;
    if (*p == '#') in_comment = true;
    bool has_slash = false;
    for (const uint8_t* r = p; r < q; ++r) has_slash |= *r == '/';
    if (!in_comment && has_slash) out.push_back({p, q});
    p = q;
  }
  return out;
}

TEST(ReferenceLookahead, HandsEachLookupTheHashOfItsDatum) {
  auto index = std::make_unique<label_table>();
  std::mt19937 rng(7);
  int checked = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::string text = random_listing(rng);
    // Exactly the listing's bytes, on the heap, for the sanitizer to guard.
    std::vector<uint8_t> bytes(text.begin(), text.end());
    const uint8_t* const start = bytes.data();
    const uint8_t* const end = start + bytes.size();
    reference_lookahead lookahead(*index, start, end);
    // Emission may pass over any of them, writing their lines another way.
    const bool skipping = round % 3 == 0;
    for (const slice& word : references(start, end)) {
      if (skipping && rng() % 3 == 0) continue;
      const slice datum = datum_of(word);
      ASSERT_EQ(lookahead.hash(datum, word), index->hash(datum))
          << "round " << round << ", word at " << (word.start - start);
      ++checked;
    }
  }
  EXPECT_GT(checked, 20000);
}

}  // namespace
}  // namespace hexlink::testing
