// The assertions and comparisons of the test mode: what reaches descriptor 2,
// the failure count as an exit status, and the comparisons' edge cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "io/stream.h"
#include "platform/system.h"
#include "selftest/assertions.h"
#include "tests/support/child.h"

namespace hexlink::testing {
namespace {

// ---- reporting ----

TEST(Assertions, APassWritesADotAndAFailureItsMessageAndANewline) {
  outcome o = run_in_child([] {
    // The child exits with the growth of the count, so the status is right whatever value the
    // count starts from.
    int32_t before = Failure_count;
    assert_equal(7, 7, "F - not written"_s);
    assert_equal(7, 8, "F - test-one"_s);
    assert_equal(-1, static_cast<int32_t>(0xffffffff), "F - not written"_s);
    assert_strings_equal("a"_s, "b"_s, "F - test-two"_s);
    sys::exit(Failure_count - before);
  });
  // The messages are given without a newline. A failure adds one after its message, while a pass
  // writes a bare dot that runs into whatever comes next.
  EXPECT_EQ(o, (outcome{"", ".F - test-one\n.F - test-two\n", 2}));
}

TEST(Assertions, StreamAssertionsReportTheirComparisons) {
  outcome o = run_in_child([] {
    int32_t before = Failure_count;
    stream_block<16> s;
    write(*s, "Abc\ndef"_s);
    assert_stream_equal(*s, "Abc\ndef"_s, "F - stream"_s);
    assert_stream_equal(*s, "Abc"_s, "F - stream/2"_s);
    assert_next_stream_line_equal(*s, "def"_s, "F - line"_s);  // fails, read stays
    // Passes only because the failed call before it left read at 0. Success moves read to 4, past
    // the newline, where the next assertion finds def.
    assert_next_stream_line_equal(*s, "Abc"_s, "F - line/2"_s);
    assert_next_stream_line_equal(*s, "def"_s, "F - line/3"_s);
    sys::exit(Failure_count - before);
  });
  EXPECT_EQ(o, (outcome{"", ".F - stream/2\nF - line\n..", 2}));
}

// The count becomes the exit status, of which the system keeps 8 bits.
TEST(Assertions, FailureCountIsTheExitStatusModulo256) {
  struct count_case {
    int failures;
    int status;
  };
  for (count_case c : {count_case{0, 0}, {1, 1}, {255, 255}, {256, 0}, {257, 1}}) {
    SCOPED_TRACE(c.failures);
    outcome o = run_in_child([&] {
      Failure_count = 0;
      for (int i = 0; i < c.failures; ++i) assert_equal(0, 1, "F - x"_s);
      sys::exit(Failure_count);
    });
    EXPECT_EQ(o.status, c.status);
    std::string expected;
    for (int i = 0; i < c.failures; ++i) expected += "F - x\n";
    // With 256 failures the status is 0, the same as with none; only the messages tell the two
    // apart.
    EXPECT_EQ(o.err, expected);
  }
}

TEST(Assertions, AReportThatCannotBeWrittenEndsWithStatus255) {
  for (sink err : {sink::full, sink::closed}) {
    // 1 passes and would write a dot, 2 fails and would write the message. Both need descriptor 2,
    // so both must end the child from inside the assertion, as the body never calls exit.
    for (int32_t actual : {1, 2}) {
      outcome o = run_in_child([&] { assert_equal(actual, 1, "F - x"_s); }, {.err = err});
      EXPECT_EQ(o, (outcome{"", "", 255}));
    }
  }
}

// ---- kernel-string-matches? ----

struct kernel_case {
  const char* kernel;
  const string& s;
  bool matches;
};

// A match needs the NUL exactly where the string ends. testx goes on after four equal bytes; te
// ends after two, and the third byte of te\0, though zero, must not pair with that NUL. In the
// last row the bytes differ in the top bit only.
const kernel_case KernelCases[] = {
    {"test", "test"_s, true},  {"tes", "test"_s, false},  {"testx", "test"_s, false},
    {"TEST", "test"_s, false}, {"tEst", "test"_s, false}, {"", ""_s, true},
    {"", "test"_s, false},     {"test", ""_s, false},     {"te", "te\0"_s, false},
    {"te", "te\0t"_s, false},  {"\xff", "\xff"_s, true},  {"\x7f", "\xff"_s, false},
};

TEST(Assertions, KernelStringMatchesSameBytesAndSameLengthOnly) {
  for (const kernel_case& c : KernelCases) {
    SCOPED_TRACE(c.kernel);
    EXPECT_EQ(kernel_string_matches(c.kernel, c.s), c.matches);
  }
}

// The kernel-string is never read past its NUL, however long the string.
TEST(Assertions, KernelStringIsNotReadPastItsNul) {
  // The array ends with its NUL, so index 3 is already out of bounds. With abcdefgh two bytes
  // agree, and the comparison must stop at index 2 instead of going on for the string's eight
  // bytes.
  static const char k[3] = {'a', 'b', '\0'};
  EXPECT_FALSE(kernel_string_matches(k, "abcdefgh"_s));
  EXPECT_FALSE(kernel_string_matches(k, "axcdefgh"_s));
  EXPECT_TRUE(kernel_string_matches(k, "ab"_s));
}

// ---- strings-equal? ----

struct strings_case {
  const string& a;
  const string& b;
  bool equal;
};

// Sizes set the end, not zero bytes: a\0b and a\0c agree up to and including the zero and differ
// only behind it.
const strings_case StringsCases[] = {
    {""_s, ""_s, true},          {"Abc"_s, "Abc"_s, true},    {"Abc"_s, "Adc"_s, false},
    {"Abc"_s, "Ab"_s, false},    {"Ab"_s, "Abc"_s, false},    {""_s, "A"_s, false},
    {"\x80"_s, "\x7f"_s, false}, {"a\0b"_s, "a\0c"_s, false}, {"a\0b"_s, "a\0b"_s, true},
};

TEST(Assertions, StringsEqualNeedsEqualSizesAndBytes) {
  for (const strings_case& c : StringsCases) {
    EXPECT_EQ(strings_equal(c.a, c.b), c.equal);
    EXPECT_EQ(strings_equal(c.b, c.a), c.equal);
  }
}

// ---- stream-data-equal? ----

TEST(Assertions, StreamDataEqualComparesFromTheFirstByteToWrite) {
  stream_block<8> s;
  write(*s, "Abc"_s);
  read_byte(*s);
  read_byte(*s);
  EXPECT_TRUE(stream_data_equal(*s, "Abc"_s));  // read plays no part
  // With read at 2 this is the unread rest, which a comparison starting at read would accept.
  EXPECT_FALSE(stream_data_equal(*s, "c"_s));
  EXPECT_FALSE(stream_data_equal(*s, "Ab"_s));
  EXPECT_FALSE(stream_data_equal(*s, "Abc\0"_s));  // the zero byte after write
  EXPECT_FALSE(stream_data_equal(*s, "Abd"_s));
  EXPECT_EQ(static_cast<int32_t>(s->read), 2);

  stream_block<4> empty;
  EXPECT_TRUE(stream_data_equal(*empty, ""_s));
  EXPECT_FALSE(stream_data_equal(*empty, "\0"_s));
}

// ---- next-stream-line-equal? ----

struct line_case {
  std::string_view name;
  std::string_view contents;
  int32_t read;
  const string& expected;
  bool equal;
  int32_t read_after;
};

// A match moves read by the line's size plus 1 for the newline: 0 + 3 + 1 = 4. A last line without
// a newline is counted the same way, so def at 4 leaves read at 8, one beyond write at 7. A
// mismatch leaves read alone.
const line_case LineCases[] = {
    {"first line", "Abc\ndef", 0, "Abc"_s, true, 4},
    {"second line", "Abc\ndef", 4, "def"_s, true, 8},
    {"not the next line", "Abc\ndef", 0, "def"_s, false, 0},
    {"line longer", "Abc\ndef", 0, "Ab"_s, false, 0},
    {"line shorter", "Abc\ndef", 0, "Abcd"_s, false, 0},
    {"newline is no part of the line", "Abc\n", 0, "Abc\n"_s, false, 0},
    {"last line without newline", "Abc", 0, "Abc"_s, true, 4},
    {"empty line", "\nx", 0, ""_s, true, 1},
    {"empty stream", "", 0, ""_s, true, 1},
    {"beyond write, empty", "Abc", 4, ""_s, true, 5},
    {"beyond write, not empty", "Abc", 4, "c"_s, false, 4},
    {"differs in the last byte", "Abc\n", 0, "Abd"_s, false, 0},
};

TEST(Assertions, NextStreamLineEqualConsumesTheLineOnlyOnSuccess) {
  for (const line_case& c : LineCases) {
    SCOPED_TRACE(c.name);
    stream_block<16> s;
    for (char ch : c.contents) append_byte(*s, static_cast<uint8_t>(ch));
    // Set directly so that a case can start beyond write, where matching an unterminated last line
    // leaves read.
    s->read = c.read;
    EXPECT_EQ(next_stream_line_equal(*s, c.expected), c.equal);
    EXPECT_EQ(static_cast<int32_t>(s->read), c.read_after);
    EXPECT_EQ(static_cast<int32_t>(s->write), static_cast<int32_t>(c.contents.size()));
  }
}

// Past the end, every further line is empty.
TEST(Assertions, NextStreamLineEqualKeepsSeeingEmptyLinesAfterTheEnd) {
  stream_block<8> s;
  write(*s, "ab"_s);
  EXPECT_TRUE(next_stream_line_equal(*s, "ab"_s));
  // The first match left read at 3, one beyond write. In each round the mismatch keeps it in place
  // and the empty match adds 1, giving 4, 5 and 6.
  for (int32_t read = 4; read < 7; ++read) {
    EXPECT_FALSE(next_stream_line_equal(*s, "ab"_s));
    EXPECT_TRUE(next_stream_line_equal(*s, ""_s));
    EXPECT_EQ(static_cast<int32_t>(s->read), read);
  }
}

}  // namespace
}  // namespace hexlink::testing
