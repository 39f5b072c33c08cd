// Whole runs of the binary at the edges of its fixed capacities: standard
// input of 0x5fffff bytes and one more, a label table of 32768 rows and one
// more, a heap filled to its last byte by label names and one byte more, and
// lines of 512 bytes in the labels file and in the listing. The inputs are
// generated here rather than stored.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>

#include "tests/support/child.h"

namespace hexlink::testing {
namespace {

constexpr size_t Line_room = 512;  // a line buffer's capacity, newline included
constexpr size_t Input_room = 0x600000;
constexpr size_t Table_rows = 32768;
constexpr size_t Heap_names = 0x800000 / 512;

// A listing of exactly n bytes: comment lines of 512 bytes, and whatever is
// left as a last comment line without a newline. Each line converts to an
// empty line.
std::string comment_listing(size_t n) {
  std::string full(Line_room, 'x');
  full.front() = '#';
  full.back() = '\n';
  std::string s;
  s.reserve(n);
  while (n - s.size() >= Line_room) s += full;
  if (s.size() < n) {
    s += '#';
    s.append(n - s.size(), 'x');
  }
  return s;
}

size_t comment_lines(size_t n) {
  return (n + Line_room - 1) / Line_room;
}

// Distinct names of a given length: "L", the index in hex, then padding.
std::string label_name(size_t i, size_t length) {
  char head[24];
  std::snprintf(head, sizeof head, "L%05zx", i);
  std::string name = head;
  name.resize(length, 'n');
  return name;
}

std::string hex(size_t n) {
  char text[24];
  std::snprintf(text, sizeof text, "%zx", n);
  return text;
}

// count names, the last of last_length bytes and the others of length bytes;
// name i has the address i.
std::string labels_file(size_t count, size_t length, size_t last_length) {
  std::string s;
  s.reserve(count * (length + 8));
  for (size_t i = 0; i < count; ++i)
    s += label_name(i, i + 1 == count ? last_length : length) + " " + hex(i) + "\n";
  return s;
}

struct limit_case {
  const char* name;
  std::function<run_options()> inputs;
  std::function<std::string()> expected_out;
  std::string expected_err;
  int expected_status;
};

void PrintTo(const limit_case& c, std::ostream* os) {
  *os << c.name;
}

std::string nothing() {
  return "";
}

// References to the first and the last of count names, as 32-bit values.
std::function<run_options()> table_of(size_t count, size_t length, size_t last_length) {
  return [=] {
    return run_options{
        .labels = labels_file(count, length, last_length),
        .stdin_bytes =
            label_name(0, length) + "/imm32\n" + label_name(count - 1, last_length) + "/imm32\n",
    };
  };
}

// A labels line of n bytes before its newline: the name "long", the address
// 7c00 and a third word that pads it.
std::string long_labels_line(size_t n) {
  const std::string head = "long 7c00 ";
  return head + std::string(n - head.size(), 'x');
}

// A listing line of n bytes before its newline: one byte word, then spaces.
std::string long_listing_line(size_t n) {
  return "ab" + std::string(n - 2, ' ');
}

const limit_case Cases[] = {
    {"InputOfOneByteLessThanTheInputStreamIsAccepted",
     [] { return run_options{.labels = "", .stdin_bytes = comment_listing(Input_room - 1)}; },
     [] { return std::string(comment_lines(Input_room - 1), '\n'); }, "", 0},
    {"InputAsLargeAsTheInputStreamIsRefused",
     [] { return run_options{.labels = "", .stdin_bytes = comment_listing(Input_room)}; }, nothing,
     "slurp: destination too small\n", 1},
    // Short names keep the quadratic search for duplicates quick.
    {"FullLabelTableLoads", table_of(Table_rows, 8, 8),
     [] { return std::string("00 00 00 00 \nff 7f 00 00 \n"); }, "", 0},
    {"OneLabelMoreThanTheTableHoldsIsRefused", table_of(Table_rows + 1, 8, 8), nothing,
     "insert-slice-or-abort: table is full\n", 1},
    // Each name takes its length + 8 bytes of the 0x800000-byte heap, and an
    // allocation may not end exactly at the heap's limit: 16384 names of 504
    // bytes would take all of it.
    {"NamesFillingTheHeapToItsLastByteLoad", table_of(Heap_names, 504, 503),
     [] { return std::string("00 00 00 00 \nff 3f 00 00 \n"); }, "", 0},
    {"NamesFillingTheWholeHeapAreRefused", table_of(Heap_names, 504, 504), nothing,
     "allocate: failed\n", 1},
    {"LabelsLineOf512BytesWithItsNewlineLoads",
     [] {
       return run_options{.labels = long_labels_line(Line_room - 1) + "\n",
                          .stdin_bytes = "long/imm16\n"};
     },
     [] { return std::string("00 7c \n"); }, "", 0},
    {"LabelsLineOf513BytesIsRefused",
     [] {
       return run_options{.labels = long_labels_line(Line_room) + "\n",
                          .stdin_bytes = "long/imm16\n"};
     },
     nothing, "read-line-buffered: line too long\n", 1},
    {"LastLabelsLineOf511BytesWithoutNewlineLoads",
     [] {
       return run_options{.labels = long_labels_line(Line_room - 1), .stdin_bytes = "long/imm16\n"};
     },
     [] { return std::string("00 7c \n"); }, "", 0},
    {"LastLabelsLineOf512BytesWithoutNewlineIsRefused",
     [] {
       return run_options{.labels = long_labels_line(Line_room), .stdin_bytes = "long/imm16\n"};
     },
     nothing, "read-line-buffered: line too long\n", 1},
    {"ListingLineOf512BytesWithItsNewlineIsAccepted",
     [] {
       return run_options{.labels = "", .stdin_bytes = long_listing_line(Line_room - 1) + "\ncd\n"};
     },
     [] { return std::string("ab \ncd \n"); }, "", 0},
    {"ListingLineOf513BytesIsRefused",
     [] {
       return run_options{.labels = "",
                          .stdin_bytes = "cd\n" + long_listing_line(Line_room) + "\n"};
     },
     nothing, "read-line: line too long\n", 1},
    {"LastListingLineOf511BytesWithoutNewlineIsAccepted",
     [] { return run_options{.labels = "", .stdin_bytes = long_listing_line(Line_room - 1)}; },
     [] { return std::string("ab \n"); }, "", 0},
    {"LastListingLineOf512BytesWithoutNewlineIsRefused",
     [] { return run_options{.labels = "", .stdin_bytes = long_listing_line(Line_room)}; }, nothing,
     "read-line: line too long\n", 1},
};

class GoldenLimits : public ::testing::TestWithParam<limit_case> {};

TEST_P(GoldenLimits, Run) {
  const limit_case& c = GetParam();
  const outcome o = run_hexlink(c.inputs());
  EXPECT_EQ(o.status, c.expected_status);
  EXPECT_EQ(o.err, c.expected_err);
  const std::string expected_out = c.expected_out();
  // The outputs run to megabytes: compare them without printing them.
  EXPECT_EQ(o.out.size(), expected_out.size());
  EXPECT_TRUE(o.out == expected_out)
      << "standard output differs; its first 64 bytes: " << o.out.substr(0, 64);
}

INSTANTIATE_TEST_SUITE_P(Edges, GoldenLimits, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<limit_case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace hexlink::testing
