// Line-wise and whole-input reading: what each reader appends, where it leaves
// its source, and the room checks that end the process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>

#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "io/buffered_file.h"
#include "io/lines.h"
#include "io/stream.h"
#include "tests/support/child.h"
#include "tests/support/values.h"

namespace hexlink::testing {
namespace {

// A source stream with a buffered-file of B bytes in front of it, and an
// 8-byte destination.
template <int32_t B>
struct setup {
  stream_block<64> source;
  buffered_file_block<B> file{*source};
  stream_block<8> dest;

  explicit setup(std::string_view text) { put(*source, text); }
};

enum class reader { buffered, direct };

const char* name(reader r) {
  return r == reader::buffered ? "read-line-buffered" : "read-line";
}

// One line from the setup's source into its destination.
template <int32_t B>
void read_one(reader r, setup<B>& s) {
  if (r == reader::buffered)
    read_line_buffered(*s.file, *s.dest);
  else
    read_line(*s.source, *s.dest);
}

struct lines_case {
  std::string_view input;
  std::vector<std::string> lines;  // what each call delivers, the destination cleared before it
};

const lines_case LinesCases[] = {
    {"ab\ncd", {"ab\n", "cd", "", ""}},
    {"cd", {"cd", ""}},
    {"", {"", ""}},
    {"\n\nx", {"\n", "\n", "x", ""}},
    // Seven letters and the newline: exactly the destination's size.
    {"abcdefg\n", {"abcdefg\n", ""}},
    {"abcdefg\nhi\n", {"abcdefg\n", "hi\n", ""}},
    // Nothing but the newline ends a line; other whitespace is passed on.
    {"a\r\tb \n\rc", {"a\r\tb \n", "\rc", ""}},
    {std::string_view("a\0b\n", 4), {std::string("a\0b\n", 4), ""}},
};

template <int32_t B>
void check_lines(reader r) {
  for (const lines_case& c : LinesCases) {
    SCOPED_TRACE(::testing::Message() << name(r) << ", buffer " << B << ", input \""
                                      << ::testing::PrintToString(std::string(c.input)) << "\"");
    setup<B> s(c.input);
    for (const std::string& expected : c.lines) {
      clear_stream(*s.dest);
      read_one(r, s);
      EXPECT_EQ(written(*s.dest), expected);
      EXPECT_EQ(static_cast<int32_t>(s.dest->read), 0);
    }
  }
}

TEST(Lines, EachCallDeliversOneLineWithItsNewline) {
  for (reader r : {reader::buffered, reader::direct}) {
    check_lines<1>(r);
    check_lines<3>(r);
    check_lines<6>(r);
    check_lines<8>(r);
  }
}

TEST(Lines, AppendAfterWhatTheDestinationHolds) {
  for (reader r : {reader::buffered, reader::direct}) {
    SCOPED_TRACE(name(r));
    setup<6> s("ab\ncd");
    put(*s.dest, "xy");
    read_one(r, s);
    EXPECT_EQ(written(*s.dest), "xyab\n");
    read_one(r, s);
    EXPECT_EQ(written(*s.dest), "xyab\ncd");
    read_one(r, s);
    EXPECT_EQ(written(*s.dest), "xyab\ncd");
  }
}

// A destination with 7 bytes in it has room for a line that is just its newline.
TEST(Lines, NewlineFillingTheLastByteFits) {
  for (reader r : {reader::buffered, reader::direct}) {
    SCOPED_TRACE(name(r));
    setup<6> s("\nz");
    put(*s.dest, "1234567");
    read_one(r, s);
    EXPECT_EQ(written(*s.dest), "1234567\n");
  }
}

TEST(Lines, BufferedReaderLeavesTheRestInTheBuffer) {
  setup<6> s("ab\ncdefgh");
  read_line_buffered(*s.file, *s.dest);
  EXPECT_EQ(written(*s.dest), "ab\n");
  // One refill of six bytes; three are left for the next call.
  EXPECT_EQ(static_cast<int32_t>(s.file->buffer.read), 3);
  EXPECT_EQ(static_cast<int32_t>(s.file->buffer.write), 6);
  EXPECT_EQ(static_cast<int32_t>(s.source->read), 6);
  clear_stream(*s.dest);
  read_line_buffered(*s.file, *s.dest);
  EXPECT_EQ(written(*s.dest), "cdefgh");
  EXPECT_EQ(static_cast<int32_t>(s.source->read), 9);
}

TEST(Lines, DirectReaderKeepsItsPlaceInTheSource) {
  setup<6> s("ab\ncd");
  read_line(*s.source, *s.dest);
  EXPECT_EQ(static_cast<int32_t>(s.source->read), 3);
  read_line(*s.source, *s.dest);
  EXPECT_EQ(static_cast<int32_t>(s.source->read), 5);
  EXPECT_EQ(written(*s.dest), "ab\ncd");
}

TEST(Lines, DirectReaderFromAUsedUpSourceChangesNothing) {
  for (int32_t read_index : {5, 6}) {
    SCOPED_TRACE(read_index);
    setup<6> s("ab\ncd");
    s.source->read = read_index;
    put(*s.dest, "xy");
    read_line(*s.source, *s.dest);
    EXPECT_EQ(static_cast<int32_t>(s.source->read), read_index);
    EXPECT_EQ(static_cast<int32_t>(s.source->write), 5);
    EXPECT_EQ(written(*s.dest), "xy");
  }
}

struct slurp_case {
  std::string_view held;   // already in the 8-byte destination
  std::string_view input;  // what the source holds
};

// At most size - 1 bytes fit.
const slurp_case SlurpFits[] = {
    {"", ""},        {"", "ab\ncd"},  {"", "abcdefg"}, {"", "\n\n\n\n\n\n\n"},
    {"xyz", "abcd"}, {"1234567", ""},
};

TEST(Slurp, TakesEverythingThatFits) {
  for (const slurp_case& c : SlurpFits) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.held) + "|" + std::string(c.input)));
    setup<6> s(c.input);
    put(*s.dest, c.held);
    slurp(*s.file, *s.dest);
    EXPECT_EQ(written(*s.dest), std::string(c.held) + std::string(c.input));
    // A second call finds the input used up and appends nothing.
    slurp(*s.file, *s.dest);
    EXPECT_EQ(written(*s.dest), std::string(c.held) + std::string(c.input));
  }
}

TEST(Slurp, ThroughAOneByteBuffer) {
  setup<1> s("a\nbc\nd");
  slurp(*s.file, *s.dest);
  EXPECT_EQ(written(*s.dest), "a\nbc\nd");
}

struct fatal_case {
  const char* what;
  void (*run)();
  std::string_view message;
};

template <int32_t B>
void read_into(reader r, std::string_view held, std::string_view input) {
  setup<B> s(input);
  put(*s.dest, held);
  if (r == reader::buffered)
    read_line_buffered(*s.file, *s.dest);
  else
    read_line(*s.source, *s.dest);
  ::write(1, "returned", 8);
}

void slurp_into(std::string_view held, std::string_view input) {
  setup<6> s(input);
  put(*s.dest, held);
  slurp(*s.file, *s.dest);
  ::write(1, "returned", 8);
}

constexpr std::string_view LineBuffered = "read-line-buffered: line too long\n";
constexpr std::string_view Line_too_long = "read-line: line too long\n";
constexpr std::string_view Slurp_too_small = "slurp: destination too small\n";

const fatal_case FatalCases[] = {
    // A final line of exactly the destination's size without a newline.
    {"buffered, 8 letters", [] { read_into<6>(reader::buffered, "", "abcdefgh"); }, LineBuffered},
    {"direct, 8 letters", [] { read_into<6>(reader::direct, "", "abcdefgh"); }, Line_too_long},
    // Eight letters and a newline.
    {"buffered, 9 bytes", [] { read_into<6>(reader::buffered, "", "abcdefgh\n"); }, LineBuffered},
    {"direct, 9 bytes", [] { read_into<6>(reader::direct, "", "abcdefgh\n"); }, Line_too_long},
    // A destination already full fails at once, even at end of input.
    {"buffered, full, no input", [] { read_into<6>(reader::buffered, "12345678", ""); },
     LineBuffered},
    {"direct, full, no input", [] { read_into<6>(reader::direct, "12345678", ""); }, Line_too_long},
    {"buffered, full, newline", [] { read_into<6>(reader::buffered, "12345678", "\n"); },
     LineBuffered},
    // Room for one byte, but the line does not end with it.
    {"buffered, 7 held", [] { read_into<6>(reader::buffered, "1234567", "a"); }, LineBuffered},
    {"direct, 7 held", [] { read_into<6>(reader::direct, "1234567", "a\n"); }, Line_too_long},
    {"buffered, 1-byte buffer", [] { read_into<1>(reader::buffered, "", "abcdefghij\n"); },
     LineBuffered},
    {"slurp, exactly 8", [] { slurp_into("", "abcdefgh"); }, Slurp_too_small},
    {"slurp, 8 with newlines", [] { slurp_into("", "ab\ncd\nef"); }, Slurp_too_small},
    {"slurp, held + input = 8", [] { slurp_into("xyz", "abcde"); }, Slurp_too_small},
    {"slurp, full, no input", [] { slurp_into("12345678", ""); }, Slurp_too_small},
};

TEST(LinesFatal, DestinationOutOfRoomEndsTheProcess) {
  for (const fatal_case& c : FatalCases) {
    SCOPED_TRACE(c.what);
    outcome o = run_in_child(c.run);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, c.message);
  }
}

// Descriptor 0 as the target: every refill is one read system call of at
// most the buffer's capacity.
TEST(Lines, FromADescriptor) {
  outcome o = run_in_child(
      [] {
        buffered_file_block<8> in{descriptor{0}};
        stream_block<32> line;
        for (;;) {
          clear_stream(*line);
          read_line_buffered(*in, *line);
          if (line->write == 0) break;
          ::write(1, "[", 1);
          ::write(1, line->data(), static_cast<int32_t>(line->write));
          ::write(1, "]", 1);
        }
      },
      {.stdin_bytes = "first line\n\nsecond line, longer\nlast"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, "[first line\n][\n][second line, longer\n][last]");
}

TEST(Slurp, FromADescriptor) {
  std::string input;
  for (int i = 0; i < 100; ++i) input += "line " + std::to_string(i) + "\n";
  outcome o = run_in_child(
      [] {
        buffered_file_block<8> in{descriptor{0}};
        static stream_block<4096> all;
        slurp(*in, *all);
        ::write(1, all->data(), static_cast<int32_t>(all->write));
      },
      {.stdin_bytes = input});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, input);
}

// size - 1 bytes from a descriptor fit; size bytes end the process.
TEST(Slurp, FromADescriptorAtTheBoundary) {
  auto body = [] {
    buffered_file_block<8> in{descriptor{0}};
    stream_block<16> all;
    slurp(*in, *all);
    ::write(1, all->data(), static_cast<int32_t>(all->write));
  };
  outcome fits = run_in_child(body, {.stdin_bytes = std::string(15, 'x')});
  expect_outcome(fits, std::string(15, 'x'), "", 0);
  outcome too_big = run_in_child(body, {.stdin_bytes = std::string(16, 'x')});
  expect_outcome(too_big, "", std::string(Slurp_too_small), 1);
}

// Room that is not a whole number of refills: the last bytes come through
// the buffer, and the limit is where it always was. The destination is
// exactly its room (the sanitized build reports a byte written past it).
template <int32_t Room>
void slurp_into_room_of() {
  SCOPED_TRACE(Room);
  auto body = [] {
    buffered_file_block<8> in{descriptor{0}};
    stream_block<Room> all;
    slurp(*in, *all);
    ::write(1, all->data(), static_cast<int32_t>(all->write));
    // The buffer is left empty and cleared, as the refill at the end of
    // input leaves it.
    const bool cleared = in->buffer.write == 0 && in->buffer.read == 0 &&
                         std::string_view(reinterpret_cast<const char*>(in->buffer.data()), 8) ==
                             std::string_view("\0\0\0\0\0\0\0\0", 8);
    if (!cleared) ::write(2, "not cleared", 11);
  };
  const std::string fits(static_cast<size_t>(Room - 1), 'x');
  expect_outcome(run_in_child(body, {.stdin_bytes = fits}), fits, "", 0);
  expect_outcome(run_in_child(body, {.stdin_bytes = fits + "yz0123456789"}), "",
                 std::string(Slurp_too_small), 1);
}

TEST(Slurp, FromADescriptorIntoRoomOfAnySize) {
  slurp_into_room_of<1>();
  slurp_into_room_of<5>();
  slurp_into_room_of<7>();
  slurp_into_room_of<9>();
  slurp_into_room_of<13>();
  slurp_into_room_of<17>();
  slurp_into_room_of<20>();
  slurp_into_room_of<23>();
}

// A pipe hands over what has been written so far: reads of fewer than 8
// bytes, in every alignment, lose and repeat nothing.
TEST(Slurp, FromAPipeWrittenInSmallPieces) {
  std::string input;
  for (int i = 0; i < 300; ++i) input += static_cast<char>('a' + i % 26);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    ::close(fds[0]);
    size_t at = 0;
    for (size_t piece = 1; at < input.size(); piece = piece % 13 + 1) {
      const size_t n = std::min(piece, input.size() - at);
      if (::write(fds[1], input.data() + at, n) != static_cast<ssize_t>(n)) ::_exit(1);
      at += n;
      ::usleep(300);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  const int read_end = fds[0];
  outcome o = run_in_child([read_end] {
    buffered_file_block<8> in{descriptor{read_end}};
    static stream_block<4096> all;
    slurp(*in, *all);
    ::write(1, all->data(), static_cast<int32_t>(all->write));
  });
  ::close(read_end);
  int status = 0;
  ::waitpid(writer, &status, 0);
  EXPECT_EQ(status, 0);
  expect_outcome(o, input, "", 0);
}

// first_line_too_long names the line at which read_line, reading the source
// line by line into an emptied stream of the given size, ends the process;
// the source's `write` when it never does. Checked against read_line itself,
// in a child that writes the index of each line before reading it.
struct long_line_case {
  const char* what;
  std::string input;
  int32_t size;
  int32_t read = 0;  // where the source's `read` starts
};

std::string repeat(std::string_view piece, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}

const long_line_case LongLineCases[] = {
    {"empty source", "", 16},
    {"short lines", "ab\ncd\n\nef", 16},
    {"a line and its newline fill the size", std::string(15, 'a') + "\nb\n", 16},
    {"one byte more", std::string(16, 'a') + "\nb\n", 16},
    {"a last line one byte short of the size", "ab\n" + std::string(15, 'a'), 16},
    {"a last line of the size", "ab\n" + std::string(16, 'a'), 16},
    {"a long line after many short ones", repeat("ab cd\n", 40) + std::string(70, 'x') + "\n", 64},
    {"lines that just fit, across the windows", repeat(std::string(63, 'y') + "\n", 9) + "z", 64},
    {"the first line too long, later ones fine", std::string(9, 'q') + "\nab\n", 8},
    {"no newline at all, longer than the size", std::string(200, 'n'), 64},
    {"a long line after the read index", std::string(30, 'x') + "\nab\ncd\n", 16, 31},
    {"the read index inside a long line", "ab\n" + std::string(30, 'x') + "\n", 16, 10},
    {"the read index at the end", "ab\ncd\n", 16, 6},
};

TEST(Lines, FirstLineTooLongIsWhereReadLineFails) {
  for (const long_line_case& c : LongLineCases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> block(sizeof(stream) + c.input.size() + 1);
    auto* in = new (block.data()) stream{0, 0, static_cast<int32_t>(c.input.size() + 1)};
    put(*in, c.input);
    in->read = c.read;
    const int32_t found = first_line_too_long(*in, c.size);
    EXPECT_EQ(static_cast<int32_t>(in->read), c.read);  // nothing changes
    outcome o = run_in_child([&] {
      std::vector<uint8_t> line_block(sizeof(stream) + static_cast<size_t>(c.size));
      auto* line = new (line_block.data()) stream{0, 0, c.size};
      while (true) {
        const std::string at = std::to_string(static_cast<int32_t>(in->read)) + " ";
        if (::write(1, at.data(), at.size()) < 0) _exit(98);
        clear_stream(*line);
        read_line(*in, *line);
        if (line->write == 0) _exit(0);
      }
    });
    // The index written last is where reading ended: by the failure, or at
    // the end of the source.
    std::string last = o.out.substr(0, o.out.size() - 1);
    const size_t space = last.find_last_of(' ');
    last = last.substr(space == std::string::npos ? 0 : space + 1);
    if (o.status == 1) {
      EXPECT_EQ(o.err, "read-line: line too long\n");
      EXPECT_EQ(found, std::stoi(last));
    } else {
      EXPECT_EQ(o.status, 0);
      EXPECT_EQ(found, static_cast<int32_t>(in->write));
    }
  }
}

}  // namespace
}  // namespace hexlink::testing
