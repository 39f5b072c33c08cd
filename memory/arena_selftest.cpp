// Built-in tests of the allocation arena and its handles.
#include <cstdint>

#include "memory/arena.h"
#include "platform/segments.h"
#include "platform/word.h"
#include "selftest/assertions.h"
#include "selftest/run_list.h"

namespace hexlink {

namespace {

// Sets Next_alloc_id to 0x34 so that the ids a test expects are known, and
// puts the run's own counter back when the test is done: it was nonzero, and
// it is past every id handed out before the test.
class known_alloc_ids {
 public:
  known_alloc_ids() : saved_(Next_alloc_id) { Next_alloc_id = 0x34; }
  ~known_alloc_ids() { Next_alloc_id = saved_; }
  known_alloc_ids(const known_alloc_ids&) = delete;
  known_alloc_ids& operator=(const known_alloc_ids&) = delete;

 private:
  uint32_t saved_;
};

// A fresh 0x200-byte arena of the test's own.
allocation_descriptor fresh_arena() {
  allocation_descriptor ad{};
  map_segment(0x200, ad);
  return ad;
}

// The 32-bit word at a segment address.
int32_t word_at(uint32_t address) {
  return static_cast<int32_t>(load32(segment_bytes(address, 4)));
}

int32_t as_int(uint32_t v) {
  return static_cast<int32_t>(v);
}

}  // namespace

void test_allocate_raw_success() {
  allocation_descriptor ad = fresh_arena();
  uint32_t old_curr = ad.curr;
  known_alloc_ids ids;
  handle h{};
  allocate_raw(ad, 3, h);
  assert_equal(as_int(h.alloc_id), 0x34,
               "F - test-allocate-raw-success: sets alloc-id in handle"_s);
  assert_equal(as_int(h.payload), as_int(old_curr),
               "F - test-allocate-raw-success: sets payload in handle"_s);
  assert_equal(word_at(old_curr), 0x34,
               "F - test-allocate-raw-success: sets alloc-id in payload"_s);
  assert_equal(as_int(Next_alloc_id), 0x35,
               "F - test-allocate-raw-success: increments Next-alloc-id"_s);
  assert_equal(as_int(ad.curr - old_curr), 7,
               "F - test-allocate-raw-success: updates allocation descriptor"_s);
}

void test_lookup_success() {
  allocation_descriptor ad = fresh_arena();
  uint32_t old_curr = ad.curr;
  handle h{};
  allocate_raw(ad, 2, h);
  assert_equal(as_int(segment_address(lookup(h))), as_int(old_curr + 4),
               "F - test-lookup-success"_s);
}

void test_lookup_null_returns_null() {
  assert_equal(lookup(0, 0) == nullptr, 1, "F - test-lookup-null-returns-null"_s);
}

void test_allocate_array() {
  allocation_descriptor ad = fresh_arena();
  uint32_t old_curr = ad.curr;
  known_alloc_ids ids;
  handle h{};
  allocate_array(ad, 3, h);
  assert_equal(as_int(h.alloc_id), 0x34, "F - test-allocate-array: sets alloc-id in handle"_s);
  assert_equal(as_int(h.payload), as_int(old_curr),
               "F - test-allocate-array: sets payload in handle"_s);
  assert_equal(word_at(old_curr), 0x34, "F - test-allocate-array: sets alloc-id in payload"_s);
  assert_equal(word_at(old_curr + 4), 3, "F - test-allocate-array: sets array size in payload"_s);
  assert_equal(as_int(Next_alloc_id), 0x35, "F - test-allocate-array: increments Next-alloc-id"_s);
  assert_equal(as_int(ad.curr - old_curr), 0xb,
               "F - test-allocate-array: updates allocation descriptor"_s);
}

void test_copy_array() {
  // An array of 12 bytes: the 32-bit words 3, 4 and 5.
  struct {
    string header{i32(0xc)};
    u32 words[3]{3, 4, 5};
  } source;
  static_assert(sizeof source == 16);
  allocation_descriptor ad = fresh_arena();
  uint32_t old_curr = ad.curr;
  known_alloc_ids ids;
  handle h{};
  copy_array(ad, source.header, h);
  assert_equal(as_int(h.alloc_id), 0x34, "F - test-copy-array: sets alloc-id in handle"_s);
  assert_equal(as_int(h.payload), as_int(old_curr),
               "F - test-copy-array: sets payload in handle"_s);
  assert_equal(word_at(old_curr), 0x34, "F - test-copy-array: sets alloc-id in payload"_s);
  // The size word and the 12 bytes after it, compared as one array.
  const auto& copy = *reinterpret_cast<const string*>(lookup(h));
  assert_strings_equal(copy, source.header, "F - test-copy-array: sets array size in payload"_s);
  assert_equal(as_int(Next_alloc_id), 0x35, "F - test-copy-array: increments Next-alloc-id"_s);
  assert_equal(as_int(ad.curr - old_curr), 0x14,
               "F - test-copy-array: updates allocation descriptor"_s);
}

void test_zero_out() {
  uint8_t bytes[4] = {'4', '5', '6', '7'};
  zero_out(bytes, 3);
  assert_equal(as_int(load32(bytes)), 0x37000000, "F - test-zero-out"_s);
}

void test_new_stream() {
  allocation_descriptor ad = fresh_arena();
  uint32_t old_curr = ad.curr;
  handle h{};
  new_stream(ad, 3, 2, h);
  assert_equal(as_int(h.payload), as_int(old_curr),
               "F - test-new-stream: returns current pointer of allocation descriptor"_s);
  const auto& s = *reinterpret_cast<const stream*>(lookup(h));
  assert_equal(s.size, 6, "F - test-new-stream: sets size correctly"_s);
}

// A handle whose allocation has been handed out again is caught: the payload
// now holds the second allocation's id. Ends the process.
void test_lookup_failure() {
  allocation_descriptor ad = fresh_arena();
  uint32_t old_curr = ad.curr;
  handle first{};
  allocate(ad, 2, first);
  ad.curr = old_curr;
  handle second{};
  allocate(ad, 2, second);
  assert_equal(as_int(first.payload), as_int(second.payload), "F - test-lookup-failure"_s);
  lookup(first);
}

void test_slice_to_string() {
  allocation_descriptor ad{};
  map_segment(0x200, ad);
  handle h{};
  slice_to_string(ad, slice_of("Abc"_s), h);
  // The string lies just past the alloc-id at the start of the payload.
  const uint8_t* bytes = segment_bytes(h.payload + 4, 4 + 3);
  if (bytes == nullptr) {
    assert_equal(0, 1, "F - test-slice-to-string"_s);
    return;
  }
  assert_strings_equal(*reinterpret_cast<const string*>(bytes), "Abc"_s,
                       "F - test-slice-to-string"_s);
}

}  // namespace hexlink
