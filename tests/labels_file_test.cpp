// The labels file: the rows load_labels adds for each line, the lines it
// passes over, and the failures that end the run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/buffered_file.h"
#include "io/stream.h"
#include "memory/arena.h"
#include "platform/word.h"
#include "resolve/labels_file.h"
#include "tests/support/child.h"
#include "tests/support/values.h"

namespace hexlink::testing {
namespace {

using rows = std::vector<std::pair<std::string, uint32_t>>;

// The labels file as a stream, read through a 4096-byte buffer as start-up
// reads "labels", into a table of 64 rows.
struct loading {
  // source must stay declared before file: members are initialised in declaration order, and file
  // is built from *source.
  stream_block<0x4000> source;
  buffered_file_block<4096> file{*source};
  stream_block<64 * 12> table;

  explicit loading(std::string_view text) {
    // This check has to precede the memcpy, which has no bound of its own. A text of exactly
    // 0x4000 bytes still fits.
    if (text.size() > sizeof source.bytes) throw std::length_error("labels text too long");
    std::memcpy(source->data(), text.data(), text.size());
    // write marks where the text ends in the block. Without it the copied bytes would not count as
    // input.
    source->write = static_cast<int32_t>(text.size());
  }
};

// The table's rows: each key handle's string, then the 32-bit value.
rows rows_of(const stream& table) {
  rows r;
  // A row is 12 bytes: the two words of the key's handle at 0 and 4, the value at 8. Two labels
  // give write = 24, so the loop visits offsets 0 and 12.
  for (int32_t offset = 0; offset < table.write; offset += 12) {
    const uint8_t* row = table.data() + offset;
    const auto* key = reinterpret_cast<const string*>(lookup(load32(row), load32(row + 4)));
    // A null key is recorded as a failure and its row left out, so the rows after it are still
    // listed.
    if (key == nullptr) {
      ADD_FAILURE() << "row at " << offset << " has a null key";
      continue;
    }
    r.emplace_back(text_of(*key), load32(row + 8));
  }
  return r;
}

// Only for texts that load: a failure in load_labels ends the process, and would take the test
// runner with it. Such texts belong in FailureCases, which run in a child. The rows returned own
// their strings, so they outlive the loading object.
rows load(std::string_view text) {
  auto l = std::make_unique<loading>(text);
  load_labels(*l->file, *l->table);
  // rows_of steps by whole rows, so with a partial one, say write = 16, it would read the row at
  // 12 beyond the written bytes.
  EXPECT_EQ(static_cast<int32_t>(l->table->write) % 12, 0);
  return rows_of(*l->table);
}

struct load_case {
  const char* what;
  std::string_view text;
  rows expected;
};

// Expected rows are compared in order, names byte for byte. Values are 32 bits and wrap: the
// digits 123456789 shift the leading 1 out and leave 0x23456789, and -0x10 becomes 2^32 - 16 =
// 0xfffffff0.
const load_case LoadCases[] = {
    {"empty file", "", {}},
    {"one line", "start 7c00\n", {{"start", 0x7c00}}},
    {"last line without newline", "a 1\nb 2", {{"a", 1}, {"b", 2}}},
    {"rows in file order", "z 3\na 1\nm 2\n", {{"z", 3}, {"a", 1}, {"m", 2}}},
    {"leading whitespace", "  \ta 7c00\n", {{"a", 0x7c00}}},
    {"several spaces and tabs between", "a \t  \t7c00\n", {{"a", 0x7c00}}},
    {"carriage return before newline", "a 7c00\r\nb 1\r\n", {{"a", 0x7c00}, {"b", 1}}},
    {"third word ignored", "a 7c00 ZZ junk\n", {{"a", 0x7c00}}},
    {"comment after the address ignored", "a 7c00 # the start\n", {{"a", 0x7c00}}},
    {"name kept exactly", "Foo: 1\na/b 2\nx.y-Z 3\n", {{"Foo:", 1}, {"a/b", 2}, {"x.y-Z", 3}}},
    {"0x prefix", "a 0x7c00\n", {{"a", 0x7c00}}},
    {"no prefix", "a 7c00\n", {{"a", 0x7c00}}},
    {"0 prefix", "a 07c00\n", {{"a", 0x7c00}}},
    {"zero", "a 0\n", {{"a", 0}}},
    {"0x alone", "a 0x\n", {{"a", 0}}},
    {"minus one", "a -1\n", {{"a", 0xffffffff}}},
    {"negative with 0x", "a -0x10\n", {{"a", 0xfffffff0}}},
    {"all ones", "a ffffffff\n", {{"a", 0xffffffff}}},
    {"ninth digit pushes the first out", "a 123456789\n", {{"a", 0x23456789}}},
    {"addresses need not be distinct", "a 5\nb 5\n", {{"a", 5}, {"b", 5}}},
    {"blank lines skipped", "\n\na 1\n\nb 2\n\n", {{"a", 1}, {"b", 2}}},
    {"whitespace-only lines skipped", " \n\t\r\na 1\n   \r\n", {{"a", 1}}},
    {"comment lines skipped", "# labels\na 1\n  # indented\n#b 2\n", {{"a", 1}}},
    {"only blank lines", "\n \n\r\n", {}},
    {"a single byte name", "x 1\n", {{"x", 1}}},
};

TEST(LabelsFile, RowsFromLines) {
  for (const load_case& c : LoadCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(load(c.text), c.expected);
  }
}

// 511 bytes and a newline fill the 512-byte line buffer exactly.
TEST(LabelsFile, LongestLineLoads) {
  std::string name(511 - 5, 'n');
  EXPECT_EQ(load(name + " 7c00\n"), (rows{{name, 0x7c00}}));
  // Without its newline the last line may hold 511 bytes.
  EXPECT_EQ(load(name + " 7c00"), (rows{{name, 0x7c00}}));
}

// Lines run across the 4096-byte refills of the buffer.
TEST(LabelsFile, ManyLinesAcrossRefills) {
  std::string text;
  rows expected;
  for (uint32_t i = 0; i < 64; ++i) {
    std::string name = "label_with_a_long_name_number_" + std::to_string(i);
    // The padding cycles through 4, 7, ... 22 spaces and is used three times a line, so line
    // lengths vary. The text comes to 4809 bytes, past one 4096-byte buffer, while its 64 rows
    // exactly fill the table.
    std::string padding(i % 7 * 3 + 4, ' ');
    char address[16];
    std::snprintf(address, sizeof address, "%x", i * 0x101);
    text += padding + name + padding + address + padding + "\n";
    expected.emplace_back(name, i * 0x101);
  }
  // Guards the premise of the test: a shorter text would fit in one buffer and never need a
  // refill.
  ASSERT_GT(text.size(), 4096u);
  EXPECT_EQ(load(text), expected);
}

// Each name is a fresh string in Heap: its length and 8 bytes more.
TEST(LabelsFile, NamesComeFromHeap) {
  // Other tests load names into the same Heap, so only the growth from here on can be checked.
  uint32_t before = Heap.curr;
  EXPECT_EQ(load("abc 1\nde 2\n"), (rows{{"abc", 1}, {"de", 2}}));
  // 11 + 10 = 21 bytes. The match is exact, so any further allocation from Heap during a load
  // fails this test.
  EXPECT_EQ(Heap.curr - before, (3 + 8) + (2 + 8));
}

struct failure_case {
  const char* what;
  // Owns its bytes, unlike the view in load_case, because some cases are built from temporary
  // strings that a view would outlive.
  std::string text;
  std::string err;
};

// The number after "invalid hex char" is the ASCII code of the rejected byte: 0x43 for 'C', 0x67
// for 'g', 0x58 for 'X'.
const failure_case FailureCases[] = {
    {"uppercase digit", "a 7C00\n", "invalid hex char: 0x00000043\n"},
    {"letter beyond f", "a 7g00\n", "invalid hex char: 0x00000067\n"},
    {"uppercase X", "a 0X10\n", "invalid hex char: 0x00000058\n"},
    {"duplicate name", "a 1\nb 2\na 3\n", "insert-slice-or-abort: key already exists: a\n"},
    {"duplicate name and address", "a 1\na 1\n", "insert-slice-or-abort: key already exists: a\n"},
    // The name is added before its address is looked at.
    {"duplicate name without address", "a 1\na\n",
     "insert-slice-or-abort: key already exists: a\n"},
    {"name alone", "a\n", "load-labels: missing address for label: a\n"},
    {"name alone without newline", "b 1\nlonely",
     "load-labels: missing address for label: lonely\n"},
    {"name and whitespace", "  a \t\r\n", "load-labels: missing address for label: a\n"},
    {"name and comment", "a # 7c00\n", "load-labels: missing address for label: a\n"},
    {"line too long", std::string(512, 'a') + "\n", "read-line-buffered: line too long\n"},
    {"last line too long", std::string(512, 'a'), "read-line-buffered: line too long\n"},
};

TEST(LabelsFile, FailuresEndTheRun) {
  for (const failure_case& c : FailureCases) {
    SCOPED_TRACE(c.what);
    outcome o = run_in_child([&] {
      // err is compared whole, so text already waiting in this buffer would spoil the match.
      clear_stream(Stderr.buffer);
      auto l = std::make_unique<loading>(c.text);
      load_labels(*l->file, *l->table);
      // A load that wrongly succeeds ends with 99 and not the expected 1, so the mismatch shows
      // what happened.
      _exit(99);  // not reached
    });
    EXPECT_EQ(o, (outcome{"", c.err, 1}));
  }
}

// Start-up's labels file is a descriptor; nothing is written to standard
// output whatever happens.
TEST(LabelsFile, ReadsFromADescriptor) {
  outcome o = run_in_child(
      [] {
        stream_block<12 * 4> table;
        buffered_file_block<4096> file{descriptor{0}};
        load_labels(*file, *table);
        for (const auto& [name, value] : rows_of(*table)) {
          // to_string writes decimal, so the hexadecimal 10 and 20 of the input come back as 16
          // and 32.
          std::string line = name + "=" + std::to_string(value) + "\n";
          // The child's rows reach the parent as text on descriptor 2, which leaves standard
          // output free to be checked as empty. Status 98 tells a failed write from a failed load.
          if (::write(2, line.data(), line.size()) < 0) _exit(98);
        }
      },
      {.stdin_bytes = "a 10\n\nb 20"});
  EXPECT_EQ(o, (outcome{"", "a=16\nb=32\n", 0}));
}

}  // namespace
}  // namespace hexlink::testing
