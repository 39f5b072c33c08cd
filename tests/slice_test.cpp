// Slices: emptiness, comparison with strings, and copying a slice's bytes
// into a stream, through a buffered-file, or into a new string in an arena.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "io/buffered_file.h"
#include "io/stream.h"
#include "io/string.h"
#include "memory/arena.h"
#include "platform/segments.h"
#include "tests/support/child.h"
#include "tests/support/values.h"
#include "text/slice.h"

namespace hexlink::testing {
namespace {

// The slice over the same bytes, its ends swapped.
slice reversed(std::string_view text) {
  slice s = slice_of(text);
  return {s.end, s.start};
}

// Never read: start lies 2^32 - n bytes beyond end, so that end - start cut
// to 32 bits is n. Only a slice operation that reads under a reversed slice
// would touch these addresses.
slice far_reversed(uint32_t n) {
  uintptr_t end = 0x10000;
  return {at_address(end + (uintptr_t{1} << 32) - n), at_address(end)};
}

TEST(Slice, Empty) {
  struct {
    uintptr_t start, end;
    bool empty;
  } const cases[] = {
      {0x34, 0x34, true},
      {0x32, 0x34, false},
      {0x34, 0x32, true},
      {0, 0, true},
      {0, 1, false},
      {1, 0, true},
      {0xffffffff, 0x100000000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.start << ".." << c.end);
    EXPECT_EQ(slice_empty({at_address(c.start), at_address(c.end)}), c.empty);
  }
}

TEST(Slice, Length) {
  EXPECT_EQ(slice_length(slice_of("Abc")), 3u);
  EXPECT_EQ(slice_length(slice{}), 0u);
  EXPECT_EQ(slice_length({at_address(0x34), at_address(0x32)}), 0xfffffffeu);
}

struct equal_case {
  slice s;
  const string* str;
  bool equal;
};

TEST(Slice, Equal) {
  const std::string_view abc = "Abcd";  // "Abc" and its neighbours are slices of it
  const equal_case cases[] = {
      {slice_of(abc.substr(0, 3)), &"Abc"_s, true},
      {slice_of(abc.substr(1, 3)), &"Abc"_s, false},  // "bcd"
      {slice_of(abc), &"Abc"_s, false},               // too long
      {slice_of(abc.substr(0, 1)), &"Abc"_s, false},  // too short
      {slice_of("Abd"), &"Abc"_s, false},             // last byte differs
      {slice_of("abc"), &"Abc"_s, false},             // case counts
      {slice{}, &"Abc"_s, false},
      {slice_of("Ab"), &""_s, false},
      {slice{}, &""_s, true},
      {slice_of(abc.substr(2, 0)), &""_s, true},  // empty, not null
      {slice_of("Ab"), nullptr, false},
      {slice{}, nullptr, true},
      {slice_of(abc.substr(2, 0)), nullptr, true},
      {slice_of(std::string_view("A\0c", 3)), &"A"_s, false},
      {slice_of("\xff\x80"), &"\xff\x80"_s, true},
      // Reversed slices equal nothing, not even the empty or the null string.
      {reversed("Abc"), &"Abc"_s, false},
      {reversed("Ab"), &""_s, false},
      {reversed("Ab"), nullptr, false},
  };
  for (const equal_case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "slice of " << slice_length(c.s) << " bytes against "
                                      << (c.str ? static_cast<int32_t>(c.str->size) : -1));
    EXPECT_EQ(slice_equal(c.s, c.str), c.equal);
    if (c.str != nullptr) {
      EXPECT_EQ(slice_equal(c.s, *c.str), c.equal);
    }
  }
}

struct starts_case {
  slice s;
  const string& prefix;
  bool starts;
};

TEST(Slice, StartsWith) {
  const starts_case cases[] = {
      {slice_of("Abc"), "A"_s, true},
      {slice_of("Abc"), ""_s, true},
      {slice_of("Abc"), "Ab"_s, true},
      {slice_of("Abc"), "Abc"_s, true},
      {slice_of("Abc"), "Abd"_s, false},
      {slice_of("Abc"), "Ac"_s, false},
      {slice_of("Abc"), "Abcd"_s, false},  // longer than the slice
      {slice_of("Abc"), "b"_s, false},
      {slice{}, ""_s, true},
      {slice{}, "A"_s, false},
      // A reversed slice starts with nothing, not even the empty string.
      {reversed("Abc"), ""_s, false},
      {reversed("Abc"), "A"_s, false},
  };
  for (const starts_case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "prefix of " << static_cast<int32_t>(c.prefix.size) << " bytes");
    EXPECT_EQ(slice_starts_with(c.s, c.prefix), c.starts);
  }
}

// The 32-bit length of these slices is small, but they are reversed: nothing
// under them may be read. Run in a child, so that a read would show as a
// signal rather than end the suite.
TEST(Slice, FarReversedSlicesAreNeverRead) {
  outcome o = run_in_child([] {
    std::string r;
    r += slice_empty(far_reversed(3)) ? '1' : '0';
    r += slice_equal(far_reversed(3), "Abc"_s) ? '1' : '0';
    r += slice_equal(far_reversed(0x100), nullptr) ? '1' : '0';
    r += slice_starts_with(far_reversed(3), "Ab"_s) ? '1' : '0';
    stream_block<8> s;
    write_slice(*s, far_reversed(3));
    r += static_cast<char>('0' + static_cast<int32_t>(s->write));
    ::write(1, r.data(), r.size());
  });
  expect_outcome(o, "10000", "", 0);
}

TEST(WriteSlice, AppendsAtWriteAndLeavesReadAlone) {
  stream_block<16> s;
  write_slice(*s, slice_of("Abc"));
  EXPECT_EQ(written(*s), "Abc");
  s->read = 2;
  write_slice(*s, slice_of("de"));
  EXPECT_EQ(written(*s), "Abcde");
  EXPECT_EQ(static_cast<int32_t>(s->read), 2);
}

TEST(WriteSlice, FillsTheStreamExactly) {
  for (int32_t held = 0; held <= 8; ++held) {
    SCOPED_TRACE(held);
    stream_block<8> s;
    std::string before(static_cast<size_t>(held), '.');
    write_slice(*s, slice_of(before));
    std::string rest(static_cast<size_t>(8 - held), 'x');
    write_slice(*s, slice_of(rest));
    EXPECT_EQ(written(*s), before + rest);
    // Nothing more to write never fails, even on a full stream.
    write_slice(*s, slice{});
    write_slice(*s, slice_of(""));
    write_slice(*s, reversed("Abc"));
    EXPECT_EQ(static_cast<int32_t>(s->write), 8);
  }
}

TEST(WriteSlice, ReversedSliceWritesNothing) {
  stream_block<16> s;
  write_slice(*s, reversed("Abc"));
  EXPECT_EQ(static_cast<int32_t>(s->write), 0);
}

TEST(WriteSlice, OutOfSpaceEndsTheProcess) {
  struct {
    int32_t held;
    std::string_view text;
  } const cases[] = {{0, "abcdefghi"}, {5, "abcd"}, {7, "ab"}, {8, "a"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.held);
    outcome o = run_in_child([&c] {
      stream_block<8> s;
      s->write = c.held;
      write_slice(*s, slice_of(c.text));
      ::write(1, "returned", 8);
    });
    // No newline follows this message.
    expect_outcome(o, "", "write-slice: out of space", 1);
  }
}

TEST(WriteSliceBuffered, FlushesOnlyWhenAnotherByteNeedsRoom) {
  stream_block<32> out;
  buffered_file_block<6> f{*out};
  write_slice_buffered(*f, slice_of("Abcdef"));
  // Exactly full: still in the buffer.
  EXPECT_EQ(written(*out), "");
  EXPECT_EQ(static_cast<int32_t>(f->buffer.write), 6);
  write_slice_buffered(*f, slice_of("g"));
  EXPECT_EQ(written(*out), "Abcdef");
  EXPECT_EQ(static_cast<int32_t>(f->buffer.write), 1);
  write_slice_buffered(*f, slice_of("hijklmnopq"));
  EXPECT_EQ(written(*out), "Abcdefghijkl");
  flush(*f);
  EXPECT_EQ(written(*out), "Abcdefghijklmnopq");
}

TEST(WriteSliceBuffered, EveryLengthArrivesWhole) {
  const std::string text = "0123456789abcdefghijklmnopqrstuv";
  for (size_t n = 0; n <= text.size(); ++n) {
    SCOPED_TRACE(n);
    stream_block<64> out;
    buffered_file_block<6> f{*out};
    write_slice_buffered(*f, slice_of(std::string_view(text).substr(0, n)));
    flush(*f);
    EXPECT_EQ(written(*out), text.substr(0, n));
  }
}

TEST(WriteSliceBuffered, ReversedSliceWritesNothing) {
  stream_block<16> out;
  buffered_file_block<6> f{*out};
  write_slice_buffered(*f, slice_of("Ab"));
  write_slice_buffered(*f, reversed("cdefghij"));
  flush(*f);
  EXPECT_EQ(written(*out), "Ab");
}

TEST(WriteSliceBuffered, ToADescriptor) {
  outcome o = run_in_child([] {
    buffered_file_block<8> f{descriptor{1}};
    write_slice_buffered(*f, slice_of("a line longer than the buffer\n"));
    flush(*f);
  });
  expect_outcome(o, "a line longer than the buffer\n", "", 0);
}

// The string of a handle that slice_to_string filled.
const string& string_of(const handle& h) {
  return *reinterpret_cast<const string*>(lookup(h));
}

TEST(SliceToString, CopiesTheBytesIntoANewString) {
  const std::string_view cases[] = {"Abc", "", "a\0b", "0123456789abcdef"};
  for (std::string_view text : cases) {
    SCOPED_TRACE(text.size());
    allocation_descriptor ad{};
    map_segment(0x200, ad);
    const uint32_t start = ad.curr;
    const uint32_t id = Next_alloc_id;
    handle h{};
    std::string source(text);
    slice_to_string(ad, slice_of(source), h);
    EXPECT_EQ(static_cast<uint32_t>(h.alloc_id), id);
    EXPECT_EQ(static_cast<uint32_t>(h.payload), start);
    // The alloc-id, the size word, then the bytes.
    EXPECT_EQ(ad.curr, start + 8 + static_cast<uint32_t>(text.size()));
    const string& str = string_of(h);
    EXPECT_EQ(static_cast<int32_t>(str.size), static_cast<int32_t>(text.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(str.data()), text.size()), text);
    // A copy: changing the source leaves the string as it was.
    source.assign(source.size(), '?');
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(str.data()), text.size()), text);
  }
}

TEST(SliceToString, NullSliceGivesAnEmptyString) {
  allocation_descriptor ad{};
  map_segment(0x200, ad);
  handle h{};
  slice_to_string(ad, slice{}, h);
  EXPECT_EQ(static_cast<int32_t>(string_of(h).size), 0);
}

TEST(SliceToString, ReversedSliceEndsTheProcess) {
  outcome o = run_in_child([] {
    allocation_descriptor ad{};
    map_segment(0x200, ad);
    handle h{};
    slice_to_string(ad, reversed("Abc"), h);
    ::write(1, "returned", 8);
  });
  expect_outcome(o, "", "slice-to-string: reversed slice\n", 1);
}

// n bytes take n + 8 of the arena, and an allocation may not end at its limit.
TEST(SliceToString, ArenaWithoutRoom) {
  static const std::string bytes(0x200, 'x');
  auto convert = [](size_t n) {
    return [n] {
      allocation_descriptor ad{};
      map_segment(0x200, ad);
      handle h{};
      slice_to_string(ad, slice_of(std::string_view(bytes).substr(0, n)), h);
      ::write(1, "returned", 8);
    };
  };
  expect_outcome(run_in_child(convert(0x1f7)), "returned", "", 0);
  expect_outcome(run_in_child(convert(0x1f8)), "", "allocate: failed\n", 1);
}

}  // namespace
}  // namespace hexlink::testing
