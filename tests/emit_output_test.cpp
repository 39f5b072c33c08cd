// Output emission: what each kind of word becomes, how the running address
// moves, segment headers and their fill, the widths and ranges of label
// references, and the failures that end the run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/buffered_file.h"
#include "io/stream.h"
#include "memory/arena.h"
#include "memory/table.h"
#include "platform/word.h"
#include "resolve/emit_output.h"
#include "resolve/labels_file.h"
#include "tests/support/child.h"
#include "tests/support/values.h"
#include "text/slice.h"

namespace hexlink::testing {
namespace {

using labels = std::vector<std::pair<std::string, uint32_t>>;

// A label table of 16 rows, filled as load_labels fills it.
struct label_table {
  stream_block<0xc0> table;

  explicit label_table(const labels& rows) {
    for (const auto& [name, address] : rows)
      store32(insert_slice_or_abort(*table, slice_of(name), Label_row_size, Heap), address);
  }
};

// Everything emit_output needs, large enough for every case here.
struct emission {
  stream_block<0x2000> in;
  stream_block<0x4000> out;
  buffered_file_block<6> file{*out};
};

// The listing converted through a six-byte buffer, flushed at the end.
std::string emit(std::string_view listing, const labels& rows = {}) {
  auto e = std::make_unique<emission>();
  label_table t(rows);
  put(*e->in, listing);
  emit_output(*e->in, *e->file, *t.table);
  flush(*e->file);
  // The whole listing is consumed, and the table is only read.
  EXPECT_EQ(static_cast<int32_t>(e->in->read), static_cast<int32_t>(e->in->write));
  EXPECT_EQ(static_cast<int32_t>(t.table->write), static_cast<int32_t>(rows.size() * 12));
  return written(*e->out);
}

std::string zeros(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "00 ";
  return s;
}

struct emit_case {
  const char* what;
  std::string_view listing;
  labels rows;
  std::string expected;
};

const emit_case WordCases[] = {
    {"empty listing", "", {}, ""},
    {"empty line", "\n", {}, "\n"},
    {"whitespace-only line", " \t\r \n", {}, "\n"},
    {"comment line", "# a comment\n", {}, "\n"},
    {"comment after spaces", "   # a comment\n", {}, "\n"},
    {"trailing comment", "ab cd # ef\n", {}, "ab cd \n"},
    {"last line without newline", "ab\ncd", {}, "ab \ncd \n"},
    {"line starting with a label definition", "x:\nab\n", {}, "ab \n"},
    {"label definition drops the rest of its line", "x: ab cd\n", {}, ""},
    {"bytes before a label definition stay on the line", "ab x: cd\nef\n", {}, "ab ef \n"},
    {"no reference after a label definition is looked up", "x: unknown/imm8\n", {}, ""},
    {"two letters are copied", "zz gh\n", {}, "zz gh \n"},
    {"any two bytes are a byte word", "a/ =x\n", {}, "a/ =x \n"},
    {"one-byte word is a reference", "a/imm8\n", {{"a", 0x12}}, "12 \n"},
    {"three-byte word is a reference", "abc/imm8\n", {{"abc", 0x34}}, "34 \n"},
    {"imm16", "l/imm16\n", {{"l", 0x11223344}}, "44 33 \n"},
    {"imm32", "l/imm32\n", {{"l", 0x11223344}}, "44 33 22 11 \n"},
    {"imm8 truncates", "l/imm8\n", {{"l", 0x11223344}}, "44 \n"},
    {"first of several labels", "b/imm8 a/imm8\n", {{"a", 1}, {"b", 2}}, "02 01 \n"},
    {"a datum names the label, the rest is metadata", "l/foo/imm8\n", {{"l", 7}}, "07 \n"},
    // Measured as 4 (imm32 is looked for first), written as 1 (imm8 first).
    {"imm8 and imm32", "l/imm32/imm8\n== s\n", {{"l", 0x11223344}}, "44 \n# 0x00007c04\n"},
    {"a name ending in ':' is reached with its ':'", "l:/imm8\n", {{"l:", 9}}, "09 \n"},
};

TEST(EmitOutput, WordsByKind) {
  for (const emit_case& c : WordCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(emit(c.listing, c.rows), c.expected);
  }
}

const emit_case HeaderCases[] = {
    {"header without address", "== code\n", {}, "# 0x00007c00\n"},
    {"header without address or newline", "== code", {}, "# 0x00007c00\n"},
    {"header without name", "==\n", {}, "# 0x00007c00\n"},
    {"header after bytes", "ab cd ef\n== data\n", {}, "ab cd ef \n# 0x00007c03\n"},
    {"header after bytes on the same line", "ab == data\n", {}, "ab # 0x00007c01\n"},
    {"aligned fill",
     "== code 0x7c10\n",
     {},
     "# 0x00007c00\n\n" + zeros(8) + "\n" + zeros(8) + "\n# 0x00007c10\n"},
    {"unaligned fill",
     "ab cd ef\n== data 7c0a\n",
     {},
     "ab cd ef \n# 0x00007c03\n" + zeros(5) + "\n" + zeros(2) + "\n# 0x00007c0a\n"},
    {"fill of one byte", "ab\n== data 7c02\n", {}, "ab \n# 0x00007c01\n00 \n# 0x00007c02\n"},
    {"start at the running address",
     "ab cd\n== data 7c02\n",
     {},
     "ab cd \n# 0x00007c02\n\n# 0x00007c02\n"},
    {"start below the running address",
     "ab cd\n== data 7c00\n",
     {},
     "ab cd \n# 0x00007c02\n\n# 0x00007c02\n"},
    {"start zero", "== code 0\n", {}, "# 0x00007c00\n\n# 0x00007c00\n"},
    {"words after the address are ignored",
     "== data 7c01 ZZ junk\n",
     {},
     "# 0x00007c00\n\n00 \n# 0x00007c01\n"},
    // The running address is 0x7c04 after the fill, so the call ends at 0x7c09.
    {"fill moves the running address",
     "== code 7c04\ne8 l/disp32\n",
     {{"l", 0x7c09}},
     "# 0x00007c00\n\n" + zeros(4) + "\n# 0x00007c04\ne8 00 00 00 00 \n"},
    // A header below the running address does not move it back.
    {"running address never moves back",
     "ab cd\n== data 0\ne8 l/disp32\n",
     {{"l", 0x7c07}},
     "ab cd \n# 0x00007c02\n\n# 0x00007c02\ne8 00 00 00 00 \n"},
    {"two headers",
     "== a 7c01\n== b 7c02\n",
     {},
     "# 0x00007c00\n\n00 \n# 0x00007c01\n# 0x00007c01\n00 \n# 0x00007c02\n"},
    {"three '=' is a reference", "===/imm8\n", {{"===", 5}}, "05 \n"},
};

TEST(EmitOutput, SegmentHeaders) {
  for (const emit_case& c : HeaderCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(emit(c.listing, c.rows), c.expected);
  }
}

struct reference_case {
  const char* what;
  std::string_view listing;
  uint32_t address;  // of the label l
  std::string expected;
};

// Each line ends at 0x7c02 (two bytes) or, with the 0f prefix, at 0x7c06.
const reference_case ReferenceCases[] = {
    {"disp8 of 127", "eb l/disp8\n", 0x7c02 + 127, "eb 7f \n"},
    {"disp8 of -128", "eb l/disp8\n", 0x7c02 - 128, "eb 80 \n"},
    {"disp8 of 0", "eb l/disp8\n", 0x7c02, "eb 00 \n"},
    {"disp8 of -1", "eb l/disp8\n", 0x7c01, "eb ff \n"},
    {"disp16 forward", "e9 l/disp16\n", 0x7c03 + 0x1234, "e9 34 12 \n"},
    {"disp16 truncated", "e9 l/disp16\n", 0x12345678, "e9 75 da \n"},
    {"disp16 backward", "e9 l/disp16\n", 0, "e9 fd 83 \n"},
    {"disp32 after e8", "e8 l/disp32\n", 0x7c05 + 0x10, "e8 10 00 00 00 \n"},
    {"disp32 after e9", "e9 l/disp32\n", 0x7c05 - 5, "e9 fb ff ff ff \n"},
    {"disp32 after 0f 84", "0f 84 l/disp32\n", 0x7c06 + 2, "0f 84 02 00 00 00 \n"},
    {"disp32 after 0f 8f", "0f 8f l/disp32\n", 0x7c06, "0f 8f 00 00 00 00 \n"},
    {"disp32 after 0f and a word beginning with 8", "0f 8z l/disp32\n", 0x7c06 + 1,
     "0f 8z 01 00 00 00 \n"},
    {"disp32 after 0f 1f is absolute", "0f 1f l/disp32\n", 0x11223344, "0f 1f 44 33 22 11 \n"},
    {"disp32 after 0f alone is absolute", "0f l/disp32\n", 0x11223344, "0f 44 33 22 11 \n"},
    {"disp32 after 90 is absolute", "90 l/disp32\n", 0x11223344, "90 44 33 22 11 \n"},
    {"disp32 after 8b is absolute", "8b l/disp32\n", 0x11223344, "8b 44 33 22 11 \n"},
    {"disp32 first on the line is absolute", "l/disp32\n", 0x11223344, "44 33 22 11 \n"},
    {"e8 second on the line is not a call", "90 e8 l/disp32\n", 0x11223344, "90 e8 44 33 22 11 \n"},
    // The relative flag holds for every disp32 of the line; both end at 0x7c09.
    {"every disp32 of a call line", "e8 l/disp32 l/disp32\n", 0x7c09 + 1,
     "e8 01 00 00 00 01 00 00 00 \n"},
    // Only the first matching metadata decides: imm8 before disp32.
    {"imm8 before disp32", "e8 l/disp32/imm8\n", 0x7c05 + 1, "e8 06 \n"},
    {"disp8 before disp32", "e8 l/disp32/disp8\n", 0x7c05 + 1, "e8 01 \n"},
};

TEST(EmitOutput, ReferencesAbsoluteAndRelative) {
  for (const reference_case& c : ReferenceCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(emit(c.listing, {{"l", c.address}}), c.expected);
  }
}

// The running address of a later line counts every reference's width.
TEST(EmitOutput, RunningAddressCountsWidths) {
  EXPECT_EQ(emit("l/imm8 l/imm16 l/imm32 l/disp8 l/disp16\ne8 l/disp32\n", {{"l", 0x7c00}}),
            "00 00 7c 00 7c 00 00 f6 f6 ff \ne8 f1 ff ff ff \n");
}

TEST(EmitOutput, IsRelativeCallOrJumpConsumesOnlyTheFirstWords) {
  struct flag_case {
    std::string_view line;
    bool relative;
    int32_t read;  // where the line's `read` is left
  };
  const flag_case cases[] = {
      {"", false, 0},         {"\n", false, 1},        {"e8 x\n", true, 2},   {"e9\n", true, 2},
      {"0f 84 x\n", true, 5}, {"0f 74 x\n", false, 5}, {"0f\n", false, 3},    {"90 e8\n", false, 2},
      {"# e8\n", false, 4},   {"e8/x y\n", true, 4},   {"0f/a 8\n", true, 6}, {"E8\n", false, 2},
  };
  for (const flag_case& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    stream_block<64> line;
    put(*line, c.line);
    EXPECT_EQ(is_relative_call_or_jump(*line), c.relative);
    EXPECT_EQ(static_cast<int32_t>(line->read), c.read);
  }
}

// Emission reads from where the listing's `read` stands.
TEST(EmitOutput, StartsAtTheListingsReadIndex) {
  auto e = std::make_unique<emission>();
  label_table t({});
  put(*e->in, "ab\ncd\n");
  e->in->read = 3;
  emit_output(*e->in, *e->file, *t.table);
  flush(*e->file);
  EXPECT_EQ(written(*e->out), "cd \n");
}

// The failures end the process; what they write and what reached standard
// output before them. The failing call runs in a child, through Stdout.
struct failure_case {
  const char* what;
  std::string listing;
  labels rows;
  std::string out;
  std::string err;
};

const failure_case FailureCases[] = {
    {"unknown label", "nope/imm8\n", {}, "", "label table: get-slice: key not found: nope\n"},
    {"unknown label without metadata",
     "nope\n",
     {{"l", 1}},
     "",
     "label table: get-slice: key not found: nope\n"},
    {"only the datum is looked up",
     "nope/l\n",
     {{"l", 1}},
     "",
     "label table: get-slice: key not found: nope\n"},
    {"missing metadata", "l\n", {{"l", 1}}, "", "emit-output: missing metadata in l"},
    {"unknown metadata",
     "l/foo/imm\n",
     {{"l", 1}},
     "",
     "emit-output: missing metadata in l/foo/imm"},
    {"disp8 of 128",
     "eb l/disp8\n",
     {{"l", 0x7c02 + 128}},
     "",
     "l/disp8: label too far below for /disp8; use /disp32"},
    {"disp8 of -129",
     "eb l/disp8\n",
     {{"l", 0x7c02 - 129}},
     "",
     "l/disp8: label too far above for /disp8; use /disp32"},
    // The difference is taken in 32 bits and tested signed.
    {"disp8 to address 0",
     "eb l/disp8\n",
     {{"l", 0}},
     "",
     "l/disp8: label too far above for /disp8; use /disp32"},
    {"disp8 of 0x80000000",
     "eb l/disp8\n",
     {{"l", 0x80007c02}},
     "",
     "l/disp8: label too far above for /disp8; use /disp32"},
    {"disp8 of 0x7fffffff",
     "eb l/disp8\n",
     {{"l", 0x80007c01}},
     "",
     "l/disp8: label too far below for /disp8; use /disp32"},
    {"uppercase digit in a header", "== code 7C00\n", {}, "", "invalid hex char: 0x00000043\n"},
    {"comment in place of a header's address",
     "== code # x\n",
     {},
     "",
     "invalid hex char: 0x00000023\n"},
    {"line too long", std::string(512, 'a') + "\n", {}, "", "read-line: line too long\n"},
    // "ab cd ef" filled Stdout's buffer and went out when the next byte came;
    // the space and newline behind it are lost.
    {"unflushed output is lost",
     "ab cd ef\nnope/imm8\n",
     {},
     "ab cd ef",
     "label table: get-slice: key not found: nope\n"},
    {"a line too long after whole lines",
     "ab cd ef gh 01\n" + std::string(600, 'a') + "\n",
     {},
     "ab cd ef",
     "read-line: line too long\n"},
    {"a line's bytes before the failing word",
     "ab cd ef gh l/disp8\n",
     {{"l", 0}},
     "ab cd ef",
     "l/disp8: label too far above for /disp8; use /disp32"},
};

TEST(EmitOutput, FailuresEndTheRun) {
  for (const failure_case& c : FailureCases) {
    SCOPED_TRACE(c.what);
    outcome o = run_in_child([&] {
      clear_stream(Stdout.buffer);
      clear_stream(Stderr.buffer);
      auto e = std::make_unique<emission>();
      label_table t(c.rows);
      put(*e->in, c.listing);
      emit_output(*e->in, Stdout, *t.table);
      _exit(99);  // not reached
    });
    EXPECT_EQ(o, (outcome{c.out, c.err, 1}));
  }
}

// A line of 511 bytes and its newline fits the line buffer.
TEST(EmitOutput, LongestLineFits) {
  std::string bytes;
  for (int i = 0; i < 170; ++i) bytes += "ab ";
  EXPECT_EQ(emit(bytes + " \n"), bytes + "\n");
}

}  // namespace
}  // namespace hexlink::testing
