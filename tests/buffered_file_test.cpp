// Buffered files: moves between targets and streams, buffered input and
// output over streams and descriptors, flush timing, and the fatal paths.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "io/buffered_file.h"
#include "io/failure.h"
#include "io/stream.h"
#include "tests/support/child.h"
#include "tests/support/values.h"

namespace hexlink::testing {
namespace {

int32_t write_index(const stream& s) {
  return s.write;
}

int32_t read_index(const stream& s) {
  return s.read;
}

// ---- the standard buffered-files ----

TEST(BufferedFile, StandardFilesAreEmptyEightByteBuffersOnDescriptors0To2) {
  int32_t fd = 0;
  for (buffered_file* f : {&Stdin, &Stdout, &Stderr}) {
    SCOPED_TRACE(fd);
    EXPECT_TRUE(f->target.is_descriptor());
    // The macro evaluates its arguments once, so the increment steps the expected descriptor
    // through 0, 1 and 2 in list order.
    EXPECT_EQ(f->target.fd(), fd++);
    EXPECT_EQ(static_cast<int32_t>(f->buffer.size), 8);
  }
}

// ---- read: a target into a stream ----

TEST(BufferedFile, ReadFromAStreamMovesOnlyWhatFitsAndLeavesTheRest) {
  stream_block<8> src;
  stream_block<4> dest;
  write(*src, "abcdef"_s);
  EXPECT_EQ(read(*src, *dest), 4);
  EXPECT_EQ(written(*dest), "abcd");
  EXPECT_EQ(read_index(*src), 4);
  // Full now: nothing moves, nothing is consumed.
  EXPECT_EQ(read(*src, *dest), 0);
  EXPECT_EQ(read_index(*src), 4);
  // Emptying the destination gives back its four bytes of room, and the two bytes still unread in
  // the source can follow.
  clear_stream(*dest);
  EXPECT_EQ(read(*src, *dest), 2);
  EXPECT_EQ(written(*dest), "ef");
}

TEST(BufferedFile, ReadFromAStreamWhoseReadIsBeyondWriteMovesNothing) {
  stream_block<8> src;
  stream_block<8> dest;
  write(*src, "ab"_s);
  src->read = 5;
  // write minus read is 2 - 5 = -3 here, which must count as nothing to move and not as a size.
  EXPECT_EQ(read(*src, *dest), 0);
  EXPECT_EQ(write_index(*dest), 0);
  EXPECT_EQ(read_index(*src), 5);
}

TEST(BufferedFile, ReadFromADescriptorFillsTheFreeSpaceThenReports0AtEnd) {
  outcome o = run_in_child(
      [] {
        stream_block<4> dest;
        write(*dest, "x"_s);
        int32_t first = read(descriptor{0}, *dest);  // three bytes of room
        int32_t full = read(descriptor{0}, *dest);   // a request for 0 bytes
        write(descriptor{1}, "x"_s);
        write_stream(descriptor{1}, *dest);
        clear_stream(*dest);
        int32_t rest = read(descriptor{0}, *dest);
        int32_t end = read(descriptor{0}, *dest);
        write_stream(descriptor{1}, *dest);
        // A failed expectation in the child would not reach the parent's test result, so the four
        // counts are packed into decimal digits: 3 * 1000 + 0 * 100 + 2 * 10 + 0 = 3020. The two
        // zeros differ in cause: first no room, then the end of input.
        _exit(first * 1000 + full * 100 + rest * 10 + end == 3020 ? 0 : 9);
      },
      {.stdin_bytes = "abcde"});
  EXPECT_EQ(o, (outcome{"xxabcde", "", 0}));
}

// ---- read-byte-buffered ----

TEST(BufferedFile, ReadByteBufferedRefillsOnlyWhenUsedUp) {
  stream_block<16> src;
  buffered_file_block<3> f{*src};
  write(*src, "abcdefg"_s);
  std::string got;
  for (int i = 0; i < 7; ++i) {
    // The first byte pulls in three, so read on the source jumps to 3 and stays there until the
    // fourth byte is asked for; the seventh finds just one left.
    got += static_cast<char>(read_byte_buffered(*f));
    // Each refill takes the buffer's capacity; the source keeps the rest.
    EXPECT_EQ(read_index(*src), i < 3 ? 3 : i < 6 ? 6 : 7);
  }
  EXPECT_EQ(got, "abcdefg");
  EXPECT_EQ(read_byte_buffered(*f), Eof);
  EXPECT_EQ(read_byte_buffered(*f), Eof);
  EXPECT_EQ(write_index(f->buffer), 0);
}

TEST(BufferedFile, ReadByteBufferedReturnsByte255ApartFromEof) {
  stream_block<4> src;
  buffered_file_block<2> f{*src};
  write(*src, "\xff\x00"_s);
  // A byte comes back zero-extended in a wider type, so 0xff stays distinct from Eof, and a zero
  // byte does not end the input either.
  EXPECT_EQ(read_byte_buffered(*f), 0xffu);
  EXPECT_EQ(read_byte_buffered(*f), 0u);
  EXPECT_EQ(read_byte_buffered(*f), Eof);
}

TEST(BufferedFile, ReadByteBufferedFromStandardInput) {
  outcome o = run_in_child(
      [] {
        // b has to be wider than a byte, or Eof could not be told from data.
        for (uint32_t b; (b = read_byte_buffered(Stdin)) != Eof;)
          write_byte_buffered(Stdout, b + 1);
        // Sixteen bytes were written: the ninth pushed out the first eight, and the last eight
        // still wait in the buffer and would be lost without this flush.
        flush(Stdout);
      },
      {.stdin_bytes = "HAL 9000 is here"});
  EXPECT_EQ(o, (outcome{"IBM!:111!jt!ifsf", "", 0}));
}

// ---- write-stream: a stream into a target ----

TEST(BufferedFile, WriteStreamMovesTheUnreadBytesAndAdvancesBothIndices) {
  stream_block<8> src;
  stream_block<8> dest;
  write(*src, "abcd"_s);
  read_byte(*src);
  write_stream(*dest, *src);
  EXPECT_EQ(written(*dest), "bcd");
  EXPECT_EQ(read_index(*src), 4);
  write_stream(*dest, *src);  // nothing left
  EXPECT_EQ(written(*dest), "bcd");
}

TEST(BufferedFile, WriteStreamToADescriptorWritesTheUnreadBytes) {
  outcome o = run_in_child([] {
    stream_block<8> src;
    write(*src, "abcdef"_s);
    src->read = 2;
    write_stream(descriptor{1}, *src);
    write_stream(descriptor{1}, *src);  // a request for 0 bytes
    // read has caught up with write at 6. The second call had nothing to send, and that must not
    // count as a failed write.
    if (src->read != 6) _exit(9);
  });
  EXPECT_EQ(o, (outcome{"cdef", "", 0}));
}

// ---- buffered output and flush timing ----

// Bytes written one way or another through a buffer of `buffer` bytes over a
// stream: how many reached the stream, how many wait in the buffer.
struct timing_case {
  std::string_view name;
  int bytes;
  int32_t flushed;
  int32_t waiting;
};

// With a 6-byte buffer, flushed is (bytes - 1) / 6 * 6 and waiting is the remainder: 12 bytes give
// 11 / 6 * 6 = 6 flushed and 6 waiting, 13 give 12 and 1.
constexpr timing_case TimingCases[] = {
    {"one byte", 1, 0, 1},    {"exactly full", 6, 0, 6},         {"one byte more", 7, 6, 1},
    {"twice full", 12, 6, 6}, {"twice full and one", 13, 12, 1},
};

using writer = std::function<void(buffered_file&, const std::string&)>;

struct named_writer {
  std::string_view name;
  writer write;
};

// The three ways take their bytes in different pieces but must flush at the same points, so one
// timing table serves them all.
const named_writer Writers[] = {
    {"write-byte-buffered",
     [](buffered_file& f, const std::string& s) {
       for (char c : s) write_byte_buffered(f, static_cast<uint8_t>(c));
     }},
    {"write-buffered",
     [](buffered_file& f, const std::string& s) {
       // The header carries the text's real size, while the block has room for 16 bytes, enough
       // for the longest case of 13.
       string_block<16> str{string{static_cast<int32_t>(s.size())}, {}};
       s.copy(reinterpret_cast<char*>(str.bytes), s.size());
       write_buffered(f, str.header);
     }},
    {"write-stream-data",
     [](buffered_file& f, const std::string& s) {
       stream_block<16> src;
       for (char c : s) append_byte(*src, static_cast<uint8_t>(c));
       // In the one-byte case 3 lies even beyond write, and the byte must still be written.
       src->read = 3;  // plays no part
       write_stream_data(f, *src);
       if (src->read != 3) ADD_FAILURE() << "write-stream-data changed its source";
     }},
};

TEST(BufferedFile, AFullBufferIsFlushedOnlyWhenTheNextByteArrives) {
  const std::string text = "abcdefghijklm";
  for (const named_writer& w : Writers) {
    for (const timing_case& c : TimingCases) {
      SCOPED_TRACE(std::string(w.name) + ": " + std::string(c.name));
      stream_block<32> out;
      buffered_file_block<6> f{*out};
      w.write(*f, text.substr(0, c.bytes));
      EXPECT_EQ(write_index(*out), c.flushed);
      EXPECT_EQ(written(*out), text.substr(0, c.flushed));
      EXPECT_EQ(write_index(f->buffer) - read_index(f->buffer), c.waiting);
      flush(*f);
      EXPECT_EQ(written(*out), text.substr(0, c.bytes));
    }
  }
}

TEST(BufferedFile, FlushOfAnEmptyOrFlushedBufferWritesNothing) {
  stream_block<8> out;
  buffered_file_block<6> f{*out};
  flush(*f);
  EXPECT_EQ(write_index(*out), 0);
  write_buffered(*f, "ab"_s);
  flush(*f);
  flush(*f);
  EXPECT_EQ(written(*out), "ab");
}

TEST(BufferedFile, WriteBufferedOfTheEmptyStringIntoAFullBufferFlushesNothing) {
  stream_block<8> out;
  buffered_file_block<2> f{*out};
  write_buffered(*f, "ab"_s);
  // The buffer is full, but a flush is due only when a further byte needs the room, and the empty
  // string brings none.
  write_buffered(*f, ""_s);
  EXPECT_EQ(write_index(*out), 0);
  EXPECT_EQ(write_index(f->buffer), 2);
}

TEST(BufferedFile, WriteStreamDataWritesFromTheFirstByteAndLeavesTheStreamAlone) {
  stream_block<8> src;
  write(*src, "abcd"_s);
  read_byte(*src);
  read_byte(*src);
  stream_block<8> out;
  buffered_file_block<6> f{*out};
  // Unlike write_stream, which takes only the unread part, this has to send a and b too, although
  // read has passed them.
  write_stream_data(*f, *src);
  flush(*f);
  EXPECT_EQ(written(*out), "abcd");
  EXPECT_EQ(read_index(*src), 2);
  EXPECT_EQ(write_index(*src), 4);
}

// Standard output leaves in 8-byte pieces; what waits in the buffer when the
// process ends without a flush is lost.
TEST(BufferedFile, StandardOutputIsWrittenWhenItsBufferOverflowsOrIsFlushed) {
  struct stdout_case {
    int bytes;
    bool flush;
    std::string_view out;
  };
  // Without a flush, eight bytes just fill the buffer and none come out; the ninth sends the first
  // eight, the seventeenth the next eight.
  const stdout_case cases[] = {
      {8, false, ""},         {9, false, "abcdefgh"}, {17, false, "abcdefghijklmnop"},
      {9, true, "abcdefghi"}, {0, true, ""},
  };
  const std::string text = "abcdefghijklmnopq";
  for (const stdout_case& c : cases) {
    SCOPED_TRACE(c.bytes);
    outcome o = run_in_child([&] {
      for (int i = 0; i < c.bytes; ++i) write_byte_buffered(Stdout, static_cast<uint8_t>(text[i]));
      if (c.flush) flush(Stdout);
    });
    EXPECT_EQ(o, (outcome{std::string(c.out), "", 0}));
  }
}

// A run written to a descriptor reaches it exactly where the byte-wise rule
// would write it, a full buffer only when a byte comes after it, and leaves
// the buffer as that rule leaves it: its last bytes, then zeros.
TEST(BufferedFile, RunsToStandardOutputAreWrittenWhereByteByByteWouldWriteThem) {
  std::string text;
  // The bytes run from A to z without repeating for 58 places, and at most 8 + 40 = 48 are used,
  // so a byte that is lost, doubled or out of place shows.
  for (int i = 0; i < 64; ++i) text += static_cast<char>('A' + i % 58);
  for (int before = 0; before <= 8; ++before) {
    // Runs of up to five buffers' length follow each fill level from empty to full, so they end on
    // a buffer boundary as well as on either side of it.
    for (int run = 0; run <= 40; ++run) {
      SCOPED_TRACE(std::to_string(before) + " bytes, then a run of " + std::to_string(run));
      outcome o = run_in_child([&] {
        clear_stream(Stdout.buffer);
        for (int i = 0; i < before; ++i) write_byte_buffered(Stdout, static_cast<uint8_t>(text[i]));
        const auto* p = reinterpret_cast<const uint8_t*>(text.data()) + before;
        write_bytes_buffered(Stdout, p, p + run);
        // What stays in the buffer, for the parent to see.
        ::write(2, Stdout.buffer.data(), 8);
        // The buffer holds at most 8 bytes, so one digit is enough. The plain ::write calls go
        // around the buffers and leave the state being reported untouched.
        const char count = static_cast<char>('0' + Stdout.buffer.write);
        ::write(2, &count, 1);
        _exit(0);
      });
      const int total = before + run;
      // The last full buffer stays until another byte comes, hence total - 1: 16 bytes give 15 / 8
      // * 8 = 8 written and 8 kept, 17 give 16 and 1.
      const int written = total == 0 ? 0 : (total - 1) / 8 * 8;
      std::string kept =
          text.substr(static_cast<size_t>(written), static_cast<size_t>(total - written));
      std::string buffer = kept + std::string(8 - kept.size(), '\0');
      EXPECT_EQ(o, (outcome{text.substr(0, static_cast<size_t>(written)),
                            buffer + static_cast<char>('0' + kept.size()), 0}));
    }
  }
}

// ---- fatal paths ----

struct fatal_case {
  std::string_view name;
  std::function<void()> body;
  std::string_view message;
  child_options options;
};

const fatal_case FatalCases[] = {
    {"flush of standard output to a full device",
     [] {
       // A single byte only waits in the buffer, so the failure comes from flush and not from this
       // call.
       write_buffered(Stdout, "x"_s);
       flush(Stdout);
     },
     "_write-stream: failed to write to file\n",
     {.out = sink::full}},
    {"flush of standard output to a closed descriptor",
     [] {
       write_buffered(Stdout, "x"_s);
       flush(Stdout);
     },
     "_write-stream: failed to write to file\n",
     {.out = sink::closed}},
    {"write-byte-buffered that overflows the buffer",
     [] {
       // Nine, because the first eight fit and no write to the descriptor is tried until the ninth
       // needs room.
       for (int i = 0; i < 9; ++i) write_byte_buffered(Stdout, 'a');
     },
     "_write-stream: failed to write to file\n",
     {.out = sink::full}},
    {"write-buffered that overflows the buffer",
     [] { write_buffered(Stdout, "abcdefghi"_s); },
     "_write-stream: failed to write to file\n",
     {.out = sink::full}},
    {"write-stream-data that overflows the buffer",
     [] {
       stream_block<16> s;
       write(*s, "abcdefghi"_s);
       write_stream_data(Stdout, *s);
     },
     "_write-stream: failed to write to file\n",
     {.out = sink::full}},
    {"write-stream to a full device",
     [] {
       stream_block<4> s;
       write(*s, "ab"_s);
       _write_stream(1, *s);
     },
     "_write-stream: failed to write to file\n",
     {.out = sink::full}},
    {"write-stream into a stream without room",
     [] {
       stream_block<4> src;
       stream_block<2> dest;
       write(*src, "abc"_s);
       // Three bytes do not fit into two; the move ends the process rather than cut the data
       // short.
       write_stream(*dest, *src);
     },
     "stream overflow\n",
     {}},
    {"flush into a full stream",
     [] {
       stream_block<4> out;
       buffered_file_block<6> f{*out};
       write_buffered(*f, "abcde"_s);
       // The 6-byte buffer took all five bytes; only here do they meet a stream with room for
       // four.
       flush(*f);
     },
     "stream overflow\n",
     {}},
    {"a failing read of standard input",
     [] { read_byte_buffered(Stdin); },
     "_read: failed to read from file\n",
     {.stdin_closed = true}},
    {"a read of a directory",
     [] {
       // Opening a directory for reading succeeds; it is the read that the system refuses, so the
       // failure arises in the call being tested.
       int fd = ::open("/", O_RDONLY);
       stream_block<4> dest;
       read(descriptor{fd}, *dest);
     },
     "_read: failed to read from file\n",
     {}},
};

TEST(BufferedFileFatal, EachMessageGoesStraightToDescriptor2WithStatus1) {
  for (const fatal_case& c : FatalCases) {
    SCOPED_TRACE(c.name);
    outcome o = run_in_child(c.body, c.options);
    EXPECT_EQ(o.err, c.message);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.status, 1);
  }
}

TEST(BufferedFileFatal, AMessageThatCannotBeWrittenEndsWithStatus255) {
  for (const fatal_case& c : FatalCases) {
    for (sink err : {sink::full, sink::closed}) {
      SCOPED_TRACE(c.name);
      child_options options = c.options;
      // Only descriptor 2 changes, so each case still fails in its own way first; its message then
      // cannot be written, and 255 replaces the 1.
      options.err = err;
      outcome o = run_in_child(c.body, options);
      EXPECT_EQ(o, (outcome{"", "", 255}));
    }
  }
}

// A fatal exit does not flush: bytes waiting in the buffer of standard output
// are lost, while the ones already flushed stay written.
TEST(BufferedFileFatal, BytesWaitingInStandardOutputAreLostOnAFatalExit) {
  outcome o = run_in_child([] {
    // The ninth byte sends the first eight; i and j are still waiting when fatal ends the process.
    write_buffered(Stdout, "abcdefghij"_s);
    fatal("stop here\n"_s);
  });
  EXPECT_EQ(o, (outcome{"abcdefgh", "stop here\n", 1}));
}

}  // namespace
}  // namespace hexlink::testing
