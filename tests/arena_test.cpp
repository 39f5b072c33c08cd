// The allocation arena: the room check at the end of a region and for sizes
// near 2^32, alloc-ids and their check on lookup, and what each allocating
// operation leaves in the payload.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include <unistd.h>

#include "io/stream.h"
#include "memory/arena.h"
#include "platform/segments.h"
#include "platform/word.h"
#include "selftest/run_list.h"
#include "tests/support/child.h"

namespace hexlink::testing {
namespace {

// The fields are standard output, standard error and exit status. The distinct messages show which
// check refused a request.
const outcome AllocateFailed{"", "allocate: failed\n", 1};
const outcome LookupFailed{"", "lookup failed\n", 1};
const outcome SizeTooLarge{"", "new-stream: size too large\n", 1};

// A fresh arena of `length` bytes of its own.
allocation_descriptor fresh_arena(uint32_t length = 0x200) {
  allocation_descriptor ad{};
  map_segment(length, ad);
  return ad;
}

// Arena addresses are 32-bit numbers, not pointers; segment_bytes turns a range of them into
// memory the test can touch.
uint8_t* bytes_at(uint32_t address, uint32_t count = 1) {
  return segment_bytes(address, count);
}

// Sets Next_alloc_id for one test and puts the old value back.
class alloc_ids {
 public:
  // The initializer saves the old value before the body overwrites it, and the destructor restores
  // it even when a test returns early.
  explicit alloc_ids(uint32_t next) : saved_(Next_alloc_id) { Next_alloc_id = next; }
  ~alloc_ids() { Next_alloc_id = saved_; }

 private:
  uint32_t saved_;
};

// Requests measured against a fresh 0x200-byte arena. Every allocation takes
// its size plus 4 bytes of id, and must end strictly before the limit.
struct request_case {
  std::string_view name;
  // Run in a child process, because a refused request ends the process.
  std::function<void(allocation_descriptor&)> request;
  bool fits;
};

// Most kinds of request come in pairs around the same boundary: one whose end is 0x1ff bytes into
// the region and fits, and one that ends at 0x200 and does not.
const request_case RequestCases[] = {
    {"raw: ends one byte before the limit",
     [](allocation_descriptor& d) {
       handle h;
       // 0x1fb bytes plus the 4 of the id make 0x1ff.
       allocate_raw(d, 0x200 - 4 - 1, h);
     },
     true},
    {"raw: ends exactly at the limit",
     [](allocation_descriptor& d) {
       handle h;
       allocate_raw(d, 0x200 - 4, h);
     },
     false},
    {"raw: passes the limit",
     [](allocation_descriptor& d) {
       handle h;
       allocate_raw(d, 0x200, h);
     },
     false},
    {"raw: a size that wraps with the id word",
     [](allocation_descriptor& d) {
       handle h;
       // Adding the id's 4 bytes gives 0 in 32 bits, so a check on the wrapped sum would take this
       // for a tiny request.
       allocate_raw(d, 0xfffffffc, h);
     },
     false},
    {"raw: the largest size",
     [](allocation_descriptor& d) {
       handle h;
       // Wraps to 3 once the id is added.
       allocate_raw(d, 0xffffffff, h);
     },
     false},
    {"cleared: ends exactly at the limit",
     [](allocation_descriptor& d) {
       handle h;
       allocate(d, 0x200 - 4, h);
     },
     false},
    {"cleared: ends one byte before the limit",
     [](allocation_descriptor& d) {
       handle h;
       allocate(d, 0x200 - 5, h);
     },
     true},
    {"array: ends one byte before the limit",
     [](allocation_descriptor& d) {
       handle h;
       // An array needs 8 extra bytes, 4 for the id and 4 for its size word.
       allocate_array(d, 0x200 - 8 - 1, h);
     },
     true},
    {"array: ends exactly at the limit",
     [](allocation_descriptor& d) {
       handle h;
       allocate_array(d, 0x200 - 8, h);
     },
     false},
    {"array: a size whose size word wraps it to 0",
     [](allocation_descriptor& d) {
       handle h;
       // The sum is already 0 after the size word, before the id is counted.
       allocate_array(d, 0xfffffffc, h);
     },
     false},
    {"stream: ends one byte before the limit",
     [](allocation_descriptor& d) {
       handle h;
       // A stream needs 16 extra bytes: the id's 4 and a 12-byte header. 0x1ef and 16 make 0x1ff.
       new_stream(d, 0x200 - 16 - 1, 1, h);
     },
     true},
    {"stream: ends exactly at the limit",
     [](allocation_descriptor& d) {
       handle h;
       new_stream(d, 0x200 - 16, 1, h);
     },
     false},
    {"stream: a product whose header wraps it",
     [](allocation_descriptor& d) {
       handle h;
       // The product itself fits in 32 bits, but the 12-byte header wraps it to 11. The expected
       // message is therefore the allocator's, not that of new_stream.
       new_stream(d, 0xffffffff, 1, h);
     },
     false},
    {"stream: the largest product that fits in 32 bits",
     [](allocation_descriptor& d) {
       handle h;
       // 0xffff times 0x10001 is exactly 0xffffffff, so the product check has to let it through
       // and the allocation has to refuse it.
       new_stream(d, 0xffff, 0x10001, h);
     },
     false},
    {"second allocation: ends exactly at the limit",
     [](allocation_descriptor& d) {
       handle h;
       allocate(d, 0x100, h);
       // The first allocation takes 0x104 bytes and leaves 0xfc. This one asks for 0xf8, which
       // with its id uses up all of them.
       allocate(d, 0x200 - 0x104 - 4, h);
     },
     false},
    {"second allocation: ends one byte before the limit",
     [](allocation_descriptor& d) {
       handle h;
       allocate(d, 0x100, h);
       // 0xf7 and the id make 0xfb, one byte less than what is left.
       allocate(d, 0x200 - 0x104 - 5, h);
     },
     true},
};

TEST(Arena, EveryAllocationLeavesTheLastByteOfItsRegionFree) {
  for (const request_case& c : RequestCases) {
    SCOPED_TRACE(c.name);
    outcome o = run_in_child([&] {
      allocation_descriptor d = fresh_arena();
      // Taken before the request, so the comparison uses the region's original end.
      uint32_t limit = d.limit;
      c.request(d);
      // Only reached when the request fit: the region still has a free byte.
      if (d.curr >= limit) _exit(3);
    });
    // A request that fits lets the child end normally and silently; exit status 3 would show up
    // here as a mismatch.
    EXPECT_EQ(o, c.fits ? outcome{} : AllocateFailed);
  }
}

TEST(Arena, ACopyThatDoesNotFitFails) {
  outcome o = run_in_child([] {
    allocation_descriptor d = fresh_arena();
    // The size word, 0x1f8 bytes and the id: exactly the region.
    struct {
      // The string object holds only the size, and its data are looked for right behind it, so the
      // bytes must directly follow the header.
      string header{i32(0x1f8)};
      uint8_t bytes[0x1f8]{};
    } big;
    handle h;
    copy_array(d, big.header, h);
  });
  EXPECT_EQ(o, AllocateFailed);
}

// A descriptor that names no mapped memory has no room at all, whatever its
// words say.
TEST(Arena, ADescriptorOutsideEveryMappedSegmentCannotAllocate) {
  // The last two descriptors would have ample room for the 8 bytes needed here if only curr and
  // limit were compared, so they show that the mapping itself is checked.
  for (allocation_descriptor d :
       {allocation_descriptor{0, 0}, allocation_descriptor{0x1000, 0x2000},
        allocation_descriptor{0xfff00000, 0xfff10000}}) {
    SCOPED_TRACE(d.curr);
    EXPECT_EQ(run_in_child([&] {
                handle h;
                allocate(d, 4, h);
              }),
              AllocateFailed);
  }
}

struct product_case {
  uint32_t count, element_size;
};

// In 32 bits these products would become 0, 0xfffffffe, 0 and 1. The ones that shrink to 0 or 1
// would seem to fit, and the stream would be far smaller than its caller asked for.
constexpr product_case ProductsTooLarge[] = {
    {0x10000, 0x10000},
    {0xffffffff, 2},
    {2, 0x80000000},
    {0xffffffff, 0xffffffff},
};

TEST(Arena, AStreamWhoseSizeNeedsMoreThan32BitsFailsBeforeAllocating) {
  for (const product_case& c : ProductsTooLarge) {
    SCOPED_TRACE(c.count);
    outcome o = run_in_child([&] {
      allocation_descriptor d = fresh_arena();
      handle h;
      new_stream(d, c.count, c.element_size, h);
    });
    // This message, not the allocator's, shows that the product is checked before memory is
    // requested.
    EXPECT_EQ(o, SizeTooLarge);
  }
}

TEST(Arena, AllocationsFollowEachOtherWithFreshIds) {
  allocation_descriptor d = fresh_arena();
  uint32_t start = d.curr;
  // Fixes the first id, so the expected ids do not depend on which tests ran before.
  alloc_ids ids(0x34);
  handle a, b, c;
  allocate_raw(d, 3, a);
  allocate(d, 0, b);
  allocate_array(d, 2, c);
  EXPECT_EQ(uint32_t{a.alloc_id}, 0x34u);
  EXPECT_EQ(uint32_t{b.alloc_id}, 0x35u);
  EXPECT_EQ(uint32_t{c.alloc_id}, 0x36u);
  EXPECT_EQ(uint32_t{a.payload}, start);
  // The 3 bytes and the id of the first allocation take 7, with no padding for alignment: payloads
  // may start at odd addresses.
  EXPECT_EQ(uint32_t{b.payload}, start + 7);
  EXPECT_EQ(uint32_t{c.payload}, start + 11);
  // The three allocations take 7, 4 and 10 bytes.
  EXPECT_EQ(d.curr, start + 21);
  EXPECT_EQ(Next_alloc_id, 0x37u);
  // A payload address is that of the id word; the caller's bytes start 4 behind it.
  EXPECT_EQ(load32(bytes_at(start + 7, 4)), 0x35u);
  // Even an allocation of 0 bytes has a valid lookup result, here the address where the next
  // allocation starts.
  EXPECT_EQ(lookup(b), bytes_at(start + 11));
}

// No allocation is stamped with 0, the id of the null handle.
TEST(Arena, TheIdOfTheNullHandleIsNeverHandedOut) {
  allocation_descriptor d = fresh_arena();
  handle a, b;
  {
    // The first allocation takes the largest id. The counter then wraps to 0, which is skipped, so
    // the second gets 1.
    alloc_ids ids(0xffffffff);
    allocate(d, 1, a);
    allocate(d, 1, b);
  }
  EXPECT_EQ(uint32_t{a.alloc_id}, 0xffffffffu);
  EXPECT_EQ(uint32_t{b.alloc_id}, 1u);
  // A non-null result shows that the stored id agrees with the handle; a handle with id 0 would
  // look up to null.
  EXPECT_NE(lookup(b), nullptr);
  {
    // Covers a counter that stands at 0 before the allocation, not one that reaches 0 by wrapping.
    alloc_ids ids(0);
    allocate(d, 1, a);
  }
  EXPECT_EQ(uint32_t{a.alloc_id}, 1u);
  EXPECT_NE(lookup(a), nullptr);
}

TEST(Arena, OnlyTheClearingFormsClearTheCallerBytes) {
  allocation_descriptor d = fresh_arena();
  uint32_t start = d.curr;
  // The pattern makes untouched bytes recognizable; in memory that was zero to begin with,
  // clearing could not be seen.
  std::memset(bytes_at(start, 0x40), 0xab, 0x40);
  handle h;
  allocate_raw(d, 4, h);
  EXPECT_EQ(load32(lookup(h)), 0xababababu);

  // Moving curr back makes the next allocation reuse the dirty bytes.
  d.curr = start;
  allocate(d, 4, h);
  EXPECT_EQ(load32(lookup(h)), 0u);
  // The byte after the allocation is not touched.
  EXPECT_EQ(*bytes_at(start + 8), 0xab);

  // Filled again because the allocation above cleared part of the pattern.
  std::memset(bytes_at(start, 0x40), 0xab, 0x40);
  d.curr = start;
  allocate_array(d, 5, h);
  const auto& array = *reinterpret_cast<const string*>(lookup(h));
  EXPECT_EQ(array.size, 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(array.data()[i], 0) << i;
  // The id, the size word and 5 bytes take 13, so this is the first byte behind the array.
  EXPECT_EQ(*bytes_at(start + 13), 0xab);
}

TEST(Arena, ANullHandleLooksUpToNullWithoutReadingItsPayload) {
  // The payloads range from 0 to the top of the address range, so trusting one in spite of the
  // zero id would be noticed.
  for (uint32_t payload : {0u, 0x100u, 0x08000000u, 0xffffffffu}) {
    EXPECT_EQ(lookup(0, payload), nullptr) << payload;
  }
}

// The scenario of the built-in stale-handle test: the second allocation
// reuses the payload of the first, so the first handle is caught.
TEST(Arena, TheStaleHandleTestEndsWithLookupFailed) {
  // The leading dot comes from an assertion that passed before the stale lookup ended the process.
  EXPECT_EQ(run_in_child([] { test_lookup_failure(); }), (outcome{"", ".lookup failed\n", 1}));
}

// Handles whose payload holds another id, or whose payload's id word does not
// lie wholly in mapped memory, are all stale.
TEST(Arena, StaleHandlesEndTheProcess) {
  struct stale_case {
    std::string_view name;
    // Builds the handle inside the child, from that child's own arena.
    std::function<handle(allocation_descriptor&)> make;
  };
  const stale_case cases[] = {
      {"the id of a later allocation",
       [](allocation_descriptor& d) {
         handle h;
         allocate(d, 4, h);
         // The payload is right, but its id word holds one less than the handle claims.
         return handle{h.alloc_id + 1, h.payload};
       }},
      {"the payload of another allocation",
       [](allocation_descriptor& d) {
         handle a, b;
         allocate(d, 4, a);
         allocate(d, 4, b);
         // Both parts are genuine but belong to different allocations.
         return handle{a.alloc_id, b.payload};
       }},
      {"below every segment",
       [](allocation_descriptor&) {
         return handle{5, 0x1000};
       }},
      {"the top of the address range",
       [](allocation_descriptor&) {
         // The 4-byte id word would end past 2^32; a wrapped end address of 2 must not pass for a
         // valid one.
         return handle{5, 0xfffffffe};
       }},
      // The segment is the last one mapped, so its page ends the mapped memory.
      {"an id word that runs past the mapped memory",
       [](allocation_descriptor& d) {
         // The arena is 0x200 bytes long but its page is 0x1000, so only two of the four id bytes
         // are mapped.
         return handle{5, d.curr + 0x1000 - 2};
       }},
      {"the last mapped word, holding another id",
       [](allocation_descriptor& d) {
         // All four bytes are mapped here, so the refusal comes from comparing the ids, not from
         // the range check.
         return handle{5, d.curr + 0x1000 - 4};
       }},
  };
  for (const stale_case& c : cases) {
    SCOPED_TRACE(c.name);
    outcome o = run_in_child([&] {
      allocation_descriptor d = fresh_arena();
      handle h = c.make(d);
      // The result is ignored because this call is expected not to return.
      lookup(h);
    });
    EXPECT_EQ(o, LookupFailed);
  }
}

TEST(Arena, ACopyIsIndependentOfItsSource) {
  allocation_descriptor d = fresh_arena();
  uint32_t start = d.curr;
  struct {
    string header{i32(3)};
    uint8_t bytes[3]{'a', 'b', 'c'};
  } source;
  handle h;
  copy_array(d, source.header, h);
  // Changed after the copy: if the copy still referred to the source, its first byte would now be
  // "X".
  source.bytes[0] = 'X';
  const auto& copy = *reinterpret_cast<const string*>(lookup(h));
  EXPECT_EQ(copy.size, 3);
  EXPECT_EQ(std::memcmp(copy.data(), "abc", 3), 0);
  // The id, the size word and three bytes take 11; the empty copy further down adds only the 8 of
  // its id and size word.
  EXPECT_EQ(d.curr, start + 11);

  handle empty;
  copy_array(d, ""_s, empty);
  EXPECT_EQ(reinterpret_cast<const string*>(lookup(empty))->size, 0);
  EXPECT_EQ(d.curr, start + 19);
}

TEST(Arena, ZeroOutClearsExactlyItsCount) {
  struct zero_case {
    int32_t count;
    std::string_view left;
  };
  // Zero and negative counts, down to the smallest one, leave the bytes alone. The views carry
  // explicit lengths because they contain zero bytes, and the literal for count 1 is split because
  // "\0567" would be read as the octal escape \056 followed by "7".
  constexpr zero_case cases[] = {
      {0, "4567"},
      {-1, "4567"},
      {INT32_MIN, "4567"},
      {1, std::string_view("\0"
                           "567",
                           4)},
      {4, std::string_view("\0\0\0\0", 4)},
  };
  for (const zero_case& c : cases) {
    SCOPED_TRACE(c.count);
    // Four characters without a terminator, so the view below needs its length spelled out.
    char bytes[4] = {'4', '5', '6', '7'};
    zero_out(reinterpret_cast<uint8_t*>(bytes), c.count);
    EXPECT_EQ(std::string_view(bytes, 4), c.left);
  }
}

TEST(Arena, ANewStreamIsEmptyAndClearedOverUsedMemory) {
  allocation_descriptor d = fresh_arena();
  uint32_t start = d.curr;
  // Dirties the region, so zeros found later must have been written by new_stream.
  std::memset(bytes_at(start, 0x40), 0xab, 0x40);
  handle h;
  new_stream(d, 3, 2, h);
  const auto& s = *reinterpret_cast<const stream*>(lookup(h));
  EXPECT_EQ(s.write, 0);
  EXPECT_EQ(s.read, 0);
  EXPECT_EQ(s.size, 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(s.data()[i], 0) << i;
  // The id takes 4 bytes, the header 12 and the data 3 times 2.
  EXPECT_EQ(d.curr, start + 4 + 12 + 6);
  EXPECT_EQ(*bytes_at(d.curr), 0xab);

  handle none;
  // A count of 0 makes the product 0 however large the element size is, so only the id and the
  // header, 16 bytes, are taken.
  new_stream(d, 0, 0x7fffffff, none);
  EXPECT_EQ(reinterpret_cast<const stream*>(lookup(none))->size, 0);
  EXPECT_EQ(d.curr, start + 22 + 16);
}

}  // namespace
}  // namespace hexlink::testing
