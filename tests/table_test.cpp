// Tables: every failure with its exact bytes, the order in which the slice
// failures mix their text with what waits in Stderr, full tables, rows added
// by stream_add2, and keys that are nearly equal.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include <unistd.h>

#include "io/buffered_file.h"
#include "io/exit_descriptor.h"
#include "io/stream.h"
#include "memory/arena.h"
#include "memory/table.h"
#include "platform/segments.h"
#include "platform/word.h"
#include "tests/support/child.h"
#include "tests/support/values.h"
#include "text/slice.h"

namespace hexlink::testing {
namespace {

// A row is twelve bytes: the key's handle in the first eight, alloc_id then payload, and the value
// in the last four. Two rows make 0x18 bytes.
constexpr int32_t Row = 12;
using two_rows = stream_block<0x18>;

// Where p lies, counted from the table's first header byte: row 0's value
// column is at 0x14, row 1's at 0x20.
int32_t offset(const stream& table, const uint8_t* p) {
  // The subtraction is done on integers because p need not lie in the table at all, and pointers
  // may be subtracted only within one array. The twelve header bytes count: 12 + 8 = 0x14, and 12
  // + 12 + 8 = 0x20.
  return static_cast<int32_t>(reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(&table));
}

// Reads the key column as stored, without following it, so tests can tell apart two handles to
// equal text.
handle key_handle(const stream& table, int32_t i, int32_t row_size = Row) {
  const uint8_t* row = table.data() + i * row_size;
  return handle{load32(row), load32(row + 4)};
}

// Follows the row's handle through lookup, which ends the process when the handle is stale.
std::string key_of_row(const stream& table, int32_t i, int32_t row_size = Row) {
  return text_of(*reinterpret_cast<const string*>(lookup(key_handle(table, i, row_size))));
}

// A handle to a private copy of the text in Heap, as a caller of
// get_or_insert_handle holds its key.
handle held(std::string_view text) {
  // k is gone on return; the handle stays good because copy_array puts the text into Heap. Equal
  // texts get separate allocations, which tests below depend on.
  owned_string k(text);
  handle h;
  copy_array(Heap, *k, h);
  return h;
}

// A full table of two rows: "code", then "data".
void fill(stream& table) {
  // The order settles the offsets the tests expect, 0x14 for "code" and 0x20 for "data".
  // Afterwards write is 0x18, the whole size, so no further row fits.
  get_or_insert(table, "code"_s, Row, Heap);
  get_or_insert(table, "data"_s, Row, Heap);
}

// The bytes between read and write: in a buffered-file's buffer, those not yet passed on to its
// stream.
std::string unread(const stream& s) {
  return std::string(reinterpret_cast<const char*>(s.data()) + static_cast<int32_t>(s.read),
                     static_cast<int32_t>(s.write) - static_cast<int32_t>(s.read));
}

// One failure: body runs in a child, which must end with status 1, nothing on standard output and
// exactly err on standard error.
struct fatal_case {
  std::string_view name;
  std::function<void()> body;
  std::string_view err;
};

// A failure inside allocate or lookup is reported in their words, not under the name of the table
// operation that called them. append_slice_row reports as insert-slice-or-abort.
const fatal_case FatalCases[] = {
    {"get of an absent key",
     [] {
       two_rows t;
       fill(*t);
       get(*t, "cod"_s, Row, "foo"_s);
     },
     "foo: get: key not found: cod\n"},
    {"get in an empty table",
     [] {
       two_rows t;
       get(*t, "code"_s, Row, "label table"_s);
     },
     "label table: get: key not found: code\n"},
    {"get-slice of an absent key",
     [] {
       two_rows t;
       fill(*t);
       get_slice(*t, slice_of("Code"), Row, "label table"_s);
     },
     "label table: get-slice: key not found: Code\n"},
    {"get-slice of a key longer than the Stderr buffer",
     [] {
       two_rows t;
       get_slice(*t, slice_of("a_label_of_many_bytes"), Row, "label table"_s);
     },
     "label table: get-slice: key not found: a_label_of_many_bytes\n"},
    // The message goes into the caller's buffered-file, here Stderr, which is
    // not flushed: only what its own full buffer pushed out reaches fd 2.
    {"get-or-stop without a descriptor",
     [] {
       two_rows t;
       // The message has 38 bytes and Stderr's buffer holds eight. Four full buffers, 32 bytes,
       // reach fd 2; the last six, a space, "data" and the newline, are lost with the process.
       get_or_stop(*t, "data"_s, Row, "foo"_s, Stderr, nullptr);
     },
     "foo: get-or-stop: key not found:"},
    {"get-slice-or-stop through an unarmed descriptor",
     [] {
       two_rows t;
       // Never armed, so there is no guard to go back to and the stop ends the process. Of 44
       // bytes five full buffers get out; "ata" and the newline do not.
       exit_descriptor ed;
       get_slice_or_stop(*t, slice_of("data"), Row, "foo"_s, Stderr, &ed);
     },
     "foo: get-slice-or-stop: key not found: d"},
    {"insert-or-abort of a held key",
     [] {
       two_rows t;
       fill(*t);
       // The table is full as well, yet the message is about the key: the search comes before the
       // check for room.
       insert_or_abort(*t, "data"_s, Row, Heap);
     },
     "insert-or-abort: key already exists: data\n"},
    {"insert-slice-or-abort of a held key",
     [] {
       two_rows t;
       insert_slice_or_abort(*t, slice_of("a_label_of_many_bytes"), Row, Heap);
       insert_slice_or_abort(*t, slice_of("a_label_of_many_bytes"), Row, Heap);
     },
     "insert-slice-or-abort: key already exists: a_label_of_many_bytes\n"},
    {"get-or-insert into a full table",
     [] {
       two_rows t;
       fill(*t);
       get_or_insert(*t, "bss"_s, Row, Heap);
     },
     "get-or-insert: table is full\n"},
    {"insert-or-abort into a full table",
     [] {
       two_rows t;
       fill(*t);
       insert_or_abort(*t, "bss"_s, Row, Heap);
     },
     "insert-or-abort: table is full\n"},
    {"get-or-insert-handle into a full table",
     [] {
       two_rows t;
       fill(*t);
       handle h = held("bss");
       get_or_insert_handle(*t, h.alloc_id, h.payload, Row);
     },
     "get-or-insert-handle: table is full\n"},
    {"get-or-insert-slice into a full table",
     [] {
       two_rows t;
       fill(*t);
       get_or_insert_slice(*t, slice_of("bss"), Row, Heap);
     },
     "get-or-insert-slice: table is full\n"},
    {"insert-slice-or-abort into a full table",
     [] {
       two_rows t;
       fill(*t);
       insert_slice_or_abort(*t, slice_of("bss"), Row, Heap);
     },
     "insert-slice-or-abort: table is full\n"},
    // The append makes no search, so a key the table holds is no failure:
    // only the room is checked.
    {"append-slice-row of a held key into a full table",
     [] {
       two_rows t;
       fill(*t);
       append_slice_row(*t, slice_of("code"), Row, Heap);
     },
     "insert-slice-or-abort: table is full\n"},
    {"an insert into a table with room for less than a row",
     [] {
       // 0x1c bytes hold two rows and four bytes more. A third row would end at 0x18 + 12 = 0x24,
       // so it is refused although the table is not filled to its end.
       stream_block<0x1c> t;
       fill(*t);
       get_or_insert(*t, "bss"_s, Row, Heap);
     },
     "get-or-insert: table is full\n"},
    {"an insert whose key does not fit in the arena",
     [] {
       allocation_descriptor small{};
       map_segment(0x200, small);
       // Twelve bytes are left, exactly what a copy of "code" takes from Heap in a later test, and
       // the case still expects a failure: an exact fit is not enough.
       small.curr = small.limit - 12;
       two_rows t;
       get_or_insert(*t, "code"_s, Row, small);
     },
     "allocate: failed\n"},
    {"a slice insert whose key does not fit in the arena",
     [] {
       allocation_descriptor small{};
       map_segment(0x200, small);
       small.curr = small.limit - 12;
       two_rows t;
       insert_slice_or_abort(*t, slice_of("code"), Row, small);
     },
     "allocate: failed\n"},
    {"a search that meets a stale key handle",
     [] {
       two_rows t;
       handle h = held("code");
       // stream_add2 stores the handle without looking it up, so a wrong alloc_id enters
       // unnoticed. The search fails later, when it follows the row's key to compare it.
       stream_add2(*t, h.alloc_id + 1, h.payload, 0);
       maybe_get(*t, "code"_s, Row);
     },
     "lookup failed\n"},
    {"an append whose key does not fit in the arena",
     [] {
       allocation_descriptor small{};
       map_segment(0x200, small);
       // The append skips the search but still copies its key, so it needs arena room as the
       // inserts do.
       small.curr = small.limit - 12;
       two_rows t;
       append_slice_row(*t, slice_of("code"), Row, small);
     },
     "allocate: failed\n"},
    {"get-or-insert-handle of a stale handle",
     [] {
       two_rows t;
       handle h = held("code");
       // The table has no rows, so the handle that lookup rejects is the caller's own.
       get_or_insert_handle(*t, h.alloc_id + 1, h.payload, Row);
     },
     "lookup failed\n"},
    {"get-or-insert-handle of the null handle",
     [] {
       two_rows t;
       // The null handle is refused by name, before lookup could report it as failed.
       get_or_insert_handle(*t, 0, 0, Row);
     },
     "get-or-insert-handle: null key\n"},
};

TEST(Table, EveryFailureEndsTheProcessWithItsMessage) {
  for (const fatal_case& c : FatalCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run_in_child(c.body), (outcome{"", std::string(c.err), 1}));
  }
}

// What waits in Stderr's buffer comes out where the failure's own flushes put
// it; what waits in Stdout is lost. The string-key failures flush nothing.
struct waiting_case {
  std::string_view name;
  // Put into Stderr's buffer before fail runs: two bytes leave room there, eight fill it.
  std::string_view waiting;
  std::function<void()> fail;
  std::string_view err;
};

// get_slice sends its prefix out ahead of the buffer and the key through it, so "<<" lands between
// them. insert_slice_or_abort flushes first for a held key, so "<<" leads.
const waiting_case WaitingCases[] = {
    {"get-slice: between its prefix and the key", "<<",
     [] {
       two_rows t;
       get_slice(*t, slice_of("data"), Row, "label table"_s);
     },
     "label table: get-slice: key not found: <<data\n"},
    {"get-slice: a full buffer, then a long key", "12345678",
     [] {
       // The buffer is full already and has to empty before it can take the first byte of the key;
       // the order must hold all the same.
       two_rows t;
       get_slice(*t, slice_of("a_label_of_many_bytes"), Row, "label table"_s);
     },
     "label table: get-slice: key not found: 12345678a_label_of_many_bytes\n"},
    {"insert-slice-or-abort: before everything", "<<",
     [] {
       two_rows t;
       insert_slice_or_abort(*t, slice_of("code"), Row, Heap);
       insert_slice_or_abort(*t, slice_of("code"), Row, Heap);
     },
     "<<insert-slice-or-abort: key already exists: code\n"},
    {"insert-slice-or-abort: a full buffer, then a long key", "12345678",
     [] {
       two_rows t;
       insert_slice_or_abort(*t, slice_of("a_label_of_many_bytes"), Row, Heap);
       insert_slice_or_abort(*t, slice_of("a_label_of_many_bytes"), Row, Heap);
     },
     "12345678insert-slice-or-abort: key already exists: a_label_of_many_bytes\n"},
    {"get: lost", "<<",
     [] {
       two_rows t;
       get(*t, "data"_s, Row, "foo"_s);
     },
     "foo: get: key not found: data\n"},
    {"insert-or-abort: lost", "<<",
     [] {
       two_rows t;
       fill(*t);
       insert_or_abort(*t, "code"_s, Row, Heap);
     },
     "insert-or-abort: key already exists: code\n"},
    {"a full table: lost", "<<",
     [] {
       two_rows t;
       fill(*t);
       // For a held key this function flushes Stderr, for a full table it does not, so here "<<"
       // is lost.
       insert_slice_or_abort(*t, slice_of("bss"), Row, Heap);
     },
     "insert-slice-or-abort: table is full\n"},
};

TEST(Table, FailuresPlaceWaitingStderrBytesByTheirFlushes) {
  for (const waiting_case& c : WaitingCases) {
    SCOPED_TRACE(c.name);
    outcome o = run_in_child([&] {
      owned_string waiting(c.waiting);
      write_buffered(Stderr, *waiting);
      write_buffered(Stdout, "out"_s);
      c.fail();
    });
    EXPECT_EQ(o, (outcome{"", std::string(c.err), 1}));
  }
}

// Through an armed descriptor the message goes into the caller's
// buffered-file, unflushed, and the caller goes on with value 2.
TEST(Table, TheStoppingLookupsWriteIntoTheCallersFileAndStop) {
  struct stop_case {
    std::string_view name;
    std::function<void(stream&, buffered_file&, exit_descriptor&)> lookup;
    std::string_view message;
  };
  const stop_case cases[] = {
      {"get-or-stop",
       [](stream& t, buffered_file& f, exit_descriptor& ed) {
         get_or_stop(t, "data"_s, Row, "foo"_s, f, &ed);
       },
       "foo: get-or-stop: key not found: data\n"},
      {"get-slice-or-stop",
       [](stream& t, buffered_file& f, exit_descriptor& ed) {
         get_slice_or_stop(t, slice_of("segment2"), Row, "label table"_s, f, &ed);
       },
       "label table: get-slice-or-stop: key not found: segment2\n"},
  };
  for (const stop_case& c : cases) {
    SCOPED_TRACE(c.name);
    // The stream takes either message whole, but the buffer only six bytes at a time. The first
    // message has 38 bytes, so 36 move on and two wait, "a" and the newline; the second has 56,
    // and again two wait.
    stream_block<256> errors;
    buffered_file_block<6> file{*errors};
    two_rows t;
    get_or_insert(*t, "code"_s, Row, Heap);
    exit_descriptor ed;
    arm_exit_descriptor(ed);
    // Stays false when the lookup stops, since control then goes straight back to guard.
    bool returned = false;
    guard(ed, [&] {
      c.lookup(*t, *file, ed);
      returned = true;
    });
    EXPECT_FALSE(returned);
    EXPECT_EQ(ed.value, 2);
    // Not flushed: the end of the message still waits in the buffer.
    EXPECT_FALSE(unread(file->buffer).empty());
    EXPECT_EQ(written(*errors) + unread(file->buffer), c.message);
    EXPECT_EQ(t->write, 0xc);
  }
}

// append-slice-row is insert-slice-or-abort without the search: a second row
// with an equal key is appended, cleared and given its own string, and the
// first of the two still wins every lookup.
TEST(Table, AppendSliceRowAddsARowWithoutSearching) {
  two_rows t;
  // With 0x11 in the first row, the zero read below shows a new row and not the first one again.
  store32(append_slice_row(*t, slice_of("code"), Row, Heap), 0x11);
  uint8_t* second = append_slice_row(*t, slice_of("code"), Row, Heap);
  EXPECT_EQ(offset(*t, second), 0x20);
  EXPECT_EQ(load32(second), 0u);
  EXPECT_EQ(static_cast<int32_t>(t->write), 0x18);
  EXPECT_EQ(key_of_row(*t, 0), "code");
  EXPECT_EQ(key_of_row(*t, 1), "code");
  EXPECT_NE(key_handle(*t, 0).payload, key_handle(*t, 1).payload);
  EXPECT_EQ(offset(*t, maybe_get_slice(*t, slice_of("code"), Row)), 0x14);
}

TEST(Table, AFullTableStillAnswersForTheKeysItHolds) {
  two_rows t;
  fill(*t);
  // Copied before Heap is noted, so that it does not count as an allocation by the calls below.
  handle data = held("data");
  // Row 1's handle. The call with data must leave it there and not store data instead.
  handle first = key_handle(*t, 1);
  allocation_descriptor before = Heap;
  // Left unarmed, as a stopping lookup that finds its key returns and leaves value at 0.
  exit_descriptor ed;
  EXPECT_EQ(offset(*t, get(*t, "data"_s, Row, "foo"_s)), 0x20);
  EXPECT_EQ(offset(*t, get_slice(*t, slice_of("code"), Row, "foo"_s)), 0x14);
  EXPECT_EQ(offset(*t, get_or_stop(*t, "code"_s, Row, "foo"_s, Stderr, &ed)), 0x14);
  EXPECT_EQ(offset(*t, get_slice_or_stop(*t, slice_of("data"), Row, "foo"_s, Stderr, &ed)), 0x20);
  EXPECT_EQ(offset(*t, maybe_get(*t, "code"_s, Row)), 0x14);
  EXPECT_EQ(offset(*t, maybe_get_slice(*t, slice_of("data"), Row)), 0x20);
  EXPECT_EQ(maybe_get(*t, "bss"_s, Row), nullptr);
  EXPECT_EQ(maybe_get_slice(*t, slice_of("bss"), Row), nullptr);
  EXPECT_EQ(offset(*t, get_or_insert(*t, "data"_s, Row, Heap)), 0x20);
  EXPECT_EQ(offset(*t, get_or_insert_slice(*t, slice_of("code"), Row, Heap)), 0x14);
  EXPECT_EQ(offset(*t, get_or_insert_handle(*t, data.alloc_id, data.payload, Row)), 0x20);
  EXPECT_EQ(t->write, 0x18);
  EXPECT_EQ(ed.value, 0);
  // Nothing was allocated, and row 1 keeps its own key.
  EXPECT_EQ(Heap.curr, before.curr);
  EXPECT_EQ(uint32_t{key_handle(*t, 1).alloc_id}, uint32_t{first.alloc_id});
}

TEST(Table, AnEmptyTableFindsNothingAndTakesARow) {
  two_rows t;
  // The empty key is absent until it is inserted; from then on it is a key like another.
  EXPECT_EQ(maybe_get(*t, ""_s, Row), nullptr);
  EXPECT_EQ(maybe_get_slice(*t, slice_of(""), Row), nullptr);
  EXPECT_EQ(offset(*t, get_or_insert(*t, ""_s, Row, Heap)), 0x14);
  EXPECT_EQ(t->write, 0xc);
  EXPECT_EQ(key_of_row(*t, 0), "");
  EXPECT_EQ(offset(*t, maybe_get_slice(*t, slice_of(""), Row)), 0x14);
}

struct stream_add2_case {
  int32_t write_before;
  bool fits;
};

TEST(Table, StreamAdd2NeedsTwelveFreeBytes) {
  // 12 + 12 = 24 just fits; 13 ends one byte too far. At 16 two of the three words would fit, and
  // the add must fail all the same.
  constexpr stream_add2_case cases[] = {{12, true}, {13, false}, {16, false}, {24, false}};
  for (const stream_add2_case& c : cases) {
    SCOPED_TRACE(c.write_before);
    outcome o = run_in_child([&] {
      stream_block<24> s;
      // The marks show a write outside the last twelve bytes, and read = 3 shows whether the add
      // moves it.
      std::memset(s->data(), 0xee, 24);
      s->write = c.write_before;
      s->read = 3;
      stream_add2(*s, 0x04030201, 0x08070605, 0x0c0b0a09);
      // Each word is stored low byte first: 0x04030201 becomes 1, 2, 3, 4.
      const uint8_t expected[24] = {0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee,
                                    0xee, 0xee, 0xee, 0xee, 1,    2,    3,    4,
                                    5,    6,    7,    8,    9,    10,   11,   12};
      // The stream lives in the child, so the result of the comparison travels back as the exit
      // status.
      if (s->write != 24 || s->read != 3 || std::memcmp(s->data(), expected, 24) != 0) _exit(3);
    });
    EXPECT_EQ(o, (c.fits ? outcome{} : outcome{"", "overflow in stream-add2\n", 1}));
  }
}

// stream_add2 makes label-table rows without looking: of two equal keys the
// earlier row wins, and a row with a null key names nothing.
TEST(Table, RowsAddedByStreamAdd2AreSearchedInOrder) {
  stream_block<0x30> t;
  handle first = held("start");
  handle second = held("start");
  handle other = held("end");
  stream_add2(*t, 0, 0, 0x11);
  stream_add2(*t, first.alloc_id, first.payload, 0x7c00);
  stream_add2(*t, second.alloc_id, second.payload, 0x7e00);
  stream_add2(*t, other.alloc_id, other.payload, 0x7d00);
  EXPECT_EQ(load32(get_slice(*t, slice_of("start"), Row, "label table"_s)), 0x7c00u);
  EXPECT_EQ(load32(get(*t, "end"_s, Row, "label table"_s)), 0x7d00u);
  EXPECT_EQ(offset(*t, maybe_get(*t, "start"_s, Row)), 0x20);
  // Row 0 has a null key, which is not the empty string.
  EXPECT_EQ(maybe_get(*t, ""_s, Row), nullptr);
}

// A key and its own prefix, or two spellings that differ in case, are
// different keys, whichever comes first and whichever form looks them up.
TEST(Table, KeysDifferingOnlyInLengthOrCaseAreDifferent) {
  struct pair_case {
    std::string_view first, second;
  };
  // The shorter key is stored first in some pairs and second in others, so comparing only as many
  // bytes as one side has would be caught.
  constexpr pair_case cases[] = {
      {"code", "cod"}, {"cod", "code"}, {"code", "Code"}, {"CODE", "code"},
      {"a", ""},       {"", "a"},       {"ab", "abc"},
  };
  for (const pair_case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " / " + std::string(c.second));
    owned_string first(c.first), second(c.second);
    // slice_of takes a C string, and a string_view promises no terminator. The copy must outlive
    // second_slice, which points into it.
    std::string second_text(c.second);
    slice second_slice = slice_of(second_text.c_str());
    two_rows t;
    get_or_insert(*t, *first, Row, Heap);
    EXPECT_EQ(maybe_get(*t, *second, Row), nullptr);
    EXPECT_EQ(maybe_get_slice(*t, second_slice, Row), nullptr);
    EXPECT_EQ(offset(*t, get_or_insert_slice(*t, second_slice, Row, Heap)), 0x20);
    EXPECT_EQ(t->write, 0x18);
    EXPECT_EQ(offset(*t, maybe_get(*t, *first, Row)), 0x14);
    EXPECT_EQ(offset(*t, get(*t, *second, Row, "foo"_s)), 0x20);
    EXPECT_EQ(key_of_row(*t, 1), c.second);
  }
}

// Every insert starts its row from zero, whatever the data area held; the
// key column then holds a new string, or the caller's own handle.
TEST(Table, NewRowsAreClearedAndHoldTheirKey) {
  struct insert_case {
    std::string_view name;
    std::function<uint8_t*(stream&)> insert;
    uint32_t allocated;  // bytes the insert takes from Heap
  };
  const handle code = held("code");
  // A copy of "code" takes twelve bytes: its four letters, four for the size and four of the
  // allocation's own. The handle insert copies nothing.
  const insert_case cases[] = {
      {"get-or-insert", [](stream& t) { return get_or_insert(t, "code"_s, Row, Heap); }, 12},
      {"insert-or-abort", [](stream& t) { return insert_or_abort(t, "code"_s, Row, Heap); }, 12},
      {"get-or-insert-slice",
       [](stream& t) { return get_or_insert_slice(t, slice_of("code"), Row, Heap); }, 12},
      {"insert-slice-or-abort",
       [](stream& t) { return insert_slice_or_abort(t, slice_of("code"), Row, Heap); }, 12},
      {"get-or-insert-handle",
       [&](stream& t) { return get_or_insert_handle(t, code.alloc_id, code.payload, Row); }, 0},
  };
  for (const insert_case& c : cases) {
    SCOPED_TRACE(c.name);
    two_rows t;
    // With 0xff everywhere, a row that was not cleared shows in its value, and clearing that runs
    // too far shows in the second row.
    std::memset(t->data(), 0xff, 0x18);
    t->read = 5;
    uint32_t heap_before = Heap.curr;
    uint8_t* value = c.insert(*t);
    EXPECT_EQ(Heap.curr - heap_before, c.allocated);
    EXPECT_EQ(offset(*t, value), 0x14);
    EXPECT_EQ(load32(value), 0u);
    EXPECT_EQ(key_of_row(*t, 0), "code");
    EXPECT_EQ(t->write, 0xc);
    EXPECT_EQ(t->read, 5);
    // The second row is untouched.
    EXPECT_EQ(load32(t->data() + 0xc), 0xffffffffu);
  }
}

TEST(Table, ACopiedKeyIsTheTablesOwn) {
  owned_string key("code");
  two_rows t;
  get_or_insert(*t, *key, Row, Heap);
  // The caller's string now reads "mode"; a table that shared it would lose "code".
  key->data()[0] = 'm';
  EXPECT_EQ(key_of_row(*t, 0), "code");
  EXPECT_EQ(offset(*t, maybe_get(*t, "code"_s, Row)), 0x14);
  EXPECT_EQ(maybe_get(*t, *key, Row), nullptr);
}

TEST(Table, AHandleKeySharesTheCallersAllocationAndTheFirstIsKept) {
  handle first = held("code");
  handle again = held("code");
  two_rows t;
  get_or_insert_handle(*t, first.alloc_id, first.payload, Row);
  get_or_insert_handle(*t, again.alloc_id, again.payload, Row);
  handle kept = key_handle(*t, 0);
  EXPECT_EQ(uint32_t{kept.alloc_id}, uint32_t{first.alloc_id});
  EXPECT_EQ(uint32_t{kept.payload}, uint32_t{first.payload});
  EXPECT_EQ(t->write, 0xc);
  // The table reads the caller's string itself.
  lookup(first)[4] = 'C';
  // A string starts with its four-byte size, so index 4 was the first letter.
  EXPECT_EQ(key_of_row(*t, 0), "Code");
}

// The row size is the caller's: rows of 16 bytes lie 16 apart.
TEST(Table, RowsOfAnotherSizeLieThatFarApart) {
  // Two rows of 16 bytes. The handle still comes first, so the values are at 12 + 8 = 0x14 and
  // 0x14 + 16 = 0x24.
  stream_block<0x20> t;
  EXPECT_EQ(offset(*t, get_or_insert(*t, "code"_s, 16, Heap)), 0x14);
  EXPECT_EQ(offset(*t, get_or_insert_slice(*t, slice_of("data"), 16, Heap)), 0x24);
  EXPECT_EQ(t->write, 0x20);
  EXPECT_EQ(offset(*t, get(*t, "data"_s, 16, "foo"_s)), 0x24);
  EXPECT_EQ(key_of_row(*t, 1, 16), "data");
  EXPECT_EQ(run_in_child([&] { get_or_insert(*t, "bss"_s, 16, Heap); }),
            (outcome{"", "get-or-insert: table is full\n", 1}));
}

}  // namespace
}  // namespace hexlink::testing
