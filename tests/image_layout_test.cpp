// The layout as hexlink-image makes it: the image's bytes, the fill held as
// its length, the references written in place, several listings as one, and
// what only an image refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "toolchain/image.h"
#include "toolchain/layout.h"

namespace hexlink::testing {
namespace {

input_file listing(std::string name, std::string text) {
  return {std::move(name), std::move(text), 0};
}

layout_result image_of(const std::vector<input_file>& listings,
                       const std::vector<input_file>& labels = {}) {
  layout_request request;
  request.image = true;
  request.segments = true;
  request.lines = true;
  return lay_out(labels, listings, request);
}

std::string bytes_of(const boot_image& image) {
  std::string out;
  image.write([&](std::string_view b) {
    out += b;
    return 0;
  });
  return out;
}

std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 0xf];
    out += ' ';
  }
  return out;
}

// What each listing becomes: the bytes in order, every reference written as
// hexlink writes it (relative fields from the end of their line), fill up to
// a segment's start.
struct image_case {
  const char* what;
  std::string listing;
  std::string expected;  // the image as hexlink's output would read
};

const image_case Image_cases[] = {
    {"bytes in either case", "ab CD 0f\n", "ab cd 0f "},
    {"a relative call and an absolute load", "e8 there/disp32\nb8 there/imm32\nthere:\nc3\n",
     "e8 05 00 00 00 b8 0a 7c 00 00 c3 "},
    {"disp8 and disp16 back to the start", "start:\n90\neb start/disp8\ne9 start/disp16\n",
     "90 eb fd e9 fa ff "},
    {"a disp32 absolute after a byte that is no call", "b8 x/disp32\nx:\n", "b8 05 7c 00 00 "},
    {"fill up to a segment's start", "90\n== data 7c04\n91\n", "90 00 00 00 91 "},
    {"a start below the running address fills nothing", "90 90\n== data 7c00\n91\n", "90 90 91 "},
    {"a definition drops the rest of its line", "a: 90 90\n91 a/imm8\n", "91 00 "},
};

TEST(ImageLayout, WritesWhatHexlinkWritesAsBytes) {
  for (const image_case& c : Image_cases) {
    SCOPED_TRACE(c.what);
    const layout_result r = image_of({listing("l.hex", c.listing)});
    ASSERT_FALSE(r.failed) << (r.diagnostics.empty() ? "" : r.diagnostics[0].text);
    EXPECT_EQ(hex(bytes_of(r.image)), c.expected);
  }
}

// A segment that starts near the top of the address space asks for nearly
// 4 GiB of fill: held as its length, never as bytes.
TEST(ImageLayout, HoldsAFillAsItsLength) {
  const layout_result r = image_of({listing("l.hex", "90\n== top ffffff00\n55 aa\n")});
  ASSERT_FALSE(r.failed);
  EXPECT_EQ(r.image.size(), uint64_t{0xffffff00} - 0x7c00 + 2);
  EXPECT_EQ(r.image.held(), 3u);
  EXPECT_EQ(r.image.byte_at(0), 0x90);
  EXPECT_EQ(r.image.byte_at(1), 0x00);
  EXPECT_EQ(r.image.byte_at(r.image.size() - 2), 0x55);
  EXPECT_EQ(r.image.byte_at(r.image.size() - 1), 0xaa);
}

// The boot signature is 55 aa at offset 510, wherever the bytes around it
// come from.
TEST(ImageLayout, FindsTheBootSignatureAtOffset510) {
  const layout_result signed_ = image_of({listing("l.hex", "90\n== signature 7dfe\n55 aa\n")});
  EXPECT_TRUE(signed_.image.has_boot_signature());
  const layout_result late = image_of({listing("l.hex", "90\n== signature 7dff\n55 aa\n")});
  EXPECT_FALSE(late.image.has_boot_signature());
  const layout_result short_ = image_of({listing("l.hex", "55 aa\n")});
  EXPECT_FALSE(short_.image.has_boot_signature());
}

// Listings are read as one: addresses run on from one to the next, a
// reference reaches a label of another, each line is counted in its own
// file, and a last line without its newline still ends there.
TEST(ImageLayout, ReadsSeveralListingsAsOne) {
  // The layout's names and texts are views of its inputs, kept here.
  const std::vector<input_file> inputs{listing("one.hex", "e8 two/disp32\n90"),
                                       listing("two.hex", "two:\nc3\n")};
  const layout_result r = image_of(inputs);
  ASSERT_FALSE(r.failed);
  EXPECT_EQ(hex(bytes_of(r.image)), "e8 01 00 00 00 90 c3 ");
  ASSERT_EQ(r.labels.size(), 1u);
  EXPECT_EQ(r.names[r.labels[0].file], "two.hex");
  EXPECT_EQ(r.labels[0].line, 1u);
  ASSERT_EQ(r.lines.size(), 4u);
  EXPECT_EQ(r.lines[1].text, "90");
  EXPECT_EQ(r.lines[3].address, 0x7c06u);
}

// A word of two characters is a byte: hexlink copies any, an image can hold
// only two hex digits. Reported where it stands, once per word.
TEST(ImageLayout, RefusesATwoCharacterWordThatIsNotHex) {
  const layout_result r = image_of({listing("l.hex", "90 od\n0, 90\n")});
  EXPECT_TRUE(r.failed);
  // Each with its note of advice.
  ASSERT_EQ(r.diagnostics.size(), 4u);
  EXPECT_EQ(r.diagnostics[0].kind, finding::not_a_byte);
  EXPECT_EQ(r.diagnostics[1].kind, finding::advice);
  EXPECT_EQ(r.diagnostics[0].line, 1u);
  EXPECT_EQ(r.diagnostics[2].line, 2u);
  EXPECT_NE(r.diagnostics[0].text.find("'od' is not a byte"), std::string::npos);
  // The labels pass, which writes no image, lets hexlink copy it and warns:
  // the same words, the one finding or the other and never both.
  const layout_result labels =
      lay_out({}, std::vector<input_file>{listing("l.hex", "90 od\n0, 90\n")}, {});
  EXPECT_FALSE(labels.failed);
  ASSERT_EQ(labels.diagnostics.size(), 4u);
  for (size_t i = 0; i < 4; i += 2) {
    EXPECT_EQ(r.diagnostics[i].kind, finding::not_a_byte);
    EXPECT_EQ(labels.diagnostics[i].kind, finding::copied_not_a_byte);
    EXPECT_EQ(labels.diagnostics[i].line, r.diagnostics[i].line);
    EXPECT_EQ(labels.diagnostics[i].column, r.diagnostics[i].column);
  }
  EXPECT_NE(labels.diagnostics[0].text.find("'od' is not a byte"), std::string::npos);
}

// The segments as a map shows them: each from its start to the next header,
// with the fill before it.
TEST(ImageLayout, RecordsTheSegments) {
  const std::vector<input_file> inputs{listing("l.hex", "== code\n90 90\n== data 7c10\n01\n")};
  const layout_result r = image_of(inputs);
  ASSERT_FALSE(r.failed);
  ASSERT_EQ(r.segments.size(), 3u);  // the bytes before the first header, then two
  EXPECT_EQ(r.segments[1].name, "code");
  EXPECT_EQ(r.segments[1].start, 0x7c00u);
  EXPECT_EQ(r.segments[1].end, 0x7c02u);
  EXPECT_EQ(r.segments[2].name, "data");
  EXPECT_EQ(r.segments[2].start, 0x7c10u);
  EXPECT_EQ(r.segments[2].end, 0x7c11u);
  EXPECT_EQ(r.segments[2].fill, 14u);
}

// A listing is read in parts at once, the lines of each on their own, and
// the parts placed in order: with parts of a few bytes, cut at every kind of
// line, the layout is the one of a single part in everything it gives. The
// listings make every check of a line and of the running address, so that
// each is made with lines of its run in other parts.
TEST(ImageLayout, ReadingInPartsChangesNothing) {
  struct reading {
    const char* what;
    std::vector<input_file> inputs;
    std::set<finding> made;  // by the single part, with every error shown
    std::vector<input_file> labels_files{};
  };
  // Errors of every time they are found: as a line is read, as a header is
  // placed, as the labels are defined, as the references are resolved (a
  // disp8 too short, advised by the code width of the call before it).
  const std::string errors =
      "start: # the entry\n"
      "e8 far/disp32\n"
      "eb start/disp8 90\n"
      "== code 7c20\n"
      "b8 far/imm32 od\n"
      "90 ; a comment 0d far/disp8\n"
      "here: 90 91\n"
      "== back 7c00\n"
      "75 here/disp8\n"
      "== plain\n"
      "== bad zz # not hex\n"
      "start:\n"
      "e9 nowhere/disp32\n"
      "e9 far/disp16\n"
      "75 far/disp8\n"
      "e8 strat/disp32\n"
      "0f 84 here/disp16/disp32\n" +
      std::string(600, '9') +
      "\n"
      "e8 far/disp32\n"
      "eb far/disp8\n"
      "e9 nowhere/disp32\n"
      "== data 7e00\n"
      "far: c3\n";
  // Warnings only, so that the image and the labels are made too: each
  // check of the running address (a wrap at a byte and at a reference that
  // is warned of as it is read, an overlap, a fill that takes the image just
  // past 16 MiB, a header whose name reads as a start) and each of a line's
  // words.
  const std::string warnings =
      "start:\n"
      "74 start/disp8 90\n"
      "66 E8 start/disp32\n"
      "e8 start/disp8\n"
      "eb start/disp32\n"
      "== back 7b00\n"
      "== 7e00\n"
      "== big 1007c02 90 91\n"
      "90 90 90 90\n"
      "== top fffffff6\n"
      "90 90 90 90\n"
      "90 90 90 90\n"
      "e8 start/disp8\n"
      "== again fffffffe\n"
      "90 90 90 90\n"
      "end: c3\n";
  const std::vector<reading> readings{
      {"errors",
       {listing("one.hex", errors), listing("two.hex", "e8 start/disp32\nlast: ab cd")},
       {finding::not_a_byte, finding::semicolon_comment, finding::segment_overlap,
        finding::bad_segment_start, finding::duplicate_label, finding::undefined_label,
        finding::other_references, finding::width_mismatch, finding::disp8_out_of_range,
        finding::line_too_long, finding::dropped_words}},
      {"warnings",
       {listing("warned.hex", warnings)},
       {finding::segment_overlap, finding::start_as_name, finding::oversized_image,
        finding::dropped_header_words, finding::address_wrap}},
      // A definition found again in its part is reported there, its note on
      // the part's first until the first of all, in an earlier part, listing
      // or labels file, is known.
      {"definitions",
       {listing("one.hex", "a:\nb:\na:\n90\na:\nx/y:\nb:\nc:\nx/y:\na:\nc:\nb:\n" +
                               std::string(501, 'n') + ":\n" + std::string(501, 'n') + ":\n"),
        listing("two.hex", "c:\nd:\nb:\nd:\nc:\na:\n")},
       {finding::duplicate_label, finding::first_definition, finding::name_with_slash,
        finding::name_too_long},
       {listing("f.labels", "b 10\nb 20\n")}},
      // A NUL byte in a part of its own, after the first, and in a line
      // with words after it: the first such line is the one reported.
      {"binary lines",
       {listing("one.hex",
                "90 91\n92 x/imm8 93\n" + std::string("94 \0 95\n\0\n96\n", 11) + "x:\n")},
       {finding::binary_listing}},
  };
  for (const reading& r : readings) {
    for (const bool image : {true, false}) {
      for (const uint32_t max_errors : {0u, 3u}) {
        SCOPED_TRACE(std::string(r.what) + (image ? ", an image" : ", no image") + ", max errors " +
                     std::to_string(max_errors));
        auto laid_out = [&](size_t part_bytes) {
          layout_request request;
          request.image = image;
          request.segments = true;
          request.lines = true;
          request.diagnostics.max_errors = max_errors;
          request.part_bytes = part_bytes;
          return lay_out(r.labels_files, r.inputs, request);
        };
        const layout_result whole = laid_out(SIZE_MAX);
        if (max_errors == 0) {
          std::set<finding> made;
          for (const diagnostic& d : whole.diagnostics) made.insert(d.kind);
          for (const finding f : r.made)
            EXPECT_TRUE(made.count(f) || (image == false && f == finding::not_a_byte))
                << static_cast<int>(f) << " of " << r.what;
        }
        for (const size_t part_bytes : {1, 7, 40, 100, 300}) {
          SCOPED_TRACE(part_bytes);
          const layout_result parts = laid_out(part_bytes);
          EXPECT_EQ(parts.failed, whole.failed);
          ASSERT_EQ(parts.diagnostics.size(), whole.diagnostics.size());
          for (size_t i = 0; i < whole.diagnostics.size(); ++i) {
            const diagnostic& a = parts.diagnostics[i];
            const diagnostic& b = whole.diagnostics[i];
            EXPECT_EQ(
                std::tie(a.file, a.line, a.column, a.width, a.kind, a.level, a.text, a.source),
                std::tie(b.file, b.line, b.column, b.width, b.kind, b.level, b.text, b.source));
          }
          EXPECT_EQ(parts.end_address, whole.end_address);
          ASSERT_EQ(parts.segments.size(), whole.segments.size());
          for (size_t i = 0; i < whole.segments.size(); ++i) {
            const segment& a = parts.segments[i];
            const segment& b = whole.segments[i];
            EXPECT_EQ(std::tie(a.name, a.line, a.start, a.end, a.fill),
                      std::tie(b.name, b.line, b.start, b.end, b.fill));
          }
          ASSERT_EQ(parts.lines.size(), whole.lines.size());
          for (size_t i = 0; i < whole.lines.size(); ++i) {
            const line_record& a = parts.lines[i];
            const line_record& b = whole.lines[i];
            EXPECT_EQ(std::tie(a.file, a.line, a.address, a.fill, a.bytes_begin, a.bytes_end),
                      std::tie(b.file, b.line, b.address, b.fill, b.bytes_begin, b.bytes_end));
          }
          // The fills are held as lengths: the held bytes, the size and the
          // lines' fills above give the image.
          EXPECT_EQ(parts.image.size(), whole.image.size());
          ASSERT_EQ(parts.image.held(), whole.image.held());
          EXPECT_TRUE(std::equal(parts.image.held_bytes(),
                                 parts.image.held_bytes() + parts.image.held(),
                                 whole.image.held_bytes()));
          ASSERT_EQ(parts.labels.size(), whole.labels.size());
          for (size_t i = 0; i < whole.labels.size(); ++i)
            EXPECT_EQ(
                std::tie(parts.labels[i].name, parts.labels[i].address, parts.labels[i].line),
                std::tie(whole.labels[i].name, whole.labels[i].address, whole.labels[i].line));
        }
      }
    }
  }
}

}  // namespace
}  // namespace hexlink::testing
