// The text walk's count of a line (toolchain/line_walk.h) against the
// filter's (measure_line, resolve/line_measurement.h): the same words, kinds,
// field metadata, size and end, whether a word ends within the 32 bytes
// loaded at once or not, whether the text ends right after the line or goes
// on, and a reference that opens a mistake is never passed over.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "resolve/line_measurement.h"
#include "toolchain/line_checks.h"
#include "toolchain/line_walk.h"

namespace hexlink::testing {
namespace {

struct taken_word {
  ptrdiff_t start, end;
  word_kind kind;
  uint32_t carried;
  bool operator==(const taken_word&) const = default;
};

std::string shown(const std::string& s) {
  return ::testing::PrintToString(s);
}

// Both counts of `line`, placed at the end of a text and then with `after`
// following it in the text.
void expect_same_count(const std::string& line) {
  for (const std::string& after : {std::string(), std::string("\n"), std::string(40, 'z') + "\n"}) {
    SCOPED_TRACE(shown(line) + " then " + shown(after));
    // The text in a room of its own size, so that the sanitizers see a
    // read past it.
    const std::string joined = "# x\n" + line + after;
    const std::vector<uint8_t> text(joined.begin(), joined.end());
    const uint8_t* const begin = text.data() + 4;
    const uint8_t* const end = begin + line.size();
    const uint8_t* const limit = text.data() + text.size();
    std::vector<taken_word> expected, walked;
    const uint8_t* expected_past = nullptr;
    const uint8_t* walked_past = nullptr;
    const int32_t expected_size =
        measure_line(begin, end, expected_past, [&](const slice& w, word_kind k, uint32_t c) {
          expected.push_back({w.start - begin, w.end - begin, k, c});
        });
    const int32_t walked_size = walk_line(
        begin, end, limit, walked_past, [&](const slice& w, word_kind k, uint32_t c, bool may) {
          walked.push_back({w.start - begin, w.end - begin, k, c});
          if (slice_empty(w)) return;
          // A byte word is checked by its value (read_parts.cpp).
          if (k == word_kind::reference && line_mistake_of(w, k) != line_mistake::none) {
            EXPECT_TRUE(may) << "a word that opens a mistake: " << shown(std::string(text_of(w)));
          }
        });
    EXPECT_EQ(walked_size, expected_size);
    EXPECT_EQ(walked_past, expected_past);
    ASSERT_EQ(walked.size(), expected.size());
    for (size_t i = 0; i < walked.size(); ++i) {
      SCOPED_TRACE("word " + std::to_string(i));
      EXPECT_EQ(walked[i].start, expected[i].start);
      EXPECT_EQ(walked[i].end, expected[i].end);
      EXPECT_EQ(walked[i].kind, expected[i].kind);
      EXPECT_EQ(walked[i].carried, expected[i].carried);
    }
  }
}

TEST(LineWalk, CountsEveryLineAsTheFilterMeasuresIt) {
  const std::vector<std::string> lines = {
      "",
      "\n",
      "c7 05 $copy:loop-bem/disp32 buffer-page-ex3/imm32\n",
      "e8 print/disp16  # call\n",
      "66 ea sector/imm32 08 00",  // the text's last line, without its newline
      "\tb8\tInit-screen-loop/imm32\r\n",
      "start: eb fe\n",
      "x: 90\n",
      ":\n",
      "a b c/imm8 d/imm16\n",
      "== boot 7c00\n",
      "==boot 7c00\n",
      "===/imm8\n",
      "; 90 90\n",
      "90 ;x/imm8 90\n",
      "\xef\xbb\xbf"
      "fa\n",
      "\xef\xbb\xbf"
      "start:\n",
      "10# not a comment\n",
      "a#b/imm8 ab#/imm8 x/imm8# #imm8\n",
      "x/imm8/disp32 //imm16 a//disp8 a/ / // x/IMM8 x/imm8x x/imm\n",
      "a\x01"
      "b/imm8 c\x1f/disp32\n",  // control bytes belong to the word
      "n\x7f\x80\xff/imm16\n",
      "zz gg 0G\n",
  };
  for (const std::string& line : lines) expect_same_count(line);
}

TEST(LineWalk, WordsOfEveryLengthAroundTheLoadOf32) {
  // A reference whose end falls inside, at and past the bytes loaded at
  // once, its metadata before and at the end, and its line's end right
  // after it or a word later.
  for (size_t n = 1; n <= 70; ++n) {
    const std::string name(n, 'q');
    for (const std::string& word :
         {name, name + "/imm32", "a/disp8/" + name, name + ":", "#" + name, name + "#x"}) {
      expect_same_count(word);
      expect_same_count(word + "\n");
      expect_same_count("90 " + word + " 90\n");
      expect_same_count(word + "\ta/imm8\r\n");
    }
  }
}

TEST(LineWalk, GeneratedLinesOfListingLikeBytes) {
  // Words made of the bytes that matter to the count, in lines of up to 80
  // bytes: whitespace, '/', '#', ':', '=', ';', a byte order mark's first,
  // control bytes, hex digits, letters and the fields' names.
  const std::vector<std::string> pieces = {
      " ", "\t", "\r", "/",  "#",    ":",     "=",     ";",     "\xef",   "\x01",   "\x1f",
      "0", "a",  "F",  "zz", "imm8", "imm16", "imm32", "disp8", "disp16", "disp32", "lbl-name"};
  uint64_t state = 0x9e3779b97f4a7c15ULL;
  const auto next = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(state >> 33);
  };
  for (int k = 0; k < 4000; ++k) {
    std::string line;
    const uint32_t length = next() % 80;
    while (line.size() < length) line += pieces[next() % pieces.size()];
    if (next() % 2 == 0) line += "\n";
    expect_same_count(line);
  }
}

}  // namespace
}  // namespace hexlink::testing
