// The label table and its index: every search must give exactly the row that the
// table's own linear search gives, whatever the hash (deliberately weak ones
// force every kind of collision), however full the table, and whatever filled
// it; and the filter must fail as it always has on a duplicate name, a full
// table and an unknown name, also at the table's capacity.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "io/buffered_file.h"
#include "io/stream.h"
#include "memory/arena.h"
#include "memory/table.h"
#include "platform/word.h"
#include "resolve/emit_output.h"
#include "resolve/label_table.h"
#include "resolve/labels_file.h"
#include "tests/support/child.h"
#include "tests/support/colliding_names.h"
#include "tests/support/values.h"
#include "text/slice.h"

namespace hexlink::testing {
namespace {

constexpr size_t Table_rows = 32768;

// Hashes that make collisions certain. A slot keeps the high 16 bits of the
// hash as its tag and starts probing at the low 16 bits.
uint32_t constant_hash(const uint8_t*, uint32_t) {
  return 0x12345678;  // one probe chain, every tag equal: each key is compared
}
uint32_t length_hash(const uint8_t*, uint32_t n) {
  return n * 0x00010001u;  // names of one length share their chain and tag
}
uint32_t one_start_slot(const uint8_t* bytes, uint32_t n) {
  return hash_label_name(bytes, n) & 0xffff0000u;  // one chain, tags differ
}
uint32_t one_tag(const uint8_t* bytes, uint32_t n) {
  return hash_label_name(bytes, n) & 0x0000ffffu;  // spread, every tag equal
}
uint32_t last_slots(const uint8_t* bytes, uint32_t n) {
  // Chains start in the last 16 slots and wrap around to the first ones.
  const uint32_t h = hash_label_name(bytes, n);
  return (h & 0xffff000fu) | 0xfff0u;
}
uint32_t every_16th_slot(const uint8_t* bytes, uint32_t n) {
  // 4096 start slots: long clusters, still quick at the table's capacity.
  const uint32_t h = hash_label_name(bytes, n);
  return (h & 0xfffffff0u);
}

struct hash_case {
  const char* name;
  name_hash hash;
};

const hash_case Hashes[] = {
    {"the filter's hash", hash_label_name},
    {"a constant", constant_hash},
    {"the length", length_hash},
    {"one start slot", one_start_slot},
    {"one tag", one_tag},
    {"the last slots", last_slots},
    {"every 16th slot", every_16th_slot},
};

// Names that share their length, a long prefix and a long suffix, and differ
// in two bytes in the middle.
std::string similar_name(size_t i) {
  char middle[8];
  std::snprintf(middle, sizeof middle, "%04zx", i);
  return std::string("label_with_a_shared_prefix_") + middle + "_and_a_shared_suffix";
}

std::vector<std::string> similar_names(size_t n) {
  std::vector<std::string> v;
  for (size_t i = 0; i < n; ++i) v.push_back(similar_name(i));
  return v;
}

// Names that are absent but close to present ones: one byte changed, one
// byte more or less, another case, the empty name.
std::vector<std::string> near_misses(const std::vector<std::string>& names) {
  std::vector<std::string> v{""};
  for (size_t i = 0; i < names.size(); i += names.size() / 8 + 1) {
    std::string n = names[i];
    v.push_back(n + "x");
    v.push_back(n.substr(0, n.size() - 1));
    std::string changed = n;
    changed[n.size() / 2] = 'Z';
    v.push_back(changed);
    std::string upper = n;
    upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
    v.push_back(upper);
  }
  return v;
}

// The rows of a table, `rows` of 12 bytes, in ordinary memory of their exact
// size.
class row_storage {
 public:
  explicit row_storage(size_t rows) : bytes_(sizeof(stream) + rows * 12) {
    new (bytes_.data()) stream{0, 0, static_cast<int32_t>(rows * 12)};
  }
  stream& operator*() { return *reinterpret_cast<stream*>(bytes_.data()); }
  stream* operator->() { return &**this; }

 private:
  std::vector<uint8_t> bytes_;
};

std::string labels_text(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    char address[24];
    std::snprintf(address, sizeof address, " %zx\n", i);
    text += names[i] + address;
  }
  return text;
}

// Loads the text through a 4096-byte buffer, as start-up reads "labels".
void load_text(std::string_view text, stream& rows, label_table& labels) {
  std::vector<uint8_t> source(sizeof(stream) + text.size() + 1);
  auto* s = new (source.data()) stream{0, 0, static_cast<int32_t>(text.size() + 1)};
  std::memcpy(s->data(), text.data(), text.size());
  s->write = static_cast<int32_t>(text.size());
  buffered_file_block<4096> file{*s};
  labels.reset(rows);
  load_labels(*file, labels);
}

const uint8_t* indexed(const label_table& index, std::string_view name) {
  const slice s = slice_of(name);
  return index.find(s, index.hash(s));
}

// Name i of the table is found at row i. (Comparing each with the table's
// linear search instead would cost as much as the search the index replaces.)
void expect_each_at_its_row(const label_table& index, const stream& table,
                            const std::vector<std::string>& names) {
  for (size_t i = 0; i < names.size(); ++i) {
    const uint8_t* value = indexed(index, names[i]);
    ASSERT_EQ(value, table.data() + i * 12 + 8) << names[i];
    EXPECT_EQ(load32(value), i);
  }
}

// The index and the table's linear search agree on every name given; once
// every row is seen, so does the value emission takes from the index.
void expect_same_answers(const label_table& index, stream& table,
                         const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const uint8_t* row = maybe_get_slice(table, slice_of(name), 12);
    EXPECT_EQ(indexed(index, name), row);
    if (index.rows_seen() * 12 != static_cast<int32_t>(table.write)) continue;
    const slice s = slice_of(name);
    const uint32_t* value = index.seen_value(s, index.hash(s));
    ASSERT_EQ(value != nullptr, row != nullptr);
    if (row != nullptr) {
      EXPECT_EQ(*value, load32(row));
    }
  }
}

TEST(LabelTable, FindsWhatTheTableSearchFindsWhateverTheHash) {
  const size_t sizes[] = {0, 1, 2, 300};
  for (const hash_case& h : Hashes) {
    for (size_t n : sizes) {
      SCOPED_TRACE(std::string(h.name) + ", " + std::to_string(n) + " names");
      const std::vector<std::string> names = similar_names(n);
      row_storage table(512);
      auto index = std::make_unique<label_table>(h.hash);
      load_text(labels_text(names), *table, *index);
      ASSERT_EQ(static_cast<int32_t>(table->write), static_cast<int32_t>(n * 12));
      EXPECT_EQ(index->rows_seen(), static_cast<int32_t>(n));
      expect_same_answers(*index, *table, names);
      expect_same_answers(*index, *table, near_misses(names));
      expect_each_at_its_row(*index, *table, names);
    }
  }
}

// Names that are prefixes of one another, that differ in case only, or in
// their last byte only.
TEST(LabelTable, TellsApartNamesThatNearlyAgree) {
  const std::vector<std::string> names{
      "a", "ab", "abc", "abcd", "abcdefgh", "abcdefghi", "A", "aB", "abcD", "abce", "abcdefgH",
      "abcdefghj", "a:", "a/b", "x1", "x2", "12345678", "123456789",
      // An entry holds a name of up to 27 bytes itself.
      "abcdefghijklmnopqrstuvwxyz0", "abcdefghijklmnopqrstuvwxyz1", "abcdefghijklmnopqrstuvwxyz01",
      "abcdefghijklmnopqrstuvwxyz0!"};
  for (const hash_case& h : Hashes) {
    SCOPED_TRACE(h.name);
    row_storage table(64);
    auto index = std::make_unique<label_table>(h.hash);
    load_text(labels_text(names), *table, *index);
    expect_same_answers(*index, *table, names);
    expect_same_answers(
        *index, *table,
        {"", "b", "abcdefg", "abcdefghij", "1234567", "x3", "a/", "abcdefghijklmnopqrstuvwxyz",
         "abcdefghijklmnopqrstuvwxyz2", "abcdefghijklmnopqrstuvwxyz012"});
  }
}

// A table filled without the index, as the built-in tests of emission fill
// one with stream-add2: rows with equal keys, where the earlier row wins, and
// rows with a null key handle, which name nothing. The index sees them in
// order, whichever name is asked for first.
TEST(LabelTable, RowsItHasNotSeenAreSeenInTheOrderOfTheTableSearch) {
  const std::vector<std::string> keys{"dup", "one", "dup", "", "two", "one", "dup", "three"};
  for (const hash_case& h : Hashes) {
    for (const char* first : {"three", "dup", "two", "absent", "one"}) {
      SCOPED_TRACE(std::string(h.name) + ", first " + first);
      row_storage table(16);
      for (size_t i = 0; i < keys.size(); ++i) {
        handle k{};
        if (!keys[i].empty()) {
          owned_string text(keys[i]);
          copy_array(Heap, *text, k);
        }
        stream_add2(*table, k.alloc_id, k.payload, static_cast<uint32_t>(i));
      }
      auto index = std::make_unique<label_table>(h.hash);
      index->reset(*table);
      expect_same_answers(*index, *table, {std::string(first)});
      expect_same_answers(*index, *table, {"dup", "one", "two", "three", "", "absent", "du"});
      EXPECT_EQ(index->rows_seen(), static_cast<int32_t>(keys.size()));
      EXPECT_EQ(load32(indexed(*index, "dup")), 0u);
      EXPECT_EQ(load32(indexed(*index, "one")), 1u);
    }
  }
}

// Rows appended after a search are found by the next one, whether they were
// inserted or appended behind the table's back, and whether or not a search
// came between two appends.
TEST(LabelTable, RowsAppendedLaterAreFound) {
  for (const hash_case& h : Hashes) {
    SCOPED_TRACE(h.name);
    const std::vector<std::string> names = similar_names(40);
    row_storage table(64);
    auto index = std::make_unique<label_table>(h.hash);
    index->reset(*table);
    for (size_t i = 0; i < names.size(); ++i) {
      const slice name = slice_of(names[i]);
      const uint32_t hash = index->hash(name);
      if (i % 4 != 1) {
        ASSERT_EQ(index->find(name, hash), nullptr);
      }
      if (i % 3 != 0) {
        index->insert(name, [] { return 0u; });
      } else {
        append_slice_row(*table, name, 12, Heap);
      }
      if (i % 5 == 0) expect_same_answers(*index, *table, names);
    }
    expect_same_answers(*index, *table, names);
    expect_same_answers(*index, *table, near_misses(names));
  }
}

// reset() makes a table that has indexed some rows ready for others.
TEST(LabelTable, ResetForgetsTheRowsSeen) {
  for (const hash_case& h : Hashes) {
    SCOPED_TRACE(h.name);
    auto index = std::make_unique<label_table>(h.hash);
    row_storage first(8);
    load_text("a 1\nb 2\nc 3\n", *first, *index);
    EXPECT_EQ(index->rows_seen(), 3);
    row_storage second(8);
    load_text("c 4\nd 5\n", *second, *index);
    expect_same_answers(*index, *second, {"a", "b", "c", "d"});
    EXPECT_EQ(load32(indexed(*index, "c")), 4u);
  }
}

// Rows beyond the label table's capacity are still found, by searching them
// in order once the index holds as many rows as it can.
TEST(LabelTable, RowsBeyondItsCapacityAreSearched) {
  outcome o = run_in_child([] {
    const std::vector<std::string> names = similar_names(Table_rows + 40);
    row_storage table(names.size());
    auto index = std::make_unique<label_table>(every_16th_slot);
    load_text(labels_text(names), *table, *index);
    EXPECT_EQ(index->rows_seen(), static_cast<int32_t>(Table_rows));
    const std::vector<std::string> asked{names[0], names[Table_rows - 1], names[Table_rows],
                                         names.back(), "absent"};
    expect_same_answers(*index, *table, asked);
    expect_same_answers(*index, *table, near_misses(names));
    if (::testing::Test::HasFailure()) _exit(1);
  });
  EXPECT_EQ(o, (outcome{"", "", 0}));
}

// The filter's hash depends on every byte and on the length: changing any
// one byte of a name, or appending a zero byte, changes it.
TEST(LabelTable, TheFiltersHashDependsOnEveryByte) {
  for (size_t length = 1; length <= 40; ++length) {
    std::string name = similar_name(length).substr(0, length);
    const auto* p = reinterpret_cast<const uint8_t*>(name.data());
    const uint32_t h = hash_label_name(p, static_cast<uint32_t>(length));
    for (size_t i = 0; i < length; ++i) {
      std::string other = name;
      other[i] = static_cast<char>(other[i] ^ 0x01);
      EXPECT_NE(hash_label_name(reinterpret_cast<const uint8_t*>(other.data()),
                                static_cast<uint32_t>(length)),
                h)
          << "length " << length << ", byte " << i;
    }
    std::string longer = name + '\0';
    EXPECT_NE(hash_label_name(reinterpret_cast<const uint8_t*>(longer.data()),
                              static_cast<uint32_t>(length + 1)),
              h)
        << "length " << length;
  }
}

// Names chosen to share a probe chain under the hash before it was keyed (the
// table's capacity of them) fill one run of slots there, so every search for
// one of them walked thousands of slots and loading them took quadratic time.
// Under the filter's keyed hash they spread as random names do: at most half
// the slots taken, the longest run is some 30 to 70 slots (over 2,000 random
// fillings, none above 80); 256 lies beyond it by more than ten times its
// spread, which no filling reaches in practice.
constexpr uint32_t Short_run = 256;

TEST(LabelTable, NamesChosenToCollideMakeNoLongRun) {
  outcome o = run_in_child([] {
    const std::vector<std::string> names = colliding_names(Table_rows);
    {
      // Under the unkeyed hash, a quarter of them is enough to show it: they
      // start within 4,096 slots, so the rest fill the slots after those.
      const std::vector<std::string> some(names.begin(), names.begin() + 8192);
      row_storage table(some.size());
      auto index = std::make_unique<label_table>(unkeyed_label_hash);
      load_text(labels_text(some), *table, *index);
      EXPECT_GE(index->longest_run(), 4096u);
    }
    for (const auto& set : {names, similar_names(Table_rows)}) {
      row_storage table(Table_rows);
      auto index = std::make_unique<label_table>();
      load_text(labels_text(set), *table, *index);
      EXPECT_LT(index->longest_run(), Short_run) << set[0];
      expect_each_at_its_row(*index, *table, set);
      expect_same_answers(*index, *table, near_misses(set));
    }
    if (::testing::Test::HasFailure()) _exit(1);
  });
  EXPECT_EQ(o, (outcome{"", "", 0}));
}

// What a run at the table's capacity loads and fails with, for the filter's
// hash and weak ones, in a child of the test process.
struct capacity_case {
  const char* what;
  size_t names;              // distinct names, in the order of similar_name
  std::string extra_line;    // a last line after them, or none
  std::string expected_err;  // empty: loads
};

const capacity_case CapacityCases[] = {
    {"one row short of full", Table_rows - 1, "", ""},
    {"full", Table_rows, "", ""},
    {"one row short of full, then a duplicate", Table_rows - 1, similar_name(5) + " 1\n",
     "insert-slice-or-abort: key already exists: " + similar_name(5) + "\n"},
    {"full, then a duplicate of the first name", Table_rows, similar_name(0) + " 1\n",
     "insert-slice-or-abort: key already exists: " + similar_name(0) + "\n"},
    {"full, then a duplicate of the last name", Table_rows, similar_name(Table_rows - 1) + " 1\n",
     "insert-slice-or-abort: key already exists: " + similar_name(Table_rows - 1) + "\n"},
    {"full, then one name more", Table_rows, similar_name(Table_rows) + " 1\n",
     "insert-slice-or-abort: table is full\n"},
};

TEST(LabelTable, LoadingAtTheTablesCapacity) {
  const hash_case hashes[] = {{"the filter's hash", hash_label_name},
                              {"every 16th slot", every_16th_slot}};
  for (const hash_case& h : hashes) {
    for (const capacity_case& c : CapacityCases) {
      SCOPED_TRACE(std::string(h.name) + ", " + c.what);
      outcome o = run_in_child([&] {
        const std::vector<std::string> names = similar_names(c.names);
        row_storage table(Table_rows);
        auto index = std::make_unique<label_table>(h.hash);
        load_text(labels_text(names) + c.extra_line, *table, *index);
        expect_each_at_its_row(*index, *table, names);
        expect_same_answers(*index, *table, near_misses(names));
        if (::testing::Test::HasFailure()) _exit(2);
      });
      EXPECT_EQ(o, (outcome{"", c.expected_err, c.expected_err.empty() ? 0 : 1}));
    }
  }
}

// Emission with a table that has not indexed its rows meets a stale
// key handle where the table's linear search would: only when a lookup goes
// past the rows before it, and after the output of the lines before.
TEST(LabelTable, AStaleKeyHandleFailsWhereTheTableSearchWould) {
  for (const hash_case& h : Hashes) {
    SCOPED_TRACE(h.name);
    outcome o = run_in_child([&] {
      clear_stream(Stdout.buffer);
      row_storage table(4);
      handle a{}, b{};
      owned_string a_text("a"), b_text("b");
      copy_array(Heap, *a_text, a);
      copy_array(Heap, *b_text, b);
      stream_add2(*table, a.alloc_id, a.payload, 0x41);
      stream_add2(*table, b.alloc_id + 1, b.payload, 0x42);  // stale
      stream_add2(*table, b.alloc_id, b.payload, 0x43);
      const std::string listing = "ab cd ef gh 01\na/imm8\na/imm8 b/imm8\n";
      std::vector<uint8_t> in_bytes(sizeof(stream) + listing.size() + 1);
      auto* in = new (in_bytes.data()) stream{0, 0, static_cast<int32_t>(listing.size() + 1)};
      put(*in, listing);
      auto index = std::make_unique<label_table>(h.hash);
      index->reset(*table);
      emit_output(*in, Stdout, *index);
      _exit(99);  // not reached
    });
    // 23 bytes were written before the failure: two blocks went out, the
    // third waits in the buffer and is lost.
    EXPECT_EQ(o, (outcome{"ab cd ef gh 01 \n", "lookup failed\n", 1}));
  }
}

// Emission through a weak index writes what it writes through the filter's.
TEST(LabelTable, EmissionIsTheSameWithAWeakIndex) {
  const std::vector<std::string> names = similar_names(200);
  std::string listing = "== code\n";
  for (size_t i = 0; i < names.size(); ++i) {
    listing += "e8 " + names[i] + "/disp32\n";
    listing += "b8 " + names[names.size() - 1 - i] + "/imm32 # load\n";
    listing += names[i / 2] + "/imm16 " + names[i] + "/imm8\n";
  }
  row_storage table(256);
  {
    auto loader = std::make_unique<label_table>();
    load_text(labels_text(names), *table, *loader);
  }
  auto run = [&](label_table* index) {
    std::vector<uint8_t> in_bytes(sizeof(stream) + listing.size() + 1);
    auto* in = new (in_bytes.data()) stream{0, 0, static_cast<int32_t>(listing.size() + 1)};
    put(*in, listing);
    auto out = std::make_unique<stream_block<0x20000>>();
    buffered_file_block<8> file{**out};
    if (index == nullptr) {
      emit_output(*in, *file, *table);
    } else {
      index->reset(*table);
      emit_output(*in, *file, *index);
    }
    flush(*file);
    return written(**out);
  };
  const std::string expected = run(nullptr);
  // The header's comment and one line for each line of references.
  ASSERT_EQ(std::count(expected.begin(), expected.end(), '\n'), 1 + 3 * 200);
  for (const hash_case& h : Hashes) {
    SCOPED_TRACE(h.name);
    auto index = std::make_unique<label_table>(h.hash);
    EXPECT_EQ(run(index.get()), expected);
  }
}

// The whole filter at the table's capacity: names that share their length,
// prefix and suffix, references to the first, a middle and the last, and the
// failures of the line after the last row.
std::string labels_file(size_t count, const std::string& extra_line = "") {
  return labels_text(similar_names(count)) + extra_line;
}

std::string references(size_t count) {
  return similar_name(0) + "/imm32\n" + similar_name(count / 2) + "/imm32\n" +
         similar_name(count - 1) + "/imm32\n";
}

std::string address_bytes(size_t i) {
  char text[32];
  std::snprintf(text, sizeof text, "%02zx %02zx 00 00 \n", i & 0xff, (i >> 8) & 0xff);
  return text;
}

struct run_case {
  const char* what;
  size_t names;
  std::string extra_line;
  std::string stdin_extra;  // after the three references
  std::string out;
  std::string err;
  int status;
};

const run_case RunCases[] = {
    {"32767 labels", Table_rows - 1, "", "",
     address_bytes(0) + address_bytes((Table_rows - 1) / 2) + address_bytes(Table_rows - 2), "", 0},
    {"32768 labels", Table_rows, "", "",
     address_bytes(0) + address_bytes(Table_rows / 2) + address_bytes(Table_rows - 1), "", 0},
    {"32769 labels", Table_rows + 1, "", "", "", "insert-slice-or-abort: table is full\n", 1},
    {"a duplicate at a full table", Table_rows, similar_name(Table_rows / 3) + " 0\n", "", "",
     "insert-slice-or-abort: key already exists: " + similar_name(Table_rows / 3) + "\n", 1},
    {"a duplicate as the 32768th line", Table_rows - 1, similar_name(7) + " 0\n", "", "",
     "insert-slice-or-abort: key already exists: " + similar_name(7) + "\n", 1},
    // Of the output before the failure, the bytes still in the buffer are
    // lost: 39 bytes were written, the first 32 reached standard output.
    {"an unknown name at a full table", Table_rows, "", similar_name(Table_rows) + "/imm32\n",
     (address_bytes(0) + address_bytes(Table_rows / 2) + address_bytes(Table_rows - 1))
         .substr(0, 32),
     "label table: get-slice: key not found: " + similar_name(Table_rows) + "\n", 1},
};

TEST(LabelTable, WholeRunsAtTheTablesCapacity) {
  for (const run_case& c : RunCases) {
    SCOPED_TRACE(c.what);
    const outcome o = run_hexlink(run_options{
        .labels = labels_file(c.names, c.extra_line),
        .stdin_bytes = references(c.names) + c.stdin_extra,
    });
    EXPECT_EQ(o, (outcome{c.out, c.err, c.status}));
  }
}

}  // namespace
}  // namespace hexlink::testing
