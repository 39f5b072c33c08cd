// The round trip of the two programs: hexlink-labels writes the labels file of
// a listing, hexlink converts the listing with it, and every label lands
// where its next byte does in the image. In these listings the bytes that
// follow a definition are a reference to the label itself with /imm32, so the
// four bytes at a label's address must be that address, least significant
// first; a label at the end of the listing must be the end of the image.
// Also the edges of hexlink's capacities: at each the pass succeeds and
// hexlink accepts what it wrote; one step beyond, the pass refuses, and says
// where.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child.h"

namespace hexlink::testing {
namespace {

constexpr uint32_t Image_start = 0x7c00;

using files = std::vector<std::pair<std::string, std::string>>;  // name, contents
using labels = std::vector<std::pair<std::string, uint32_t>>;

// hexlink-labels on the listing, with the files as its arguments.
outcome run_pass(const std::string& listing, const files& args) {
  run_options o;
  o.binary = HEXLINK_LABELS_BINARY;
  o.stdin_bytes = listing;
  for (const auto& [name, contents] : args) o.args.push_back(name);
  o.prepare = [&args](const std::string& dir) {
    for (const auto& [name, contents] : args) std::ofstream(dir + "/" + name) << contents;
  };
  return run_hexlink(o);
}

labels labels_of(const std::string& file) {
  labels out;
  std::istringstream in(file);
  std::string name, address;
  while (in >> name >> address) out.emplace_back(name, std::stoul(address, nullptr, 16));
  return out;
}

std::string hex32(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", v);
  return text;
}

// hexlink's output as the image it describes: every word but the address
// comments is one byte, laid out from 0x7c00, and every comment must give the
// address that the bytes before it reach. Words are cut at hexlink's own
// whitespace: a byte word may hold a vertical tab or a form feed.
std::vector<std::string> image_of(const std::string& output) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::vector<std::string> image;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    // A comment may follow bytes on their line: those of a header after them.
    for (size_t i = 0; i < line.size();) {
      while (i < line.size() && space(line[i])) ++i;
      if (i >= line.size()) break;
      if (line[i] == '#') {
        EXPECT_EQ(line.substr(i), "# " + hex32(Image_start + static_cast<uint32_t>(image.size())));
        break;
      }
      const size_t start = i;
      while (i < line.size() && !space(line[i])) ++i;
      image.push_back(line.substr(start, i - start));
    }
  }
  return image;
}

std::string byte_text(uint32_t v) {
  char text[4];
  std::snprintf(text, sizeof text, "%02x", v & 0xff);
  return text;
}

// Both programs; the labels of the listing (not of the files) each land at
// their next byte, the bytes of their own address.
void check_round_trip(const std::string& listing, const files& args = {}) {
  const outcome pass = run_pass(listing, args);
  ASSERT_EQ(pass.status, 0) << pass.err;
  const size_t outside = labels_of(run_pass("", args).out).size();
  const labels all = labels_of(pass.out);

  const outcome filter = run_hexlink({.labels = pass.out, .stdin_bytes = listing});
  ASSERT_EQ(filter.status, 0) << filter.err;
  EXPECT_EQ(filter.err, "");
  const std::vector<std::string> image = image_of(filter.out);

  for (size_t i = outside; i < all.size(); ++i) {
    const auto& [name, address] = all[i];
    SCOPED_TRACE(name + " at " + hex32(address));
    const size_t at = address - Image_start;
    ASSERT_LE(at, image.size());
    if (at == image.size()) continue;  // the end of the image
    ASSERT_LE(at + 4, image.size());
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(image[at + k], byte_text(address >> (8 * k)));
  }
}

struct round_trip_case {
  const char* what;
  std::string listing;
  files args = {};
};

void PrintTo(const round_trip_case& c, std::ostream* os) {
  *os << c.what;
}

std::string repeated(const std::string& text, size_t times) {
  std::string s;
  for (size_t i = 0; i < times; ++i) s += text;
  return s;
}

// A line of `content` bytes before its newline: a byte, then spaces.
std::string long_line(size_t content) {
  return "90" + std::string(content - 2, ' ');
}

const round_trip_case Cases[] = {
    {"code with calls and jumps",
     "== code\n"
     "start:\nstart/imm32\n"
     "fa\n"
     "e8 print/disp32\n"
     "eb start/disp8\n"
     "0f 84 done/disp32\n"
     "print:\nprint/imm32\n"
     "74 done/disp8\n"
     "c3\n"
     "done:\ndone/imm32\n"
     "f4\n"},
    {"bytes before a definition on its line", "90 90 a:\na/imm32\n90 b:\nb/imm32\n"},
    {"several definitions in a row", "a:\n# between\n\nb:\nb/imm32\n"},
    {"a definition that ends the listing", "90\nend:"},
    {"segment headers that fill, aligned and not",
     "90\n== data 0x7c10\na:\na/imm32\n== more 7c33\nb:\nb/imm32\n== exact 7c37\nc:\nc/imm32\n"},
    {"bytes before a header on its line", "90 90 == data 7c08\na:\na/imm32\n"},
    {"a header below the running address (a warning)", "90 90 90\n== low 7c01\na:\na/imm32\n"},
    {"words dropped after a definition (a warning)", "a: 90 90 90\na/imm32\n"},
    {"every width", "90 a/imm8 a/imm16 a/disp8 a/disp16 e8 a/disp32\na:\na/imm32\n"},
    // back ends at 0x7c04, and 122 bytes later the jump back ends at 0x7c80
    {"disp8 at minus 128 and plus 127", "back:\nback/imm32\n" + repeated("90\n", 122) +
                                            "eb back/disp8\neb ahead/disp8\n" +
                                            repeated("90\n", 127) + "ahead:\nahead/imm32\n"},
    {"lines of 511 bytes and a newline", long_line(511) + "\na:\na/imm32\n" + long_line(511)},
    {"a name of 500 bytes", std::string(500, 'n') + ":\n" + std::string(500, 'n') + "/imm32\n"},
    {"carriage returns", "90\r\na:\r\na/imm32\r\n"},
    {"bytes that hold a vertical tab or a form feed", "a:\na/imm32\n:\x0b\nb:\nb/imm32\n9\x0c\n"},
    {"labels of labels files",
     "== code\nb8 vga/imm32\na1 equipment/imm32\nhere:\nhere/imm32\n",
     {{"bios.labels", "equipment 0x410\n"}, {"video.labels", "# text mode\nvga b8000\n"}}},
};

class LabelsRoundTrip : public ::testing::TestWithParam<round_trip_case> {};

TEST_P(LabelsRoundTrip, EveryLabelLandsAtItsNextByte) {
  check_round_trip(GetParam().listing, GetParam().args);
}

// Test names may hold letters, digits and '_' only.
std::string case_name(const ::testing::TestParamInfo<round_trip_case>& info) {
  std::string name = info.param.what;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Listings, LabelsRoundTrip, ::testing::ValuesIn(Cases), case_name);

// ---- the edges of hexlink's capacities ----

constexpr size_t Listing_room = 0x5fffff;
constexpr size_t Table_rows = 32768;

// Definitions, each on a line of its own with the reference to itself after
// it, numbered from `first`.
std::string self_referring(size_t first, size_t count) {
  std::string s;
  for (size_t i = first; i < first + count; ++i) {
    const std::string name = 'L' + std::to_string(i);
    s += name + ":\n" + name + "/imm32\n";
  }
  return s;
}

// Padded with comment lines of 500 bytes to exactly `size` bytes, the
// self-referring definitions of `tail` last.
std::string listing_of(size_t size, const std::string& head, const std::string& tail) {
  std::string s = head;
  while (s.size() + tail.size() < size) {
    const size_t n = std::min<size_t>(size - tail.size() - s.size(), 500);
    s += '#';
    s.append(n - 1, 'x');
    if (s.size() + tail.size() < size) s.back() = '\n';
  }
  if (!tail.empty()) s.back() = '\n';
  return s + tail;
}

// count labels for a labels file, of lengths (from the second on) `length`.
std::string names(size_t count, size_t length, size_t last_length) {
  std::string s;
  for (size_t i = 0; i < count; ++i) {
    std::string name(1, 'N');
    name += std::to_string(i);
    name.resize(i + 1 == count ? last_length : length, 'n');
    s += name + " 0\n";
  }
  return s;
}

TEST(LabelsRoundTripAtTheEdges, AListingAsLargeAsHexlinkReads) {
  const std::string listing = listing_of(Listing_room, self_referring(0, 2), self_referring(2, 2));
  ASSERT_EQ(listing.size(), Listing_room);
  check_round_trip(listing);
}

TEST(LabelsRoundTripAtTheEdges, AsManyLabelsAsHexlinksTableHolds) {
  // The labels file's first, then all the listing's: only a few refer to
  // themselves, so that hexlink's linear look-ups stay quick.
  std::string listing = self_referring(0, 2);
  for (size_t i = 2; i < Table_rows - 102; ++i) listing += 'L' + std::to_string(i) + ":\n";
  listing += self_referring(Table_rows - 102, 2);
  check_round_trip(listing, {{"outside", names(100, 8, 8)}});
}

TEST(LabelsRoundTripAtTheEdges, AsManyNameBytesAsHexlinksHeapHolds) {
  // Each name takes its length and 8 bytes of the 0x800000-byte heap: 16512
  // names of 500 bytes, two of 247 and 238 and the listing's L0 take it up to
  // its last byte but one.
  check_round_trip(self_referring(0, 1),
                   {{"outside", names(16512, 500, 500) + names(1, 247, 247).replace(0, 2, "A0") +
                                    names(1, 238, 238).replace(0, 2, "B0")}});
}

struct refusal_case {
  const char* name;
  std::function<std::pair<std::string, files>()> inputs;
  std::string expected_err;
};

void PrintTo(const refusal_case& c, std::ostream* os) {
  *os << c.name;
}

const refusal_case Refusals[] = {
    {"AListingOneByteLarger",
     [] {
       return std::pair{listing_of(Listing_room + 1, self_referring(0, 1), ""), files{}};
     },
     // two lines of 4 and 9 bytes, then lines of 500: byte 0x5fffff is on
     // line 2 + (0x5fffff - 13) / 500 + 1
     "<stdin>:12585:1: error: the listing is 6291456 bytes long, more than the 6291455 (0x5fffff) "
     "that hexlink reads\n"},
    {"OneLabelMore",
     [] {
       std::string listing;
       for (size_t i = 0; i < Table_rows - 99; ++i) listing += 'L' + std::to_string(i) + ":\n";
       return std::pair{listing, files{{"outside", names(100, 8, 8)}}};
     },
     "<stdin>:32669:1: error: too many labels: 'L32668' is label number 32769\n"},
    {"OneNameByteMore",
     [] {
       return std::pair{
           std::string("a:\n"),
           files{{"outside", names(16512, 500, 500) + names(1, 247, 247).replace(0, 2, "A0") +
                                 names(1, 249, 249).replace(0, 2, "B0")}}};
     },
     "outside:16514:1: error: with label "
     "'B0nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn...' "
     "the label names outgrow hexlink's heap\n"},
};

class LabelsRefusedAtTheEdges : public ::testing::TestWithParam<refusal_case> {};

TEST_P(LabelsRefusedAtTheEdges, SaysWhereAndWritesNothing) {
  const auto [listing, args] = GetParam().inputs();
  const outcome o = run_pass(listing, args);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  // The diagnostic's first line; its source line and caret are the golden
  // cases' to show.
  EXPECT_EQ(o.err.substr(0, o.err.find('\n') + 1), GetParam().expected_err);
}

INSTANTIATE_TEST_SUITE_P(Edges, LabelsRefusedAtTheEdges, ::testing::ValuesIn(Refusals),
                         [](const ::testing::TestParamInfo<refusal_case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace hexlink::testing
