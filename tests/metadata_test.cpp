// Word metadata: which pieces of a word count as metadata, which data are
// names, label definitions, and how emit writes names and numbers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "io/buffered_file.h"
#include "io/stream.h"
#include "io/string.h"
#include "tests/support/child.h"
#include "tests/support/values.h"
#include "text/metadata.h"
#include "text/slice.h"

namespace hexlink::testing {
namespace {

struct metadata_case {
  std::string_view word;
  std::string_view metadata;
  bool has;
};

constexpr metadata_case MetadataCases[] = {
    {"ab/imm32", "imm32", true},
    {"ab/c", "d", false},
    {"a/b", "a", false},  // the datum is never metadata
    {"a/b/c", "c", true},
    {"a/b/c", "b", true},
    {"a/b/c", "d", false},
    {"abc", "abc", false},  // no '/': no metadata at all
    {"abc", "", false},
    {"/a/b", "a", false},  // a leading '/' is skipped before the datum
    {"/a/b", "b", true},
    {"/a", "a", false},
    {"a//b", "b", true},  // a run of '/' is one separator
    {"a/b/", "b", true},
    {"a/", "", false},  // the empty piece at the end is no metadata
    {"a/b", "", false},
    {"a/imm", "imm32", false},  // compared whole
    {"a/imm32", "imm", false},
    {"a/imm32", "imm32/", false},
    {"x/disp8/imm32", "imm32", true},
    {"x/disp8/imm32", "disp8", true},
    {"imm32/x", "imm32", false},
};

TEST(Metadata, HasMetadataTable) {
  for (const metadata_case& c : MetadataCases) {
    SCOPED_TRACE(std::string(c.word) + " has " + std::string(c.metadata));
    bytes w(c.word);
    owned_string s(c.metadata);
    EXPECT_EQ(has_metadata(w.as_slice(), *s), c.has);
  }
}

TEST(Metadata, NullSliceHasNoMetadata) {
  EXPECT_FALSE(has_metadata(slice{}, "imm32"_s));
  EXPECT_FALSE(has_metadata(slice{}, ""_s));
}

// Only the word's own bytes are scanned: what follows its end is not metadata.
TEST(Metadata, HasMetadataStopsAtTheEndOfTheWord) {
  bytes b("ab/imm32");
  slice whole = b.as_slice();
  EXPECT_FALSE(has_metadata(slice{whole.start, whole.start + 2}, "imm32"_s));
  EXPECT_FALSE(has_metadata(slice{whole.start, whole.start + 6}, "imm32"_s));
  EXPECT_TRUE(has_metadata(slice{whole.start, whole.start + 6}, "imm"_s));
}

struct name_case {
  std::string_view datum;
  bool name;
};

constexpr name_case NameCases[] = {
    {"34", false},  {"-0x34", false}, {"0x34", false}, {"/03", true}, {"q34", true},
    {"", false},    {"ab", false},    {"zz", false},   {"a", true},   {":", true},
    {"abcd", true}, {"9abc", false},  {"-abc", false}, {"-", false},  {"0", false},
    {"loop", true}, {"Abc", true},    {"+12", true},   {"/", true},   {"9", false},
};

TEST(Metadata, ValidNameTable) {
  for (const name_case& c : NameCases) {
    SCOPED_TRACE(c.datum);
    bytes d(c.datum);
    EXPECT_EQ(is_valid_name(d.as_slice()), c.name);
  }
  EXPECT_FALSE(is_valid_name(slice{}));
}

struct label_case {
  std::string_view word;
  bool label;
};

constexpr label_case LabelCases[] = {
    {"AAA:", true}, {"AAA", false}, {"", false},        {":", true},
    {"x::", true},  {"a:b", false}, {"a:/imm8", false},
};

TEST(Metadata, LabelTable) {
  for (const label_case& c : LabelCases) {
    SCOPED_TRACE(c.word);
    bytes w(c.word);
    EXPECT_EQ(is_label(w.as_slice()), c.label);
  }
  EXPECT_FALSE(is_label(slice{}));
}

struct emit_case {
  std::string_view word;
  int32_t width;
  std::string_view text;
};

constexpr emit_case EmitCases[] = {
    {"30", 1, "30 "},
    {"-2", 2, "fe ff "},
    {"-2/foo", 2, "fe ff "},  // a number's metadata are dropped
    {"xyz", 2, "xyz "},
    {"xyz/", 2, "xyz/ "},  // a name is written whole
    {"abcd/xyz", 2, "abcd/xyz "},
    {"0x1234/imm16", 2, "34 12 "},
    {"12345678/imm32", 4, "78 56 34 12 "},
    {"ab", 1, "ab "},  // two bytes: always a number
    {"34", 0, ""},
    {"34", -1, ""},
    {"ff", 5, "ff 00 00 00 00 "},
    {"loop/disp8", 1, "loop/disp8 "},  // the width plays no part for a name
    {"a-long-label-name/disp32", 4, "a-long-label-name/disp32 "},
    {"/03", 1, "03 "},  // the datum comes after the leading '/'
};

TEST(Metadata, EmitTable) {
  for (const emit_case& c : EmitCases) {
    SCOPED_TRACE(c.word);
    bytes w(c.word);
    // A six-byte buffer, so that longer words flush on the way.
    stream_block<64> out;
    buffered_file_block<6> f{*out};
    emit(*f, w.as_slice(), c.width);
    flush(*f);
    EXPECT_EQ(written(*out), c.text);
  }
}

TEST(Metadata, EmitOfANumberThatIsNotHexIsFatal) {
  struct bad_case {
    std::string_view word;
    std::string_view code;
  };
  const bad_case cases[] = {
      {"zz", "0x0000007a"}, {"3A/imm8", "0x00000041"}, {"0Xff", "0x00000058"}};
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.word);
    outcome o = run_in_child([&] {
      bytes w(c.word);
      stream_block<64> out;
      buffered_file_block<6> f{*out};
      emit(*f, w.as_slice(), 1);
    });
    EXPECT_EQ(o, (outcome{"", "invalid hex char: " + std::string(c.code) + "\n", 1}));
  }
}

}  // namespace
}  // namespace hexlink::testing
