// Streams: appending, consuming, the copying loops, the target rule and the
// fatal messages, which end the process (run in a child, exact bytes).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "io/failure.h"
#include "io/stream.h"
#include "memory/arena.h"
#include "tests/support/child.h"
#include "tests/support/values.h"

namespace hexlink::testing {
namespace {

// The whole data area, written or not.
std::string all_data(const stream& s) {
  // The length comes from size rather than write, so bytes that were stored before a clear still
  // show after write has gone back to 0.
  return std::string(reinterpret_cast<const char*>(s.data()), static_cast<int32_t>(s.size));
}

// ---- writing into streams ----

TEST(Stream, WriteOfAStringThatExactlyFillsTheRestLeavesItFull) {
  // 2 + 4 bytes take exactly the 6 there are, so reaching the end is allowed. Only a byte beyond
  // it is fatal, as FatalCases shows.
  stream_block<6> s;
  write(*s, "Ab"_s);
  write(*s, "cdef"_s);
  EXPECT_EQ(static_cast<int32_t>(s->write), 6);
  EXPECT_EQ(static_cast<int32_t>(s->read), 0);
  EXPECT_EQ(written(*s), "Abcdef");
}

TEST(Stream, WriteOfTheEmptyStringIntoAFullStreamChangesNothing) {
  stream_block<4> s;
  write(*s, "abcd"_s);
  // Here write already equals size. A check that refused every full stream before looking at the
  // string's length would end the whole suite.
  write(*s, ""_s);
  EXPECT_EQ(static_cast<int32_t>(s->write), 4);
  EXPECT_EQ(written(*s), "abcd");
}

TEST(Stream, WriteOfANullStringChangesNothing) {
  stream_block<4> s;
  write(*s, "ab"_s);
  // The cast gives the null the type of a string pointer, so the overload that takes a pointer is
  // chosen.
  write(*s, static_cast<const string*>(nullptr));
  EXPECT_EQ(written(*s), "ab");

  // To a descriptor: no write at all, so even a full device sees nothing.
  outcome o = run_in_child([] { write(descriptor{1}, static_cast<const string*>(nullptr)); },
                           {.out = sink::full});
  // A failed write would end the child with 255, as AFailedWriteToADescriptorEndsWithStatus255
  // expects, so status 0 shows that the full device was not written to.
  EXPECT_EQ(o, (outcome{"", "", 0}));
}

TEST(Stream, WriteToADescriptorTargetGoesStraightToTheFile) {
  outcome o = run_in_child([] {
    write(descriptor{1}, "Ab"_s);
    write(descriptor{2}, "cd"_s);
    write(descriptor{1}, "e"_s);
  });
  // Each descriptor has its own capture file, so this checks the order of the bytes within each
  // one, not the order between the two.
  EXPECT_EQ(o, (outcome{"Abe", "cd", 0}));
}

TEST(Stream, AppendByteStoresTheLowEightBits) {
  stream_block<4> s;
  append_byte(*s, 'A');
  // 0x1ab is cut to 0xab, and 0xffffff00 to a zero byte. That zero is why the expected string is
  // built with an explicit length of 3.
  append_byte(*s, 0x1ab);
  append_byte(*s, 0xffffff00);
  EXPECT_EQ(written(*s), std::string("A\xab\0", 3));
}

TEST(Stream, ReadByteConsumesInOrderAndZeroExtends) {
  stream_block<4> s;
  write(*s, "\x7f\x80\xff"_s);
  // With sign extension the second and third bytes would come back as 0xffffff80 and 0xffffffff.
  EXPECT_EQ(read_byte(*s), 0x7fu);
  EXPECT_EQ(read_byte(*s), 0x80u);
  EXPECT_EQ(read_byte(*s), 0xffu);
  EXPECT_EQ(static_cast<int32_t>(s->read), 3);
}

TEST(Stream, RewindReadsTheSameBytesAgain) {
  stream_block<8> s;
  write(*s, "xyz"_s);
  read_byte(*s);
  read_byte(*s);
  rewind_stream(*s);
  // Rewinding moves read alone. If write went back too, the bytes would count as never written and
  // the next read_byte would be fatal.
  EXPECT_EQ(static_cast<int32_t>(s->read), 0);
  EXPECT_EQ(static_cast<int32_t>(s->write), 3);
  EXPECT_EQ(written(*s), "xyz");
  EXPECT_EQ(read_byte(*s), uint32_t{'x'});
  EXPECT_EQ(read_byte(*s), uint32_t{'y'});
}

TEST(Stream, ClearZeroesTheIndicesAndEveryDataByte) {
  stream_block<8> s;
  // All 8 bytes are made non-zero first, so a clear that stopped short, at read for instance,
  // would leave letters behind.
  write(*s, "abcdefgh"_s);
  read_byte(*s);
  clear_stream(*s);
  EXPECT_EQ(static_cast<int32_t>(s->write), 0);
  EXPECT_EQ(static_cast<int32_t>(s->read), 0);
  EXPECT_EQ(static_cast<int32_t>(s->size), 8);
  EXPECT_EQ(all_data(*s), std::string(8, '\0'));
}

// ---- the copying loops ----

struct copy_case {
  std::string_view name;
  // How many bytes of the 8-byte buffer the loops may fill. The input must fit in this room and be
  // shorter than 8 bytes, because the test also looks at the byte just after it.
  int out_room;
  std::string_view in;
  int32_t count;  // what both loops return when the input fits
};

constexpr copy_case FittingCopies[] = {
    {"empty input, no room", 0, "", 0},
    {"empty input, room", 4, "", 0},
    {"input shorter than the room", 4, "ab", 2},
    {"input ends where the output ends", 3, "abc", 3},
};

TEST(Stream, InputThatFitsIsCopiedWholeByBothLoops) {
  for (const copy_case& c : FittingCopies) {
    SCOPED_TRACE(c.name);
    uint8_t out[8] = {};
    auto in = reinterpret_cast<const uint8_t*>(c.in.data());
    // Output and input are both given as a start and an end pointer, the end being one past the
    // last byte. The result is the number of bytes copied.
    EXPECT_EQ(append_bytes(out, out + c.out_room, in, in + c.in.size()), c.count);
    EXPECT_EQ(std::string_view(reinterpret_cast<char*>(out), c.in.size()), c.in);
    EXPECT_EQ(out[c.in.size()], 0);  // nothing beyond the input

    uint8_t copy[8] = {};
    EXPECT_EQ(copy_bytes(copy, copy + c.out_room, in, in + c.in.size()), c.count);
    EXPECT_EQ(std::string_view(reinterpret_cast<char*>(copy), c.in.size()), c.in);
  }
}

TEST(Stream, CopyBytesStopsQuietlyAtTheEndOfTheOutput) {
  uint8_t out[4] = {};
  const std::string_view in = "abcdef";
  auto p = reinterpret_cast<const uint8_t*>(in.data());
  // Six bytes meet room for three: copy_bytes returns 3 and the fourth output byte stays 0. In the
  // same position append_bytes ends the process.
  EXPECT_EQ(copy_bytes(out, out + 3, p, p + in.size()), 3);
  EXPECT_EQ(std::string_view(reinterpret_cast<char*>(out), 4), std::string_view("abc\0", 4));
  EXPECT_EQ(copy_bytes(out, out, p, p + in.size()), 0);
}

TEST(Stream, AppendStringCopiesTheStringsBytes) {
  uint8_t out[4] = {};
  EXPECT_EQ(append_string(out, out + 4, "Abcd"_s), 4);
  EXPECT_EQ(std::string_view(reinterpret_cast<char*>(out), 4), "Abcd");
}

// ---- the target rule ----

TEST(Stream, DescriptorsAndStreamsAreTargetsOfTheirOwnKind) {
  // Descriptor 0 is included because a rule that took zero to mean "no descriptor" would pass for
  // 1 and 2 alone.
  for (int32_t fd : {0, 1, 2}) {
    target t = descriptor{fd};
    EXPECT_TRUE(t.is_descriptor());
    EXPECT_EQ(t.fd(), fd);
  }

  // The three streams lie in static storage, in the stack frame and in an arena. Telling a stream
  // from a descriptor must work for addresses from each of these places.
  static stream_block<4> in_data;
  stream_block<4> in_frame;
  handle h{};
  // new_stream fills the handle, and lookup then turns it into the address used below, so the
  // order matters.
  new_stream(Heap, 4, 1, h);
  auto* in_heap = reinterpret_cast<stream*>(lookup(h));
  ASSERT_NE(in_heap, nullptr);
  for (stream* s : {&*in_data, &*in_frame, in_heap}) {
    target t = *s;
    EXPECT_FALSE(t.is_descriptor());
    EXPECT_EQ(&t.as_stream(), s);
    write(t, "ok"_s);
    EXPECT_EQ(written(*s), "ok");
  }
}

// ---- fatal messages ----

struct fatal_case {
  std::string_view name;
  std::function<void()> body;
  std::string_view message;
};

// Each body must end the process itself. One that returned would be seen as status 0 with no
// message, since run_in_child ends such a child with 0.
const fatal_case FatalCases[] = {
    {"write one byte more than fits",
     [] {
       stream_block<4> s;
       write(*s, "abcde"_s);
     },
     "stream overflow\n"},
    {"write into a full stream",
     [] {
       stream_block<4> s;
       write(*s, "abcd"_s);
       write(*s, "e"_s);
     },
     "stream overflow\n"},
    {"append-bytes with input left at the end of the output",
     [] {
       // Two bytes fit and one is left over. It is the leftover input that is fatal; a full output
       // alone is not, as the case "input ends where the output ends" shows.
       uint8_t out[2];
       const uint8_t in[3] = {1, 2, 3};
       append_bytes(out, out + 2, in, in + 3);
     },
     "stream overflow\n"},
    {"append-string into no room",
     [] {
       uint8_t out[1];
       append_string(out, out, "x"_s);
     },
     "stream overflow\n"},
    {"append-byte into a full stream",
     [] {
       stream_block<2> s;
       append_byte(*s, 'a');
       append_byte(*s, 'b');
       append_byte(*s, 'c');
     },
     "append-byte: out of space\n"},
    {"read-byte on an empty stream",
     [] {
       stream_block<2> s;
       read_byte(*s);
     },
     "read-byte: empty stream\n"},
    {"read-byte after the last byte",
     [] {
       stream_block<2> s;
       write(*s, "a"_s);
       read_byte(*s);
       read_byte(*s);
     },
     "read-byte: empty stream\n"},
    {"read-byte with read beyond write",
     [] {
       // With write at 2, read is put past it by hand. A test for read == write would miss this
       // and hand out a byte that was never written, so the check has to cover read > write as
       // well.
       stream_block<4> s;
       write(*s, "ab"_s);
       s->read = 3;
       read_byte(*s);
     },
     "read-byte: empty stream\n"},
    {"fatal", [] { fatal("some-operation: went wrong\n"_s); }, "some-operation: went wrong\n"},
};

TEST(StreamFatal, EachMessageGoesStraightToDescriptor2WithStatus1) {
  for (const fatal_case& c : FatalCases) {
    SCOPED_TRACE(c.name);
    // Every body gets a fresh child, because a fatal message ends the process it happens in.
    outcome o = run_in_child(c.body);
    EXPECT_EQ(o.err, c.message);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.status, 1);
  }
}

// A message that cannot be written ends the process with 255 and nothing else.
TEST(StreamFatal, AMessageThatCannotBeWrittenEndsWithStatus255) {
  for (const fatal_case& c : FatalCases) {
    for (sink err : {sink::full, sink::closed}) {
      SCOPED_TRACE(c.name);
      outcome o = run_in_child(c.body, {.err = err});
      // Status 255 tells a lost message from a delivered one, which gives 1. The captured error
      // text is empty because descriptor 2 was never joined to the capture file.
      EXPECT_EQ(o, (outcome{"", "", 255}));
    }
  }
}

TEST(StreamFatal, AFailedWriteToADescriptorEndsWithStatus255) {
  for (sink out : {sink::full, sink::closed}) {
    // Both ways to a descriptor are tried: _write called directly, and write going through a
    // target.
    outcome o = run_in_child([] { _write(1, "abc"_s); }, {.out = out});
    EXPECT_EQ(o, (outcome{"", "", 255}));
    o = run_in_child([] { write(descriptor{1}, "abc"_s); }, {.out = out});
    EXPECT_EQ(o, (outcome{"", "", 255}));
  }
}

}  // namespace
}  // namespace hexlink::testing
