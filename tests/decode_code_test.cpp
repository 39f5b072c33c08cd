// The decoding of the image's code (toolchain/decode_code.h): which bytes
// the flow reaches and in which mode, what the layout hands on of them, the
// marks that state the mode, and the two programs reporting the same of the
// decoded code. The checks' texts are the golden cases' (golden-labels:
// operand-field, operand-width, code-mode, relative-position; golden-image:
// operand-kind, far-pointer, cut-instruction, protected-mode).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child.h"
#include "toolchain/decode_code.h"
#include "toolchain/labels_pass.h"
#include "toolchain/layout.h"

namespace hexlink::testing {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

layout_result decoded(const std::string& listing) {
  input_file in{"l.hex", {}, 0};
  auto* bytes = new char[listing.size() + 1];
  std::copy(listing.begin(), listing.end(), bytes);
  in.file_bytes = std::shared_ptr<const char[]>(bytes);
  in.read_size = listing.size();
  in.size_known = true;
  static std::vector<input_file> keep;  // the result's views point into it
  keep.push_back(in);
  layout_request request;
  request.image = true;
  request.instructions = true;
  return lay_out({}, std::span<const input_file>(&keep.back(), 1), request);
}

bool has(const layout_result& r, uint32_t address, uint8_t length, uint8_t bits) {
  for (const instruction_span& s : r.instructions)
    if (s.address == address && s.length == length && s.bits == bits) return true;
  return false;
}
bool any_at(const layout_result& r, uint32_t from, uint32_t to) {
  for (const instruction_span& s : r.instructions)
    if (s.address >= from && s.address < to) return true;
  return false;
}

const fs::path Source = HEXLINK_SOURCE_DIR;

// The protected-mode fixture: 16-bit code up to the far jump, 32-bit code
// through the table's code descriptor, and its table and text left as data.
TEST(DecodeCode, FollowsTheFlowIntoProtectedModeAndLeavesDataAlone) {
  const layout_result r =
      decoded(read_text(Source / "tests" / "golden-image" / "protected-mode" / "stdin"));
  ASSERT_FALSE(r.failed);
  EXPECT_TRUE(r.diagnostics.empty());
  EXPECT_TRUE(has(r, 0x7c00, 1, 16));   // cli
  EXPECT_TRUE(has(r, 0x7c05, 5, 16));   // lgdt [gdtr]
  EXPECT_TRUE(has(r, 0x7c14, 8, 16));   // jmp far 0x08:pm, 66 ea
  EXPECT_TRUE(has(r, 0x7c1c, 4, 32));   // pm: mov ax, 0x10 (66 b8)
  EXPECT_TRUE(has(r, 0x7c29, 10, 32));  // mov dword [flag], 1
  EXPECT_FALSE(has(r, 0x7c1c, 6, 16));  // never as 16-bit code
  // The descriptors, the GDTR, the flag and "Hello" are data.
  const uint32_t gdt = r.labels[r.labels.size() - 4].address;
  EXPECT_FALSE(any_at(r, gdt, 0x7dfe));
  for (size_t i = 1; i < r.instructions.size(); ++i)
    EXPECT_LE(r.instructions[i - 1].address, r.instructions[i].address);
}

TEST(DecodeCode, TheExampleIsCodeAndItsGreetingData) {
  const fs::path dir = Source / "examples" / "boot";
  const layout_result r = decoded(read_text(dir / "boot.hex"));
  ASSERT_FALSE(r.failed);
  EXPECT_TRUE(r.diagnostics.empty());
  EXPECT_TRUE(has(r, 0x7c00, 5, 16));  // jmp far 0000:main
  EXPECT_TRUE(has(r, 0x7c05, 1, 16));  // main: cli, reached through the far jump
  uint32_t greeting = 0;
  for (const label& l : r.labels)
    if (l.name == "greeting") greeting = l.address;
  ASSERT_NE(greeting, 0u);
  EXPECT_FALSE(any_at(r, greeting, 0x7dfe));
}

// What a mark says: a root of the flow in its mode, or data where the flow
// stops, from the start of its line; a word that only begins like one is
// none.
TEST(DecodeCode, MarksStateTheModeOrDataFromTheirLine) {
  struct mark_case {
    const char* what;
    std::string listing;
    uint32_t address;
    uint8_t length, bits;
    bool decoded;
  };
  const std::vector<mark_case> cases{
      {"unreached code is data", "eb fe\nb8 00 00 00 00\n", 0x7c02, 3, 16, false},
      {"a mark makes a root", "eb fe\n#=code32\nb8 00 00 00 00\n", 0x7c02, 5, 32, true},
      {"a mark at the end of the line", "eb fe\nb8 00 00 #=code16\n", 0x7c02, 3, 16, true},
      {"a mark overrides the flow's mode", "#=code32\nb8 00 00 00 00\nc3\n", 0x7c00, 5, 32, true},
      {"data stops the flow", "90\n#=data\n90\n", 0x7c01, 1, 16, false},
      {"code again after data", "90\n#=data\n90\n#=code16\n90\n", 0x7c02, 1, 16, true},
      {"no mark but the whole word", "eb fe\n#=code32bit\nb8 00 00 00 00\n", 0x7c02, 5, 32, false},
      {"a mark in a comment's text is none", "eb fe\n# #=code32\nb8 00 00 00 00\n", 0x7c02, 5, 32,
       false},
  };
  for (const mark_case& c : cases) {
    SCOPED_TRACE(c.what);
    const layout_result r = decoded(c.listing);
    EXPECT_EQ(has(r, c.address, c.length, c.bits), c.decoded);
  }
}

// A large image whose checks run on threads: a dispatcher calls every
// function, each calls the next and returns; every instruction of each is
// found, in order, and a fault planted in some is reported there alone, the
// same in every run.
TEST(DecodeCode, ALargeFlowFindsEveryInstructionOnce) {
  // 6,000 and 8,000 functions; the byte of data after each ret is never
  // reached, and a decoder that ran on past a ret would be out of step with
  // the next function there.
  for (const size_t Functions : {size_t{6000}, size_t{8000}}) {
    SCOPED_TRACE(Functions);
    std::string listing = "#=code32\n";
    for (size_t i = 0; i < Functions; i += 8) listing += "e8 f" + std::to_string(i) + "/disp32\n";
    listing += "f4\neb fe\n";
    for (size_t i = 0; i < Functions; ++i) {
      listing += "f" + std::to_string(i) + ":\nb8 data/imm32\n";
      if (i + 1 < Functions) listing += "e8 f" + std::to_string(i + 1) + "/disp32\n";
      listing += i % 1000 == 7 ? "a1 data/imm16\n" : "a1 data/imm32\n";
      listing += "74 back" + std::to_string(i) + "/disp8\nback" + std::to_string(i) + ":\nc3 0f\n";
    }
    listing += "#=data\ndata:\n00 00 00 00\n";
    const layout_result first = decoded(listing);
    ASSERT_FALSE(first.failed);
    // b8, e8 (but the last), a1, 74 and c3 in each, and the dispatcher's; in
    // the faulty ones the a1 takes the 74's bytes as the rest of its
    // address.
    const size_t faulty = Functions / 1000;
    EXPECT_EQ(first.instructions.size(), Functions * 5 - 1 + Functions / 8 + 2 - faulty);
    for (size_t i = 1; i < first.instructions.size(); ++i)
      ASSERT_LT(first.instructions[i - 1].address, first.instructions[i].address);
    std::vector<uint32_t> lines;
    for (const diagnostic& d : first.diagnostics) {
      // The imm16 of an address past 0xffff also truncates it; each has its
      // note of advice.
      if (d.kind == finding::truncation || d.kind == finding::advice) continue;
      EXPECT_EQ(d.kind, finding::code_mode);
      lines.push_back(d.line);
    }
    ASSERT_EQ(lines.size(), faulty);
    EXPECT_EQ(lines[0], static_cast<uint32_t>(1 + Functions / 8 + 2 + 7 * 7 + 4));  // f7's a1
    for (int run = 0; run < 3; ++run) {
      const layout_result again = decoded(listing);
      EXPECT_EQ(again.instructions.size(), first.instructions.size());
      EXPECT_EQ(again.diagnostics.size(), first.diagnostics.size());
    }
  }
}

// A line of two instructions, each with references: each reference is
// checked against its own instruction, not the one before it on the line
// (whose fields lie elsewhere), and the next line against its own; and a
// reference far into a long instruction, or on the last byte of the last
// instruction of its mode, is found in it.
TEST(DecodeCode, EachReferenceOfALineAgainstItsOwnInstruction) {
  struct line_case {
    const char* line;
    std::vector<finding> found;  // on the line, notes left out
  };
  const line_case cases[] = {
      {"c7 05 x/imm32 01 00 00 00 b8 y/imm32", {}},           // imm at byte 6, then at byte 1
      {"b8 x/imm32 c7 05 y/imm32 x/imm32", {}},               // and the other way round
      {"a1 x/imm32 a3 y/imm32", {}},                          // the same shape twice
      {"b8 x/imm32 bb y/imm16 00 00", {finding::code_mode}},  // the 16-bit width
      {"b8 x/imm32 90 y/imm32", {finding::operand_field}},    // a nop has no field
      {"e8 x/disp32 b8 y/imm32", {finding::relative_not_last}},
      // A reference 8 bytes into its instruction, the first of its line.
      {"3e c7 84 24 01 00 00 00 y/imm16 00 00", {finding::operand_width}},
  };
  for (const line_case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string listing = std::string("#=code32\nf4\n") + c.line + "\n" + c.line +
                                "\nb8 y/imm32\neb fe\n#=data\nx:\ny:\n00\n";
    const layout_result r = decoded(listing);
    ASSERT_FALSE(r.failed);
    std::vector<finding> found[2];
    for (const diagnostic& d : r.diagnostics) {
      if (d.kind == finding::advice) continue;
      ASSERT_TRUE(d.line == 3 || d.line == 4) << d.line;
      found[d.line - 3].push_back(d.kind);
    }
    EXPECT_EQ(found[0], c.found);
    EXPECT_EQ(found[1], c.found);
  }
  // A reference on the last byte of the last instruction of its mode: a
  // jump back, whose line goes on past it.
  const layout_result last = decoded("#=code32\nx:\nb8 x/imm32\neb x/disp8 00\n#=data\n00\n");
  ASSERT_FALSE(last.failed);
  ASSERT_EQ(last.diagnostics.size(), 2u);  // and its note
  EXPECT_EQ(last.diagnostics[0].kind, finding::relative_not_last);
  EXPECT_EQ(last.diagnostics[0].line, 4u);
}

// Lines of two shapes one after the other, in either order: each line's
// references against its own instruction's fields, not those kept from the
// line before (the checks make an instruction's fields again only for
// another remembered shape). The five segment prefixes make a shape of
// seven bytes before its first field, which the decoder does not remember:
// two such shapes in a row are two shapes all the same.
TEST(DecodeCode, EachLineAgainstItsOwnShape) {
  struct pair_case {
    const char* first;
    const char* second;
    std::vector<finding> found;  // on `second`, notes left out
  };
  const pair_case cases[] = {
      {"c7 00 y/imm32", "c7 05 x/imm32 y/imm32", {}},  // imm at 2, then imm at 6
      {"3e 26 64 65 2e c7 00 y/imm32", "3e 26 64 65 2e c7 05 x/imm32 y/imm32", {}},
      {"c7 05 x/imm32 y/imm32", "c7 00 x/imm16 00 00", {finding::code_mode}},
      {"3e 26 64 65 2e c7 05 x/imm32 y/imm32",
       "3e 26 64 65 2e c7 00 x/imm16 00 00",
       {finding::code_mode}},
      {"a1 x/imm32", "b8 x/imm32", {}},  // one field at 1, two shapes
  };
  for (const pair_case& c : cases) {
    for (const bool swapped : {false, true}) {
      const char* one = swapped ? c.second : c.first;
      const char* two = swapped ? c.first : c.second;
      SCOPED_TRACE(std::string(one) + " / " + two);
      const std::string listing = std::string("#=code32\nf4\n") + one + "\n" + two + "\n" + one +
                                  "\n" + two + "\neb fe\n#=data\nx:\ny:\n00\n";
      const layout_result r = decoded(listing);
      ASSERT_FALSE(r.failed);
      std::vector<finding> found[4];
      for (const diagnostic& d : r.diagnostics) {
        if (d.kind == finding::advice) continue;
        ASSERT_TRUE(d.line >= 3 && d.line <= 6) << d.line;
        found[d.line - 3].push_back(d.kind);
      }
      const std::vector<finding>& of_first = swapped ? c.found : std::vector<finding>{};
      const std::vector<finding>& of_second = swapped ? std::vector<finding>{} : c.found;
      for (size_t k = 0; k < 4; ++k) EXPECT_EQ(found[k], k % 2 == 0 ? of_first : of_second) << k;
    }
  }
}

// An instruction whose bytes run on into a header's fill reads the fill's
// zeros, however long the fill, and the flow stops at the fill itself.
TEST(DecodeCode, AnInstructionRunsOnIntoAFill) {
  for (const char* start : {"7c03", "7c20", "8000"}) {
    SCOPED_TRACE(start);
    const layout_result r = decoded(std::string("b8\n== next ") + start + "\nc3\n");
    EXPECT_TRUE(has(r, 0x7c00, 3, 16));  // mov ax, 0
    // The ret right after it, at 7c03, or nothing: the next instruction's
    // first byte is fill.
    EXPECT_EQ(r.instructions.size(), std::string(start) == "7c03" ? 2u : 1u);
  }
}

// -Werror makes every warning an error, but the code is still decoded: the
// same diagnostics are reported, as errors.
TEST(DecodeCode, WarningsAsErrorsReportTheDecodedChecksToo) {
  const std::string listing = "b0 far/imm8\ne8 00 far/disp16\nfar:\nc3\n";
  for (const bool werror : {false, true}) {
    SCOPED_TRACE(werror);
    diagnostic_options options;
    options.warnings_are_errors = werror;
    const labels_pass_result r = lay_out_labels({}, listing, 0, options);
    // Each with its note of advice.
    ASSERT_EQ(r.diagnostics.size(), 4u);
    EXPECT_EQ(r.diagnostics[0].kind, finding::truncation);
    EXPECT_EQ(r.diagnostics[2].kind, finding::operand_field);
    EXPECT_EQ(r.failed, werror);
  }
}

// The decoder's cases, each a listing on standard input: hexlink-labels and
// hexlink-image report the same of it, line for line (hexlink-image adds
// the image's own checks).
TEST(DecodeCode, BothProgramsReportTheSame) {
  int compared = 0;
  for (const char* suite : {"golden-labels", "golden-image"}) {
    for (const char* name : {"operand-field", "operand-width", "code-mode", "relative-position",
                             "operand-kind", "far-pointer", "cut-instruction", "protected-mode"}) {
      const fs::path stdin_path = Source / "tests" / suite / name / "stdin";
      if (!fs::exists(stdin_path)) continue;
      SCOPED_TRACE(name);
      const std::string listing = read_text(stdin_path);
      run_options labels;
      labels.binary = HEXLINK_LABELS_BINARY;
      labels.stdin_bytes = listing;
      run_options image;
      image.binary = HEXLINK_IMAGE_BINARY;
      image.args = {"-o", "/dev/null"};
      image.stdin_bytes = listing;
      const outcome a = run_hexlink(labels), b = run_hexlink(image);
      EXPECT_EQ(a.status, 0);
      EXPECT_EQ(b.status, 0);
      std::string own;  // hexlink-image's lines of the image as a whole
      std::istringstream lines(b.err);
      for (std::string line; std::getline(lines, line);)
        if (!line.starts_with("hexlink-image: ")) own += line + "\n";
      EXPECT_EQ(a.err, own);
      EXPECT_EQ(a.err.empty(), std::string(name) == "protected-mode");
      ++compared;
    }
  }
  EXPECT_EQ(compared, 8);
}

}  // namespace
}  // namespace hexlink::testing
