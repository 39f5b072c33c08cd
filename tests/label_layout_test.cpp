// The labels pass, called directly: the address it gives each definition, the
// diagnostics it reports (kind, file and line) and when it writes nothing, at
// the edges of hexlink's line, listing, table and heap capacities too. The
// exact texts are pinned by the golden cases (tests/golden-labels).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "resolve/emit_output.h"
#include "toolchain/labels_pass.h"
#include "toolchain/layout.h"

namespace hexlink::testing {
namespace {

// Every finding, in the order of toolchain/findings.def.
constexpr finding All_findings[] = {
#define HEXLINK_FINDING(name, level, option) finding::name,
#include "toolchain/findings.def"
#undef HEXLINK_FINDING
};

// Both this switch and All_findings expand the same findings.def, so a kind added there gets its
// name here with no edit to this function. The macro's parameter `name` becomes the case label
// and, through #name, the text returned; level and option are ignored. The macro must be undefined
// after each include, because the next expansion defines it differently.
const char* name_of(finding kind) {
  switch (kind) {
#define HEXLINK_FINDING(name, level, option) \
  case finding::name:                        \
    return #name;
#include "toolchain/findings.def"
#undef HEXLINK_FINDING
  }
  // Reached just by a value that is no enumerator, since each case above returns. It also gives
  // the function a result on the path that falls out of the switch.
  return "?";
}

// A diagnostic as the tests name it: where, and what about.
struct seen {
  // The name as the pass reports it: "<stdin>" for the listing, otherwise the name the input_file
  // was given.
  std::string file;
  // Counted from 1. For a labels file held in part it is the line's number in the file, which can
  // differ from its place in the held text.
  uint32_t line;
  // The kind stands in for the message, so rewording a message leaves the comparisons of this type
  // untouched.
  finding kind;
  // Compares file, line and kind in turn. EXPECT_EQ on two vectors of these relies on it, so the
  // number and the order of the diagnostics are compared too.
  bool operator==(const seen&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// `seen`. Without it a failed comparison would show the raw bytes of the struct in place of, say,
// "<stdin>:3 undefined_label".
void PrintTo(const seen& s, std::ostream* os) {
  *os << s.file << ":" << s.line << " " << name_of(s.kind);
}

// Keeps the pass's own order and leaves out the message text. Nothing is sorted or merged, so a
// test that compares the result also pins that an error comes before its note and one line before
// the next.
std::vector<seen> seen_in(const labels_pass_result& r) {
  std::vector<seen> out;
  for (const diagnostic& d : r.diagnostics) out.push_back({d.file, d.line, d.kind});
  return out;
}

// Takes the listing first because most tests here vary it and need no labels file. The remaining
// parameters of lay_out_labels keep their defaults; the tests that set the unheld size, the error
// limit or a single file's reading state call lay_out_labels directly.
labels_pass_result lay_out(std::string_view listing, const std::vector<input_file>& files = {}) {
  return lay_out_labels(files, listing);
}

// One line of the labels file as the pass is expected to write it. The buffer holds the longest
// result: a space, "0x", eight digits and a newline are 12 characters, and the terminating NUL
// makes 13 of the 16. The name is added outside the buffer, so its length does not matter.
std::string line_of(const std::string& name, uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, " 0x%08x\n", address);
  return name + text;
}

// ---- addresses ----

struct address_case {
  // Shown through SCOPED_TRACE, so a failure names its row of the table.
  const char* what;
  // Fed to the pass as standard input would be; its addresses start at 0x7c00 unless a header
  // moves them.
  std::string listing;
  std::string expected;  // the listing's part of the labels file
  // Labels files given after Known. Being last and having a default, it can be left out of a row.
  std::vector<input_file> files = {};
};

// Names of labels at address 0 for the references of a case, so that it
// needs no definitions of its own.
const input_file Known{"known", "x 0\nxyz 0\n=== 0\n"};
// What Known contributes to the output. It has to follow Known's lines in names and order, as the
// address test puts it before every row's expected text.
const std::string Known_lines = "x 0x00000000\nxyz 0x00000000\n=== 0x00000000\n";

// An address is the start plus the bytes counted so far. In the row of widths, 7c00 grows by 1 for
// imm8 to 7c01, by 2 for imm16 to 7c03, by 4 for imm32 to 7c07, by 1 for disp8 to 7c08, by 2 for
// disp16 to 7c0a, and by 1 + 4 for "e8" and disp32 to 7c0f. In the row that wraps, -1 is ffffffff,
// and two bytes more give 1. Likewise 123456789 keeps its low 32 bits, 23456789.
const address_case Address_cases[] = {
    {"an empty listing", "", ""},
    {"a definition first", "a:\n", "a 0x00007c00\n"},
    {"bytes count one each", "90 90 90\na:\n", "a 0x00007c03\n"},
    {"references of one, three and more bytes count one without a width", "x/imm8 xyz/imm8\na:\n",
     "a 0x00007c02\n"},
    {"widths by metadata",
     "x/imm8\nb:\nx/imm16\nc:\nx/imm32\nd:\nb/disp8\ne:\nb/disp16\nf:\ne8 b/disp32\ng:\n",
     "b 0x00007c01\nc 0x00007c03\nd 0x00007c07\ne 0x00007c08\nf 0x00007c0a\ng 0x00007c0f\n"},
    {"two metadata of one width", "x/imm32/disp32\na:\nx/disp16/imm16\nb:\nx/imm8/disp8\nc:\n",
     "a 0x00007c04\nb 0x00007c06\nc 0x00007c07\n"},
    {"bytes before a definition on its line count", "90 90 a:\nb:\n",
     "a 0x00007c02\nb 0x00007c02\n"},
    {"comments, blank lines and trailing comments count nothing",
     "# 90 90\n\n  \t\r\n90 # 90\na: # 90\n90 #\nb:\n", "a 0x00007c01\nb 0x00007c02\n"},
    {"a second definition on a line is dropped with the rest", "a: b:\n90\nc:\n",
     "a 0x00007c00\nc 0x00007c01\n"},
    {"a start above the running address moves it", "90\n== data 0x7e00\na:\n90\nb:\n",
     "a 0x00007e00\nb 0x00007e01\n"},
    {"a start equal to the running address leaves it", "90 90\n== data 7c02\na:\n",
     "a 0x00007c02\n"},
    {"a start below the running address leaves it", "90 90\n== data 7c01\na:\n", "a 0x00007c02\n"},
    {"a header without a start leaves it", "90\n== data\na:\n", "a 0x00007c01\n"},
    {"bytes before a header on its line count before its start", "90 90 == data 7c02\na:\n",
     "a 0x00007c02\n"},
    {"words after a header's start are not part of the image", "== data 7c10 90 90\na:\n",
     "a 0x00007c10\n"},
    {"start formats as hexlink parses them", "== a 07c10\nx1:\n== b 0x7c20\ny:\n== c 7c30\nz:\n",
     "x1 0x00007c10\ny 0x00007c20\nz 0x00007c30\n"},
    {"a word of three '=' is not a header", "===/imm8\na:\n", "a 0x00007c01\n"},
    {"the address wraps at 2^32 as hexlink's does", "== top -1\n90 90\na:\n", "a 0x00000001\n"},
    {"carriage returns and tabs are whitespace", "\t90\r\n90\t90\ra:\r\n", "a 0x00007c03\n"},
    {"a last line without a newline", "90\na:", "a 0x00007c01\n"},
    {"labels files first, in their order, then the listing",
     "90\nmine:\n",
     "one 0x00000001\ntwo 0x00000002\nthree 0xffffffff\nmine 0x00007c01\n",
     {{"a.labels", "one 1\n# comment\n\n two 0x2 more words\n"}, {"b.labels", "three -1"}}},
    {"labels file addresses as hexlink parses them",
     "",
     "a 0x00007c00\nb 0x00007c00\nc 0x00007c00\nd 0x00000000\ne 0x00000000\nf 0x00000000\n"
     "g 0x23456789\n",
     {{"f", "a 7c00\nb 0x7c00\nc 07c00\nd 0\ne 0x\nf -\ng 123456789\n"}}},
    {"a reference reaches a label of any bytes but whitespace",
     "ab:\n\x01\xff:\nt::\nab/imm8 \x01\xff/imm8 t:/imm8\n",
     "ab 0x00007c00\n\x01\xff 0x00007c00\nt: 0x00007c00\n"},
};

// The rows are meant to be free of errors, because the pass writes no labels after one and there
// would be no addresses to compare.
TEST(LabelLayout, GivesEachDefinitionTheAddressOfTheByteAfterIt) {
  for (const auto& c : Address_cases) {
    SCOPED_TRACE(c.what);
    // Known goes first because labels files are written out in the order given. Placed after the
    // row's own files, its three lines would land in the middle of the output and the comparison
    // with Known_lines in front would fail.
    std::vector<input_file> files{Known};
    files.insert(files.end(), c.files.begin(), c.files.end());
    const labels_pass_result r = lay_out(c.listing, files);
    // Checked before the text: a failed pass gives an empty labels string, and this tells that
    // case from a wrong address.
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.labels, Known_lines + c.expected);
    // Warnings are allowed, since some rows provoke them on purpose: a start below the running
    // address, or words dropped after a definition. An error is not, and printing the kind's
    // severity row by row points at it sooner than `failed` alone.
    for (const diagnostic& d : r.diagnostics) EXPECT_NE(severity_of(d.kind), severity::error);
  }
}

// ---- diagnostics ----

struct diagnostics_case {
  // The row's description, shown when one of its checks fails.
  const char* what;
  std::string listing;
  // The complete list in the order reported, notes included. An empty list therefore demands
  // silence, without so much as a warning.
  std::vector<seen> expected;
  // Last and defaulted, so that a row about the listing alone can stop after its expected
  // diagnostics.
  std::vector<input_file> files = {};
};

// The name the pass gives the listing in its diagnostics, in the place where a labels file's own
// name would stand.
constexpr const char* In = "<stdin>";

// `count` bytes, a hundred a line at most.
std::string bytes_line(size_t count) {
  // The disp8 rows depend on these counts. With 'back' at 7c00 and 126 bytes after it, the first
  // jump starts at 7c7e and its field ends at 7c80, which is -128 from there. The second jump ends
  // at 7c82, and 127 bytes further 'ahead' is at 7d01, which is +127. One byte more in either run
  // gives -129 and +128.
  std::string s;
  // The condition of ?: is the whole `||` expression, so a byte is followed by a newline when it
  // is the hundredth of its line or the last of all. 127 bytes make lines of 100 and 27, and 200
  // make two full lines with no blank one after them. Rows that name a line number after such a
  // run count on this, and a count of 0 gives an empty string.
  for (size_t i = 0; i < count; ++i) s += i % 100 == 99 || i + 1 == count ? "90\n" : "90 ";
  return s;
}

// A line of `content` bytes before its newline: a byte and spaces.
std::string long_line(size_t content) {
  // `content` must be at least 2, or the subtraction would wrap to a huge size. The spaces make
  // the line long without adding to the address: long_line(600) still counts as a single byte of
  // the image.
  return "90" + std::string(content - 2, ' ');
}

const diagnostics_case Diagnostics_cases[] = {
    // lines
    {"a line of 511 bytes and its newline", long_line(511) + "\n", {}},
    {"a last line of 511 bytes without a newline", "90\n" + long_line(511), {}},
    {"a line of 512 bytes and its newline",
     "90\n" + long_line(512) + "\n",
     {{In, 2, finding::line_too_long}, {In, 2, finding::advice}}},
    {"a last line of 512 bytes without a newline",
     long_line(512),
     {{In, 1, finding::line_too_long}, {In, 1, finding::advice}}},
    {"a long line is still laid out",
     long_line(600) + "\na:\nb/imm8\n",
     {{In, 1, finding::line_too_long},
      {In, 1, finding::advice},
      {In, 3, finding::undefined_label},
      {In, 3, finding::undefined_label_advice}}},
    {"a long labels file line",
     "",
     {{"f", 2, finding::line_too_long}, {"f", 2, finding::advice}},
     {{"f", "a 1\nb 2 " + std::string(508, 'x') + "\nc 3 " + std::string(507, 'x') + "\n"}}},
    // references
    {"a reference to no label",
     "b8 nowhere/imm16\n",
     {{In, 1, finding::undefined_label}, {In, 1, finding::undefined_label_advice}}},
    {"a reference to a label defined later", "eb later/disp8\nlater:\n", {}},
    {"a reference to a label of a labels file", "66 b8 far/imm32\n", {}, {{"f", "far b8000\n"}}},
    {"references are looked up by the part before their first '/'",
     "#=data\na//imm32\n/a/imm32\na/b/imm32\na:\n",
     {}},
    {"a reference whose name is empty",
     "///\n",
     {{In, 1, finding::undefined_label},
      {In, 1, finding::advice},
      {In, 1, finding::missing_metadata},
      {In, 1, finding::advice}}},
    {"references in comments, after a definition and after a header's start are not read",
     "# nowhere/imm8\na: nowhere/imm8\n== b 7c00 nowhere/imm8\n",
     {{In, 2, finding::dropped_words},
      {In, 2, finding::advice},
      {In, 3, finding::dropped_header_words},
      {In, 3, finding::advice}}},
    {"a reference without metadata, or with others only; a word without '/' that names no "
     "label is one error, no reference",
     "a\na/im8\na//\na/imm8x\nimm8\na:\n",
     {{In, 1, finding::missing_metadata},
      {In, 1, finding::advice},
      {In, 2, finding::missing_metadata},
      {In, 2, finding::advice},
      {In, 3, finding::missing_metadata},
      {In, 3, finding::advice},
      {In, 4, finding::missing_metadata},
      {In, 4, finding::advice},
      {In, 5, finding::missing_metadata},
      {In, 5, finding::advice}}},
    {"a word without '/' that names no label leaves the name's error to a reference",
     "hello\nb0 hello/imm8\n",
     {{In, 1, finding::missing_metadata},
      {In, 1, finding::advice},
      {In, 2, finding::undefined_label},
      {In, 2, finding::undefined_label_advice}}},
    {"a name that reads as a sum gets no suggestion",
     "be text+1/imm16\ntext:\n",
     {{In, 1, finding::undefined_label}, {In, 1, finding::undefined_label_advice}}},
    {"a metadata must be whole",
     "a/imm322\na/imm3\na:\n",
     {{In, 1, finding::missing_metadata},
      {In, 1, finding::advice},
      {In, 2, finding::missing_metadata},
      {In, 2, finding::advice}}},
    {"two width metadata that hexlink counts and writes differently",
     "a/imm8/imm32\na/imm16/imm32\na/imm8/imm16\na/imm16/disp32\na/disp8/disp32\n"
     "a/disp16/disp32\na/disp8/imm16\na/imm32/disp16\na:\n",
     {{In, 1, finding::width_mismatch},
      {In, 1, finding::advice},
      {In, 2, finding::width_mismatch},
      {In, 2, finding::advice},
      {In, 3, finding::width_mismatch},
      {In, 3, finding::advice},
      {In, 4, finding::width_mismatch},
      {In, 4, finding::advice},
      {In, 5, finding::width_mismatch},
      {In, 5, finding::advice},
      {In, 6, finding::width_mismatch},
      {In, 6, finding::advice}}},
    {"each of the six metadata will do",
     "b0 low/imm8\nb8 a/imm16\n66 b8 a/imm32\neb a/disp8\ne9 a/disp16\ne8 a/disp32\n"
     "a/x/disp16\na:\n",
     {},
     {{"f", "low 10\n"}}},
    {"a name defined nowhere: one error at its first reference, a note at its second",
     "e8 prnt/disp16\n90\ne8 prnt/disp16\nb8 prnt\ne8 prnt/disp16\nprint:\n",
     {{In, 1, finding::undefined_label},
      {In, 6, finding::suggested_definition},
      {In, 3, finding::other_references},
      {In, 4, finding::missing_metadata},
      {In, 4, finding::advice}}},
    {"two references on one line of a name defined nowhere",
     "x/imm8 x/imm8\n",
     {{In, 1, finding::undefined_label},
      {In, 1, finding::undefined_label_advice},
      {In, 1, finding::other_references}}},
    // bytes and comments as an assembler writes them
    {"a byte with a stray character, a 0x prefix or an h suffix",
     "0d,\n,0d\n(0d)\n0d;\n0x0d\n0Xd\n0dh\n0FFH\nb0 0D.\n",
     {{In, 1, finding::malformed_byte},
      {In, 1, finding::advice},
      {In, 2, finding::malformed_byte},
      {In, 2, finding::advice},
      {In, 3, finding::malformed_byte},
      {In, 3, finding::advice},
      {In, 4, finding::malformed_byte},
      {In, 4, finding::advice},
      {In, 5, finding::malformed_byte},
      {In, 5, finding::advice},
      {In, 6, finding::malformed_byte},
      {In, 6, finding::advice},
      {In, 7, finding::malformed_byte},
      {In, 7, finding::advice},
      {In, 8, finding::malformed_byte},
      {In, 8, finding::advice},
      {In, 9, finding::malformed_byte},
      {In, 9, finding::advice}}},
    {"words near a byte that are none: names, numbers, references, labels",
     "ach\nab_\n0x7c00\n0d,/imm8\n0dh\n0dh:\n",
     {{In, 1, finding::missing_metadata},
      {In, 1, finding::advice},
      {In, 2, finding::missing_metadata},
      {In, 2, finding::advice},
      {In, 3, finding::missing_metadata},
      {In, 3, finding::advice},
      {In, 4, finding::undefined_label},
      {In, 6, finding::suggested_definition},
      {In, 5, finding::missing_metadata},
      {In, 5, finding::advice}}},
    {"a comment begun with ';': one error for the line, its words unchecked",
     "90 ; jump to nowhere/imm8 x\n;\n;; again x\nb8 x/imm16 ; x/imm8/imm32\na: ; c\n",
     {{In, 1, finding::semicolon_comment},
      {In, 1, finding::advice},
      {In, 2, finding::semicolon_comment},
      {In, 2, finding::advice},
      {In, 3, finding::semicolon_comment},
      {In, 3, finding::advice},
      {In, 4, finding::undefined_label},
      {In, 4, finding::undefined_label_advice},
      {In, 4, finding::semicolon_comment},
      {In, 4, finding::advice},
      {In, 5, finding::dropped_words},
      {In, 5, finding::advice}}},
    {"a comment glued to a word, a header without its space, a byte order mark: one error "
     "for the line each",
     "b0 10# set x/imm8\nx/imm8# y\n==signature 7dfe\n\xef\xbb\xbf# A boot sector\n"
     "a#b/imm8 ===/imm8 ==x:\nxy/imm32/imm32#abcdef\n90 abcdefghij#klmnopq/imm8\n",
     {{In, 1, finding::glued_comment},
      {In, 1, finding::advice},
      {In, 2, finding::glued_comment},
      {In, 2, finding::advice},
      {In, 3, finding::glued_header},
      {In, 3, finding::advice},
      {In, 4, finding::byte_order_mark},
      {In, 4, finding::advice},
      // a '#' in a name, "===" as a name, and a definition "==x" are no mistakes
      {In, 5, finding::undefined_label},
      {In, 5, finding::undefined_label_advice},
      {In, 5, finding::undefined_label},
      {In, 5, finding::suggested_definition},
      // nor in a long name; in a long word's metadata it is
      {In, 6, finding::glued_comment},
      {In, 6, finding::advice},
      {In, 7, finding::undefined_label},
      {In, 7, finding::undefined_label_advice}}},
    {"a labels file saved with a byte order mark: one error, and its first name read without it",
     "66 b8 vga/imm32\n",
     {{"f", 1, finding::byte_order_mark}, {"f", 1, finding::advice}},
     {{"f", "\xef\xbb\xbfvga b8000\ncount 20\n"}}},
    {"a byte order mark alone before the first name, and one on a later line, which is a name's",
     "b0 count/imm8\n",
     {{"f", 1, finding::byte_order_mark}, {"f", 1, finding::advice}},
     {{"f", "\xef\xbb\xbf count 20\n"}, {"g", "# c\n\xef\xbb\xbfx 1\n"}}},
    {"a listing that holds NUL bytes: one error, at the first line that does",
     std::string("90\nx/imm8\n\xea\x05\x00\x00 foo\n\x00\x00\n== a 1\n", 29),
     {{In, 2, finding::undefined_label},
      {In, 2, finding::undefined_label_advice},
      {In, 3, finding::binary_listing},
      {In, 3, finding::advice},
      // the lines without a NUL are read on
      {In, 5, finding::segment_overlap},
      {In, 5, finding::segment_overlap_advice}}},
    // disp8
    {"disp8 reaches -128 and +127",
     "back:\n" + bytes_line(126) + "eb back/disp8\neb ahead/disp8\n" + bytes_line(127) + "ahead:\n",
     {}},
    {"disp8 does not reach -129 or +128",
     "back:\n" + bytes_line(127) + "eb back/disp8\neb ahead/disp8\n" + bytes_line(128) + "ahead:\n",
     {{In, 4, finding::disp8_out_of_range},
      {In, 4, finding::advice},
      {In, 5, finding::disp8_out_of_range},
      {In, 5, finding::advice}}},
    {"only disp8 deciding is measured: imm8, imm16 and imm32 come before it",
     "a/imm8/disp8 #=data\na/disp8/imm16\na/imm32/disp8\n" + bytes_line(200) + "a:\n",
     // ... though imm8 does not hold the address
     {{In, 1, finding::truncation}, {In, 1, finding::advice}}},
    {"disp8 comes before disp16 and disp32",
     "a/disp16/disp8\ne8 a/disp32/disp8\n" + bytes_line(200) + "a:\n",
     // ... and so they are counted wider than they are written
     {{In, 1, finding::width_mismatch},
      {In, 1, finding::advice},
      {In, 1, finding::disp8_out_of_range},
      {In, 1, finding::advice},
      {In, 2, finding::width_mismatch},
      {In, 2, finding::advice},
      {In, 2, finding::disp8_out_of_range},
      {In, 2, finding::advice}}},
    {"disp8 to a label of a labels file",
     "eb far/disp8\neb near/disp8\n",
     {{In, 1, finding::disp8_out_of_range}, {In, 1, finding::advice}},
     {{"f", "far b8000\nnear 7c00\n"}}},
    {"disp8 to a label whose address is bad is not measured",
     "eb bad/disp8\n",
     {{"f", 1, finding::bad_address}, {"f", 1, finding::advice}},
     {{"f", "bad 0xB8000\n"}}},
    // segment headers
    {"a start that is not lowercase hex",
     "== a 7C00\n== b 0X7c00\n== c --1\n== d # c\n== e 7c00:\n== f 0x\n== g -\n",
     {{In, 1, finding::bad_segment_start},
      {In, 1, finding::advice},
      {In, 2, finding::bad_segment_start},
      {In, 2, finding::advice},
      {In, 3, finding::bad_segment_start},
      {In, 3, finding::advice},
      {In, 4, finding::bad_segment_start},
      {In, 4, finding::advice},
      {In, 5, finding::bad_segment_start},
      {In, 5, finding::advice},
      // "0x" and "-" are numbers to hexlink: 0, below the running address
      {In, 6, finding::segment_overlap},
      {In, 6, finding::segment_overlap_advice},
      {In, 7, finding::segment_overlap},
      {In, 7, finding::segment_overlap_advice}}},
    {"a start below the running address",
     "90 90\n== a 7c00\n== b 7c02\n90\n== c 0x7c01\n",
     {{In, 2, finding::segment_overlap},
      {In, 2, finding::segment_overlap_advice},
      {In, 5, finding::segment_overlap},
      {In, 5, finding::segment_overlap_advice}}},
    {"a header with a start is not a definition's line: a start below it warns",
     "90 90 == a 7c01\n",
     {{In, 1, finding::segment_overlap}, {In, 1, finding::segment_overlap_advice}}},
    {"a start above 16 MiB of image warns once",
     "== big 1007c00\n90\n== more 1007c02\n== top ffffffff\n",
     {{In, 3, finding::oversized_image}, {In, 3, finding::advice}}},
    {"a line that takes the running address to 2^32 or past it",
     "== top fffffffe\n90\n90 90\n== back 10\n90\n== again fffffffd\n90 90 90\n90\n",
     {{In, 1, finding::oversized_image},
      {In, 1, finding::advice},
      {In, 3, finding::address_wrap},
      {In, 3, finding::advice},
      {In, 7, finding::address_wrap},
      {In, 7, finding::advice}}},
    {"a header whose one word reads as a start",
     "== 7e00\n== 0x7e00\n== -1\n== data\n== cafe\n== a1\n== 7e00 # c\n",
     {{In, 1, finding::start_as_name},
      {In, 1, finding::advice},
      {In, 2, finding::start_as_name},
      {In, 2, finding::advice},
      {In, 3, finding::start_as_name},
      {In, 3, finding::advice},
      {In, 7, finding::bad_segment_start},
      {In, 7, finding::advice}}},
    {"words after a header's start, once a line",
     "== a 7c00 90 90 # c\n== b 7c00 # c\n== c\n== d 7C00 90\n",
     {{In, 1, finding::dropped_header_words},
      {In, 1, finding::advice},
      {In, 4, finding::bad_segment_start},
      {In, 4, finding::advice},
      {In, 4, finding::dropped_header_words},
      {In, 4, finding::advice}}},
    // what hexlink writes
    {"imm8 and imm16 hold an address that fits them, or a small negative one",
     "b0 low/imm8\nb0 neg/imm8\nb8 mid/imm16\nb8 neg16/imm16\nb0 mid/imm8\nb8 far/imm16\n"
     "b0 negbig/imm8\n66 b8 far/imm32\nb0 far/imm8/imm32\nbad/imm8\n",
     {{"f", 7, finding::bad_address},
      {"f", 7, finding::advice},
      {In, 5, finding::truncation},
      {In, 5, finding::advice},
      {In, 6, finding::truncation},
      {In, 6, finding::advice},
      {In, 7, finding::truncation},
      {In, 7, finding::advice},
      // a width mismatch is the fault, not the address
      {In, 9, finding::width_mismatch},
      {In, 9, finding::advice}},
     {{"f", "low ff\nneg -80\nmid ffff\nneg16 -8000\nfar 10000\nnegbig -81\nbad G\n"}}},
    // the decoded code (each listing's flow from its first byte)
    {"a relative field whose instruction ends before its line, once a line",
     "a:\n74 a/disp8 90\n0f 85 a/disp16 90 90 # c\ne8 a/disp16 90\n74 a/disp8 74 a/disp8\n"
     "74 a/disp8 # 90\n74 a/disp8 b: 90\nc3\n",
     {{In, 2, finding::relative_not_last},
      {In, 2, finding::advice},
      {In, 3, finding::relative_not_last},
      {In, 3, finding::advice},
      {In, 4, finding::relative_not_last},
      {In, 4, finding::advice},
      {In, 5, finding::relative_not_last},
      {In, 5, finding::advice},
      {In, 7, finding::dropped_words},
      {In, 7, finding::advice}}},
    {"a call's displacement too narrow",
     "e8 a/disp8\na:\nc3\n",
     {{In, 1, finding::operand_width}, {In, 1, finding::advice}}},
    {"a short jump's displacement too wide",
     "74 a/disp16\na:\nc3\n",
     {{In, 1, finding::operand_width}, {In, 1, finding::advice}}},
    {"a stray byte before a displacement",
     "e8 00 a/disp16\na:\nc3\n",
     {{In, 1, finding::operand_field}, {In, 1, finding::advice}}},
    {"a disp32 call in 16-bit code",
     "e8 a/disp32\na:\nc3\n",
     {{In, 1, finding::code_mode}, {In, 1, finding::advice}}},
    {"a disp16 call in code marked 32-bit",
     "#=code32\ne8 a/disp16\na:\nc3\n90 90\n",
     {{In, 2, finding::code_mode}, {In, 2, finding::advice}}},
    {"a call written absolute, a memory operand written relative",
     "e8 a/imm16\nff 26 a/disp16\na:\nc3\n",
     {{In, 1, finding::operand_kind},
      {In, 1, finding::advice},
      {In, 2, finding::operand_kind},
      {In, 2, finding::advice}}},
    {"an instruction cut short at its line's end",
     "c6 06 a/imm16\nc3\na:\n",
     {{In, 1, finding::cut_instruction}, {In, 1, finding::advice}}},
    {"a far jump's offset of the other mode's width, and its selector forgotten",
     "ea a/imm32 00 00\na:\nc3\n",
     {{In, 1, finding::far_pointer}, {In, 1, finding::advice}}},
    {"widths that fit, and a line reached by no flow",
     "a:\n74 a/disp8\ne8 a/disp16\ne2 a/disp8\n0f 84 a/disp16\ne9 a/disp16\ne8 a/disp8\n",
     {}},
    {"a call's disp32 that hexlink writes absolute",
     "66 e8 a/disp32\na:\nc3\n",
     {{In, 1, finding::operand_kind}, {In, 1, finding::advice}}},
    {"a call's or jump's disp32 that hexlink measures from the end of its line",
     "66\ne8 a/disp32\n#=code32\ne8 a/disp32\n0f 8A a/disp32\nff 15 a/disp32\na:\nc3\n",
     {}},
    {"two-character words that are not bytes, each",
     "zz 90 0g\nG0\n# zz\na: zz\n== s zz\nAb\n",
     {{In, 1, finding::copied_not_a_byte},
      {In, 1, finding::advice},
      {In, 1, finding::copied_not_a_byte},
      {In, 1, finding::advice},
      {In, 2, finding::copied_not_a_byte},
      {In, 2, finding::advice},
      {In, 4, finding::dropped_words},
      {In, 4, finding::advice},
      {In, 5, finding::bad_segment_start},
      {In, 5, finding::advice}}},
    // definitions
    {"a label defined twice, or three times",
     "a:\nb:\na:\na:\n",
     {{In, 3, finding::duplicate_label},
      {In, 1, finding::first_definition},
      {In, 4, finding::duplicate_label},
      {In, 1, finding::first_definition}}},
    {"a label defined in a labels file and in the listing",
     "90\nx:\n",
     {{In, 2, finding::duplicate_label}, {"f", 2, finding::first_definition}},
     {{"f", "w 1\nx 2\n"}}},
    {"a label defined in two labels files",
     "",
     {{"g", 1, finding::duplicate_label}, {"f", 1, finding::first_definition}},
     {{"f", "x 1\n"}, {"g", "x 2\n"}}},
    {"names no reference can reach",
     ":\na/b:\n/a:\nb/:\n",
     {{In, 1, finding::empty_name},
      {In, 2, finding::name_with_slash},
      {In, 2, finding::advice},
      {In, 3, finding::name_with_slash},
      {In, 3, finding::advice},
      {In, 4, finding::name_with_slash},
      {In, 4, finding::advice}}},
    {"a labels file name with a '/'",
     "",
     {{"f", 1, finding::name_with_slash}, {"f", 1, finding::advice}},
     {{"f", "a/b 1\n"}}},
    {"a name of 500 bytes fits a labels file line, 501 do not",
     std::string(500, 'n') + ":\n" + std::string(501, 'm') + ":\n",
     {{In, 2, finding::name_too_long}, {In, 2, finding::advice}}},
    {"words after a definition",
     "a: 90\nb: # c\nc: d:\n",
     {{In, 1, finding::dropped_words},
      {In, 1, finding::advice},
      {In, 3, finding::dropped_words},
      {In, 3, finding::advice}}},
    // labels files
    {"a labels file line without an address",
     "",
     {{"f", 1, finding::missing_address},
      {"f", 1, finding::advice},
      {"f", 2, finding::missing_address},
      {"f", 2, finding::advice}},
     {{"f", "a\nb # 7c00\n"}}},
    {"a labels file address that is not lowercase hex",
     "",
     {{"f", 1, finding::bad_address},
      {"f", 1, finding::advice},
      {"f", 2, finding::bad_address},
      {"f", 2, finding::advice},
      {"f", 3, finding::bad_address},
      {"f", 3, finding::advice}},
     {{"f", "a 7C00\nb 0X1\nc --1\nd 0x1 ZZ\n"}}},
    {"a labels file label with a bad address still counts as defined",
     "b8 a/imm16\na:\n",
     {{"f", 1, finding::bad_address},
      {"f", 1, finding::advice},
      {In, 2, finding::duplicate_label},
      {"f", 1, finding::first_definition}},
     {{"f", "a G\n"}}},
    {"a listing named as a labels file: one error for it, its lines unread",
     "start:\n",
     {{"a.hex", 2, finding::listing_as_labels_file},
      {"a.hex", 2, finding::advice},
      {"b.hex", 1, finding::listing_as_labels_file},
      {"b.hex", 1, finding::advice},
      {"c.hex", 1, finding::listing_as_labels_file},
      {"c.hex", 1, finding::advice},
      {"d.hex", 1, finding::listing_as_labels_file},
      {"d.hex", 1, finding::advice}},
     {{"a.hex", "# boot\nstart:\nbad\n"},
      {"b.hex", "== code 7c00\n"},
      {"c.hex", "fa # cli\n"},
      {"d.hex", "e8 print/disp16\n"}}},
    {"labels files whose first lines are a labels file's",
     "",
     {{"f", 3, finding::missing_address}, {"f", 3, finding::advice}},
     {{"f", "e8 0x10\nx 7c00 90 90\nfa\n"}}},
    // order
    {"labels files first, then the listing, by line, then by place on the line",
     "y/imm8 x/imm8 a:\nb\n",
     {{"f", 1, finding::missing_address},
      {"f", 1, finding::advice},
      {"g", 1, finding::missing_address},
      {"g", 1, finding::advice},
      {In, 1, finding::undefined_label},
      {In, 1, finding::undefined_label_advice},
      {In, 1, finding::undefined_label},
      {In, 1, finding::undefined_label_advice},
      {In, 2, finding::missing_metadata},
      {In, 2, finding::advice}},
     {{"f", "p\n"}, {"g", "q\n"}}},
};

// What the texts suggest: a name or a metadata near the one written, the
// byte a word meant, the lines of a name's other references, the long form
// of a short jump. The golden cases show them whole.
struct text_case {
  // Names the row in a failure's trace.
  const char* what;
  std::string listing;
  // A part of the message rather than the whole, so a row pins just the suggestion it is about.
  // Where it holds a newline, it runs on from one diagnostic's text into the next one's.
  std::string expected;  // in the text of the first diagnostic
  // Needed by rows whose near names come from outside the listing, or whose labels file is itself
  // the mistake.
  std::vector<input_file> files = {};
};

const text_case Text_cases[] = {
    {"a misspelt metadata", "x/dsp16\nx:\n", "; did you mean 'x/disp16'?"},
    {"a metadata in capitals", "x/note/DISP16\nx:\n", "; did you mean 'x/note/disp16'?"},
    {"a metadata cut short", "x/disp\nx:\n", "; did you mean 'x/disp8'?"},
    {"no metadata near", "x/note\nx:\n",
     "; add the one that says how its label's address is written, as in 'x/imm32'"},
    {"a name near a label of the listing", "e8 prnt/disp16\nprint:\n",
     "undefined label 'prnt'; did you mean 'print'?\n'print' is defined here\n"},
    {"a name in other capitals", "e8 PRINT/disp16\nprint:\n",
     "undefined label 'PRINT'; did you mean 'print'?\n'print' is defined here\n"},
    {"names of a labels file, nearest first and at most three, each with its note",
     "e8 abcdefgh/disp16\n",
     "; did you mean 'abcdefgx', 'abcdefgh1' or 'abcdxfgx'?\n'abcdefgx' is defined here\n"
     "'abcdefgh1' is defined here\n'abcdxfgx' is defined here\n",
     {{"f", "abcdxfgx 1\nabcdefgx 2\nabcdefgh1 3\nabxdxfgx 4\n"}}},
    {"a name that reads as a sum", "be text+1/imm16\ntext:\n",
     "undefined label 'text+1': a name may hold '+', but hexlink adds nothing to a label's "
     "address\nfor the address of a byte past a label, define a label at that byte ('text_1:' "
     "on the line before it) and refer to that\n"},
    {"a word without '/' that names no label", "fa\nhello\n",
     "'hello' is neither a byte nor a label reference\n"
     "a byte is two hex digits, a label reference 'NAME/METADATA'\n"},
    {"a swap of two letters is one edit", "e8 pirnt/disp16\nprint:\n", "did you mean 'print'"},
    {"no name near", "e8 zzzz/disp16\nprint:\n", "in a labels file named on the command line"},
    {"a name of one byte is near another only by case", "b8 q/imm8 B/imm8\nx:\nb:\n",
     "in a labels file named on the command line\nundefined label 'B'; did you mean 'b'?\n"
     "'b' is defined here\n"},
    {"the other references of a name", "x/imm8\nx/imm8 x/imm8\nx/imm8\n",
     "'x' is also referred to on lines 2 and 3"},
    {"many other references",
     "x/imm8\nx/imm8\nx/imm8\nx/imm8\nx/imm8\nx/imm8\nx/imm8\nx/imm8\nx/imm8\nx/imm8\nx/imm8\n",
     "'x' is also referred to on lines 2, 3, 4, 5, 6, 7, 8, 9 and 2 more"},
    {"a byte with a stray character", "b0 0d,\n",
     "malformed byte '0d,'; did you mean '0d'?\nhexlink reads a word of other than two "
     "characters as a label reference; write a byte as two hex digits"},
    {"a short jmp in 16-bit code", "e8 x/disp16\neb far/disp8\n" + bytes_line(200) + "far:\nx:\n",
     "use the jump's long form, e9 with 'far/disp16' in 16-bit code, 'far/disp32' in 32-bit "
     "code, or move the label closer"},
    {"a short jcc in 32-bit code", "e8 x/disp32\n7C far/disp8\n" + bytes_line(200) + "far:\nx:\n",
     "use the jump's long form, 0f 8c with 'far/disp16' in 16-bit code, 'far/disp32' in 32-bit "
     "code"},
    {"a loop, in code of no known width", "e2 far/disp8\n" + bytes_line(200) + "far:\n",
     "'e2' (loop) has no long form: have it reach a jump that does, e9 with 'far/disp16' in "
     "16-bit code, 'far/disp32' in 32-bit code, or move the label closer"},
    {"a listing named as a labels file",
     "",
     "'p.hex' reads as a listing, not as a labels file\n"
     "this line is a label's definition, where a labels file has 'NAME ADDRESS'; the listing "
     "goes on standard input: hexlink-labels < p.hex",
     {{"p.hex", "start:\n"}}},
};

// Complements the table of kinds: that one pins which diagnostics come and where, this one what
// they tell the user to write instead.
TEST(LabelLayout, SuggestsWhatWasMeant) {
  for (const auto& c : Text_cases) {
    SCOPED_TRACE(c.what);
    const labels_pass_result r = lay_out(c.listing, c.files);
    // Joins the texts of all the diagnostics, a newline after each, before searching. A suggestion
    // can then be matched together with the note that follows it, as in "did you mean 'print'?"
    // and "'print' is defined here". The joined text is also what a failure prints.
    std::string all;
    for (const diagnostic& d : r.diagnostics) all += d.text + "\n";
    EXPECT_NE(all.find(c.expected), std::string::npos) << all;
  }
}

// The suggestions for names defined nowhere are bounded: a listing of
// bench size whose every reference names a label defined nowhere, each a
// near miss of one of 32,768, is checked in a moment.
TEST(LabelLayout, SuggestsInBoundedTime) {
  // Every misspelt name is distinct, so each is a first reference and earns an error of its own; a
  // repeated name would be folded into a note about other references. "lable7" is one swap of
  // letters from "label7", which makes the search for a near name do real work.
  std::string listing;
  for (int i = 0; i < 32768; ++i) listing += "label" + std::to_string(i) + ":\n";
  for (int i = 0; i < 200000; ++i) listing += "e8 lable" + std::to_string(i) + "/disp16\n";
  diagnostic_options every;
  // Zero lifts the limit on reported errors, without which the count of 200,000 expected below
  // could not be reached.
  every.max_errors = 0;
  // A steady clock is unaffected by changes to the system's time, so the difference taken below is
  // true elapsed time.
  const auto start = std::chrono::steady_clock::now();
  // The third argument is the number of listing bytes that exist beyond those passed in; here the
  // listing is whole, so it is 0.
  const labels_pass_result r = lay_out_labels({}, listing, 0, every);
  const auto took = std::chrono::steady_clock::now() - start;
  size_t errors = 0;
  // Adds 1 for each error and 0 for the notes that come with them, since the comparison yields a
  // bool.
  for (const diagnostic& d : r.diagnostics) errors += d.kind == finding::undefined_label;
  EXPECT_EQ(errors, 200000u);
  // Generous on purpose for slow machines, yet a plain comparison of each unknown name with each
  // label would take 200,000 x 32,768, about 6.5 billion, edit distances. It is the growth of the
  // work that this guards, not its exact speed.
  EXPECT_LT(took, std::chrono::seconds(20));
}

// Runs the whole table through one pass each and checks three things that must agree: the
// diagnostics, the failure flag and the output.
TEST(LabelLayout, ReportsEveryProblemOnItsLine) {
  for (const auto& c : Diagnostics_cases) {
    SCOPED_TRACE(c.what);
    const labels_pass_result r = lay_out(c.listing, c.files);
    // An exact match, so an extra diagnostic fails a row just as a missing one does.
    EXPECT_EQ(seen_in(r), c.expected);
    bool any_error = false;
    for (const diagnostic& d : r.diagnostics)
      any_error = any_error || severity_of(d.kind) == severity::error;
    // The flag must be set exactly when some diagnostic has the severity of an error. Rows that
    // give warnings alone therefore check that these do not fail the pass, and rows that give
    // errors check that the flag is not forgotten.
    EXPECT_EQ(r.failed, any_error);
    // No half-made labels file: nothing after any error.
    if (any_error) {
      // Rows without an error are not checked for their labels here; the address table covers
      // those.
      EXPECT_EQ(r.labels, "");
    }
  }
}

// The 90 after "a:" is dropped and counts nothing, so 'a' is at 7c00. The two bytes of the next
// line bring the address to 7c02, the header's start of 7c00 lies below that and moves nothing,
// and 'c' gets 7c02.
TEST(LabelLayout, WritesTheLabelsDespiteWarnings) {
  const labels_pass_result r = lay_out("a: 90\n90 90\n== b 7c00\nc:\n");
  EXPECT_FALSE(r.failed);
  // Both labels are written although two warnings were given: a warning leaves the output
  // complete, where an error would empty it.
  EXPECT_EQ(r.labels, "a 0x00007c00\nc 0x00007c02\n");
  EXPECT_EQ(seen_in(r), (std::vector<seen>{{In, 1, finding::dropped_words},
                                           {In, 1, finding::advice},
                                           {In, 3, finding::segment_overlap},
                                           {In, 3, finding::segment_overlap_advice}}));
}

TEST(LabelLayout, FormatsDiagnosticsAsCompilersDo) {
  // One diagnostic of each severity, built by hand so that the format is checked apart from the
  // pass. The severity is not given here; it follows from the kind.
  const std::vector<diagnostic> d{{"f.labels", 3, finding::duplicate_label, "first"},
                                  {"<stdin>", 1, finding::first_definition, "second"},
                                  {"<stdin>", 12, finding::dropped_words, "third"}};
  // The warning alone ends in its option's name in brackets; the error and the note have none. The
  // program name passed in does not show up in any of these three lines, because each has a file
  // and a line to begin with.
  EXPECT_EQ(format_diagnostics(d, "hexlink-labels"),
            "f.labels:3: error: first\n<stdin>:1: note: second\n<stdin>:12: warning: third "
            "[-Wdropped-words]\n");
}

// ---- hexlink's capacities ----

// A listing of exactly `size` bytes: the labels' definitions first, each on
// a line of its own, then comment lines.
std::string listing_of(size_t size, size_t labels = 0) {
  // `size` is a lower bound once labels are asked for: listing_of(0, n) gives just the n
  // definitions, with no comment after them. Since the result holds no bytes of an image, every
  // label in it lies at the start address.
  std::string s;
  s.reserve(size);
  for (size_t i = 0; i < labels; ++i) {
    s += 'L';
    s += std::to_string(i);
    s += ":\n";
  }
  // Each round adds exactly n bytes, a '#' and n - 1 times 'x', so the loop ends at `size` and
  // never beyond it. With no labels, a size of 1001 gives two lines of 500 bytes and a final lone
  // '#'.
  while (s.size() < size) {
    const size_t n = std::min<size_t>(size - s.size(), 500);
    s += '#';
    s.append(n - 1, 'x');
    // The newline replaces the last 'x' instead of being added, which keeps a full line at 500
    // bytes with its newline, below the limit of 511. The last line gets none, so the listing ends
    // without a newline; a caller that appends more must begin with one.
    if (s.size() < size) s.back() = '\n';
  }
  return s;
}

// A labels file of distinct names, with the lengths given.
input_file names_file(const std::vector<size_t>& lengths) {
  // Every label gets the address 0, as these tests concern the number and length of names and not
  // their values.
  std::string s;
  for (size_t i = 0; i < lengths.size(); ++i) {
    std::string name(1, 'N');
    name += std::to_string(i);
    // Pads the name to its length, or cuts it if it is longer, so a length must leave room for the
    // 'N' and all the digits. The padding letter is no digit, which keeps names apart: "N1nn" and
    // "N10n" differ even at equal length.
    name.resize(lengths[i], 'n');
    s += name + " 0\n";
  }
  return {"names", s};
}

// Makes `count` equal lengths followed by those in `then`. The tests use the equal part to come
// close to a capacity and the few at the end to hit it exactly.
std::vector<size_t> lengths(size_t count, size_t length, std::vector<size_t> then = {}) {
  std::vector<size_t> all(count, length);
  all.insert(all.end(), then.begin(), then.end());
  return all;
}

// The upper edge that is still accepted: a listing of exactly the limit gives no diagnostic at
// all, not even a warning that it is nearly full.
TEST(LabelLayout, AcceptsAListingAsLargeAsHexlinkReads) {
  const labels_pass_result r = lay_out(listing_of(Listing_limit));
  EXPECT_FALSE(r.failed);
  EXPECT_TRUE(r.diagnostics.empty());
}

TEST(LabelLayout, RefusesALargerListingAtTheLineThatPassesTheLimit) {
  // A single byte too many, so this and the test above pin the limit between them.
  const std::string listing = listing_of(Listing_limit + 1);
  // Lines of 500 bytes: the byte at 0x5fffff lies on the line that holds it.
  const auto line = static_cast<uint32_t>(Listing_limit / 500 + 1);
  EXPECT_EQ(seen_in(lay_out(listing)), (std::vector<seen>{{In, line, finding::listing_too_large},
                                                          {In, line, finding::advice}}));
  // More lines after the limit change neither the line reported nor the number of diagnostics. The
  // "\n" is needed because listing_of ends without one; otherwise the two parts would share a
  // line.
  EXPECT_EQ(
      seen_in(lay_out(listing + "\n" + listing_of(1000))),
      (std::vector<seen>{{In, line, finding::listing_too_large}, {In, line, finding::advice}}));
}

// An input held only in part: checked up to the line that passes its room,
// that line reported with the whole input's size, and nothing after it read
// (a word cut there would be reported wrongly).
TEST(LabelLayout, AnInputHeldInPartIsReportedWithItsWholeSize) {
  // The comments stop 100 bytes short of the limit, so that the line started below is the one that
  // crosses it.
  std::string listing = listing_of(Listing_limit - 100) + "\nstart:\n";
  // "e8 start/disp16 " is 16 bytes long, hence the 16 subtracted. listing.size() is read before
  // the append takes place, so the run of 'x' fills exactly what is left up to Listing_held. That
  // run is the word cut off where the held part ends: read as a word, it would be reported as
  // lacking metadata.
  listing += "e8 start/disp16 " + std::string(Listing_held - listing.size() - 16, 'x');
  ASSERT_EQ(listing.size(), Listing_held);
  // The last line has no newline, so its number is one more than the newlines before it.
  const auto line = static_cast<uint32_t>(std::count(listing.begin(), listing.end(), '\n') + 1);
  // 5 x 2^32 bytes are said to follow those held. The number does not fit 32 bits, so a size
  // narrowed anywhere on its way into the message would show up in the check of its text.
  const labels_pass_result r = lay_out_labels({}, listing, uint64_t{5} << 32);
  EXPECT_EQ(seen_in(r), (std::vector<seen>{{In, line, finding::listing_too_large},
                                           {In, line, finding::advice}}));
  // Stops the test here if the count is wrong, as the next line reads the first diagnostic.
  ASSERT_EQ(r.diagnostics.size(), 2u);
  EXPECT_TRUE(r.diagnostics[0].text.starts_with(
      "the listing is " + std::to_string(Listing_held + (uint64_t{5} << 32)) + " bytes long"))
      << r.diagnostics[0].text;
}

// A labels file as its reader holds it (input_file.h): its lines of labels
// with their numbers in the file, the comments between them passed over; a
// line too long held in part, the rest of it counted; a file read no further.
TEST(LabelLayout, ALabelsFileHeldInPartKeepsItsLineNumbers) {
  input_file held{"f.labels", "a 1\nb x\n"};
  held.line_numbers = {3, 70000};
  const labels_pass_result r = lay_out_labels({&held, 1}, "");
  EXPECT_EQ(seen_in(r), (std::vector<seen>{{"f.labels", 70000, finding::bad_address},
                                           {"f.labels", 70000, finding::advice}}));

  // The held part of the second line is one byte longer than Line_size, which is enough to know
  // that it is too long.
  input_file cut{"f.labels", "a 1\n" + std::string(Line_size + 1, 'x')};
  cut.line_numbers = {1, 9};
  // Bytes of the last line that were read but not kept. They belong to the length reported: 513
  // held and 1000 dropped make the 1513 of the message.
  cut.dropped = 1000;
  const labels_pass_result c = lay_out_labels({&cut, 1}, "");
  EXPECT_EQ(seen_in(c), (std::vector<seen>{{"f.labels", 9, finding::line_too_long},
                                           {"f.labels", 9, finding::advice}}));
  ASSERT_EQ(c.diagnostics.size(), 2u);
  EXPECT_TRUE(c.diagnostics[0].text.starts_with("the line is 1513 bytes long,"))
      << c.diagnostics[0].text;
  // Now the file's end was never reached, so the same 1513 bytes are a lower bound and the message
  // has to say "at least".
  cut.size_known = false;
  EXPECT_TRUE(lay_out_labels({&cut, 1}, "")
                  .diagnostics[0]
                  .text.starts_with("the line is at least 1513 bytes long,"));

  // Its one held line is well formed, so the error below can come just from the file not having
  // been read to its end.
  input_file endless{"f.labels", "a 1\n"};
  endless.size_known = false;
  // The error is placed on the line after the last one read, 4000000001. That is above 2^31 but
  // fits an unsigned 32-bit number, so a line number kept as a signed int would fail here.
  endless.lines_read = 4000000000u;
  const labels_pass_result e = lay_out_labels({&endless, 1}, "");
  EXPECT_EQ(seen_in(e),
            (std::vector<seen>{{"f.labels", 4000000001u, finding::labels_file_too_large},
                               {"f.labels", 4000000001u, finding::advice}}));
}

TEST(LabelLayout, HoldsAsManyLabelsAsHexlinksTable) {
  // Two labels from outside take rows of the same table, which is why the listing may add just
  // Label_rows - 2.
  const std::vector<input_file> outside{{"f", "o1 1\no2 2\n"}};
  const labels_pass_result full = lay_out(listing_of(0, Label_rows - 2), outside);
  EXPECT_FALSE(full.failed);
  EXPECT_TRUE(full.diagnostics.empty());
  // The listing's names count from L0, so the last of Label_rows - 2 is L followed by Label_rows -
  // 3. Finding it at the end of the output shows that no label was dropped when the table filled
  // up.
  EXPECT_TRUE(full.labels.ends_with(line_of('L' + std::to_string(Label_rows - 3), Image_start)));

  // The next label is refused once, where it is defined, however many follow.
  EXPECT_EQ(seen_in(lay_out(listing_of(0, Label_rows + 5), outside)),
            (std::vector<seen>{{In, Label_rows - 1, finding::too_many_labels},
                               {In, Label_rows - 1, finding::advice}}));
  // Here the labels file fills the table by itself without an error, and the listing's very first
  // definition is refused. The fault is reported where the label that no longer fits is defined,
  // not in the file that used up the room.
  EXPECT_EQ(seen_in(lay_out(listing_of(0, 1), {names_file(lengths(Label_rows, 8))})),
            (std::vector<seen>{{In, 1, finding::too_many_labels}, {In, 1, finding::advice}}));
}

// Each name takes its length and 8 bytes of hexlink's 0x800000-byte heap, and
// one byte of it must stay free: 16512 names of 500 bytes take 8388096 bytes,
// and two more of 247 and 248 bytes the last 511 of 0x7fffff.
TEST(LabelLayout, HoldsAsManyNameBytesAsHexlinksHeap) {
  // In numbers: 16512 x 508 is 8388096; 247 + 8 and 248 + 8 add 255 and 256, which gives 8388607,
  // or 0x7fffff. That is the last sum that fits, and it must pass in silence.
  EXPECT_TRUE(lay_out("", {names_file(lengths(16512, 500, {247, 248}))}).diagnostics.empty());
  EXPECT_EQ(seen_in(lay_out("", {names_file(lengths(16512, 500, {247, 249, 10}))})),
            (std::vector<seen>{{"names", 16514, finding::names_too_large},
                               {"names", 16514, finding::advice}}));
}

// Every finding of toolchain/findings.def is reported by a case: one of the
// diagnostics cases, one of the capacity tests above, whose inputs are too
// large for the table, or, for what only an image checks, a case of
// tests/image_layout_test.cpp, tests/image_entry_test.cpp,
// tests/image_hash_test.cpp or tests/debug_test.cpp, or, for the report's
// own note, tests/diagnostics_test.cpp.
TEST(LabelLayout, EveryFindingHasACase) {
  // Entered by hand, because the cases for these kinds are not rows of the table and cannot be
  // collected from it. A kind that gains a row there can leave this list.
  std::set<finding> pinned{finding::listing_too_large, finding::labels_file_too_large,
                           finding::too_many_labels,   finding::names_too_large,
                           finding::not_a_byte,        finding::image_too_large_to_pad,
                           finding::no_boot_signature, finding::image_hash_differs,
                           finding::elf_too_large,     finding::not_shown};
  // Collects the expected kinds, not those a run really gave; that the two agree is what the test
  // of the diagnostics table checks.
  for (const auto& c : Diagnostics_cases)
    for (const seen& s : c.expected) pinned.insert(s.kind);
  // All_findings is expanded from findings.def, so a kind added there without a case makes this
  // fail and print its name. EXPECT rather than ASSERT lets one run list every kind that lacks
  // one.
  for (finding kind : All_findings)
    EXPECT_TRUE(pinned.count(kind)) << name_of(kind) << " has no case";
}

}  // namespace
}  // namespace hexlink::testing
