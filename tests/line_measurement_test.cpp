// Line measurement: the bytes a line occupies in the image, the words that end
// the count, and the width of a word by its metadata.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "io/stream.h"
#include "resolve/line_measurement.h"
#include "resolve/listing_words.h"
#include "tests/support/values.h"
#include "text/metadata.h"
#include "text/slice.h"
#include "text/words.h"

namespace hexlink::testing {
namespace {

struct measure_case {
  std::string_view line;
  int32_t bytes;
};

const measure_case MeasureCases[] = {
    {"", 0},
    {"\n", 0},
    {" \t\r ", 0},
    {" \t\r \n", 0},
    {"ab", 1},
    {"ab cd ef\n", 3},
    {"  ab\t cd \r\n", 2},
    // Words before the word that ends the count are counted.
    {"ab cd x:", 2},
    {"ab cd x: ef gh", 2},
    {":", 0},
    {"ab == cd ef", 1},
    {"== ab 7c00", 0},
    {"ab # cd/imm32 ef", 1},
    {"#ab cd", 0},
    // '#' inside a word and '=' runs other than "==" are ordinary words.
    {"ab#cd ef", 2},
    {"===", 1},
    {"=== ab", 2},
    {"= = ab", 3},
    {"==x ab", 2},
    // Widths by metadata.
    {"x/imm8", 1},
    {"x/disp8", 1},
    {"x/imm16", 2},
    {"x/disp16", 2},
    {"x/imm32", 4},
    {"x/disp32", 4},
    {"x/imm8/imm32", 4},
    {"x/imm32/imm8", 4},
    {"x/imm16/imm32", 4},
    {"x/disp16/disp32", 4},
    {"x/imm8/disp16", 2},
    {"x//imm32", 4},
    {"x/imm32/", 4},
    {"x/foo/imm16", 2},
    {"x/imm64", 1},
    {"x/IMM32", 1},
    {"x/imm3", 1},
    {"x/imm322", 1},
    // A datum that reads like metadata is not metadata.
    {"imm32", 1},
    {"imm32/imm8", 1},
    {"xyz", 1},
    {"e8 l/disp32\n", 5},
    {"0f 84 l/disp32 # jz\n", 6},
    {"ab cd/imm32 ef", 6},
};

TEST(LineMeasurement, NumBytesOfLines) {
  for (const measure_case& c : MeasureCases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.line)));
    stream_block<64> line;
    put(*line, c.line);
    EXPECT_EQ(num_bytes(*line), c.bytes);
    EXPECT_EQ(static_cast<int32_t>(line->read), 0);
    EXPECT_EQ(static_cast<int32_t>(line->write), static_cast<int32_t>(c.line.size()));
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(line->data()), c.line.size()), c.line);
  }
}

// The whole line is measured whatever its `read` was, and `read` ends at 0.
TEST(LineMeasurement, NumBytesRewindsBeforeAndAfter) {
  for (int32_t read_index : {0, 3, 8, 9, 20}) {
    SCOPED_TRACE(read_index);
    stream_block<64> line;
    put(*line, "ab cd ef");
    line->read = read_index;
    EXPECT_EQ(num_bytes(*line), 3);
    EXPECT_EQ(static_cast<int32_t>(line->read), 0);
  }
}

// Measuring twice gives the same count: nothing is consumed.
TEST(LineMeasurement, NumBytesIsRepeatable) {
  stream_block<64> line;
  put(*line, "ab x/imm16 # c\n");
  EXPECT_EQ(num_bytes(*line), 3);
  EXPECT_EQ(num_bytes(*line), 3);
}

// A full 512-byte line of one-byte words.
TEST(LineMeasurement, NumBytesOfTheLongestLine) {
  stream_block<512> line;
  std::string text;
  for (int i = 0; i < 170; ++i) text += "ab ";
  text += " \n";
  put(*line, text);
  EXPECT_EQ(num_bytes(*line), 170);
}

struct width_case {
  std::string_view word;
  int32_t width;
};

const width_case WidthCases[] = {
    {"0x2/imm8", 1},       {"4/imm16", 2}, {"4/imm32", 4}, {"foo/disp8", 1}, {"foo/disp16", 2},
    {"foo/disp32", 4},     {"45", 1},      {"", 1},        {"/imm32", 1},    {"a/imm16/disp32", 4},
    {"a/disp16/imm32", 4}, {"a/x/y/z", 1},
};

// The string and the slice forms agree.
TEST(LineMeasurement, ComputeWidth) {
  for (const width_case& c : WidthCases) {
    SCOPED_TRACE(std::string(c.word));
    string_block<32> s{string{i32(static_cast<int32_t>(c.word.size()))}, {}};
    std::memcpy(s.bytes, c.word.data(), c.word.size());
    EXPECT_EQ(compute_width(s.header), c.width);
    auto* p = reinterpret_cast<const uint8_t*>(c.word.data());
    EXPECT_EQ(compute_width_of_slice(slice{p, p + c.word.size()}), c.width);
  }
}

// The field metadata of a word, found by their lengths and bytes, are exactly
// those that has_metadata finds for each of the six names, for words of one
// to three pieces after a datum: the names themselves, names with a byte
// changed, missing or added (the lengths of the other names among them), the
// datum alone, runs of '/' and a '/' at either end, in words of up to 80 bytes.
TEST(LineMeasurement, FieldMetadataAreTheNamesTheWordCarries) {
  const std::string_view pieces[] = {
      "imm8",    "imm16", "imm32",   "disp8",  "disp16", "disp32", "imm",    "imm9",
      "Imm8",    "imm80", "imm1",    "imm3",   "imm36",  "imm61",  "imm12",  "imm23",
      "iMm16",   "disp",  "disp1",   "disp3",  "disp9",  "disp61", "disp23", "disp64",
      "disp320", "dis8",  "disp16x", "xisp32", "imm32/", "8",      "",
  };
  // The longest data put words on both sides of 64 bytes.
  const std::string long_datum(50, 'q');
  const std::string longer_datum(57, 'q');
  const std::string_view data[] = {"",    "a",        "ab",        "/ab", "label-name-long",
                                   "ab/", long_datum, longer_datum};
  int32_t checked = 0;
  auto check = [&](const std::string& word) {
    SCOPED_TRACE(word);
    auto* p = reinterpret_cast<const uint8_t*>(word.data());
    const slice w{p, p + word.size()};
    uint32_t expected = 0;
    for (int32_t i = 0; i < 6; ++i) {
      if (has_metadata(w, *Field_metadata[i])) expected |= uint32_t{1} << i;
    }
    ASSERT_EQ(field_metadata(w), expected);
    ASSERT_EQ(field_metadata(w), carried_metadata(w, Field_metadata));
    ASSERT_EQ(compute_width_of_slice(w), width_of_field_metadata(expected));
    ++checked;
  };
  for (std::string_view datum : data) {
    check(std::string(datum));
    for (std::string_view a : pieces) {
      for (std::string_view sep : {"/", "//"}) {
        const std::string one = std::string(datum) + std::string(sep) + std::string(a);
        check(one);
        for (std::string_view b : pieces) {
          const std::string two = one + "/" + std::string(b);
          check(two);
          check(two + "/");
          for (std::string_view c : {"imm8", "disp32", "imm16x", ""})
            check(two + "/" + std::string(c));
        }
      }
    }
  }
  EXPECT_GT(checked, 30000);
}

// The widths that follow from the field metadata: a 32-bit field before a
// 16-bit one, whatever else the word carries.
TEST(LineMeasurement, WidthOfFieldMetadata) {
  for (uint32_t carried = 0; carried < 64; ++carried) {
    SCOPED_TRACE(carried);
    const int32_t expected =
        (carried & (field_bit(field::imm32) | field_bit(field::disp32))) != 0   ? 4
        : (carried & (field_bit(field::imm16) | field_bit(field::disp16))) != 0 ? 2
                                                                                : 1;
    EXPECT_EQ(width_of_field_metadata(carried), expected);
  }
}

// cut_line takes exactly the words that next_word cuts, with the kinds that
// classify_word gives them, their field metadata and the line's size, and
// leaves `read` past the last one: for lines of two-byte words that are bytes
// and two-byte words that are not ("==", a comment, a label definition, or a
// control byte in them), next to longer words, under every whitespace byte,
// with and without a newline at the end.
TEST(LineMeasurement, CutLineTakesTheWordsNextWordCuts) {
  const std::string_view words[] = {"ab", "==",    "#a",    "a:",  "=a",       "a=", ":a",
                                    "a#", "\x01b", "a\x7f", "abc", "ab/imm16", "x",  ":"};
  const std::string_view gaps[] = {" ", "\t", "\r", "  \t", "\n"};
  int32_t checked = 0;
  auto check = [&](const std::string& text) {
    SCOPED_TRACE(::testing::PrintToString(text));
    stream_block<64> line;
    put(*line, text);
    line_words got;
    cut_line(*line, got);
    const int32_t read_after = line->read;
    // The same line cut by next_word and classify_word.
    line->read = 0;
    int32_t size = 0;
    int32_t kept = 0;
    while (true) {
      slice word;
      next_word(*line, word);
      const word_kind kind = classify_word(word);
      ASSERT_LT(kept, got.kept);
      EXPECT_EQ(got.words[kept].start, word.start);
      EXPECT_EQ(got.words[kept].end, word.end);
      EXPECT_EQ(got.kinds[kept], kind);
      ++kept;
      if (kind != word_kind::byte && kind != word_kind::reference) {
        EXPECT_EQ(got.carried[kept - 1], 0u);
        break;
      }
      EXPECT_EQ(got.carried[kept - 1], carried_metadata(word, Field_metadata));
      size += compute_width_of_slice(word);
    }
    EXPECT_EQ(got.kept, kept);
    EXPECT_EQ(got.size, size);
    EXPECT_EQ(read_after, static_cast<int32_t>(line->read));
    EXPECT_EQ(num_bytes(*line), size);
    ++checked;
  };
  for (std::string_view a : words) {
    for (std::string_view g : gaps) {
      for (std::string_view lead : {"", " "}) {
        check(std::string(lead) + std::string(a));
        check(std::string(lead) + std::string(a) + "\n");
        for (std::string_view b : words) {
          const std::string two =
              std::string(lead) + std::string(a) + std::string(g) + std::string(b);
          check(two);
          check(two + "\n");
          check(two + " ab\n");
        }
      }
    }
  }
  EXPECT_GT(checked, 2000);
}

}  // namespace
}  // namespace hexlink::testing
