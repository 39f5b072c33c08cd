// The label table: the rows of the labels (a table of memory/table.h, rows of
// Label_row_size bytes: the name's key handle, then the address) and the
// index that finds a name's row without searching them one by one. One type
// owns both, so that the index always describes the rows it is asked about:
// load_labels fills it, and emission only reads it.
//
// The index is open addressing over row numbers, with linear probing: 65,536
// slots for at most 32,768 rows, so at least half the slots stay empty and
// every probe sequence ends at an empty slot. A name's probe starts at the
// slot of its hash's low 16 bits. A slot holds its row's number + 1 in its low
// 16 bits (0: an empty slot) and the high 16 bits of the name's hash in its
// high 16 bits, so that a probe passes most other names by their tags. The
// hash is keyed afresh every run (platform/keyed_hash.h), so neither the start
// slots nor the tags of a listing's names can be chosen: names chosen to start
// at one slot would make every search walk all of them, and loading them
// quadratic in their number. At most half full, the longest run of taken
// slots is then some 30 to 70 slots.
//
// Beside the slots, one entry of 32 bytes for each row, in row order: a
// copy of the row's value and, for a name of up to 27 bytes, of the name's
// bytes, so that a lookup of such a name reads a slot and an entry and
// nothing else; a longer name is compared with its row's key string. Slots
// and entries (256 KiB and 1 MiB) live in the table itself, which lives in
// static storage, and never grow.
//
// A row is indexed once its value is stored. The rows of a table filled by
// other means than insert (stream-add2, as the built-in tests fill theirs)
// are indexed as lookups come to them: a search that misses among the rows
// seen indexes the rows after them one at a time, in the order in which the
// table's linear search visits them, and with its rules: each key handle is
// looked up (a stale one ends the process with "lookup failed\n"), a null key
// handle names nothing, and of two equal keys the earlier row is the one
// kept. So a search finds exactly the row that get-slice finds, whatever
// filled the table. That indexing changes what the table knows of its rows,
// not what it answers, so the lookups are const and the index mutable.
#pragma once

#include <cstdint>

#include "io/stream.h"
#include "platform/word.h"
#include "resolve/capacities.h"
#include "text/slice.h"

namespace hexlink {

// The hash of a name's bytes. Any function gives the same answers, only more
// or fewer probes; tests pass deliberately weak ones to force collisions.
using name_hash = uint32_t (*)(const uint8_t* bytes, uint32_t length);
// The hash the filter uses: the low 32 bits of the run's keyed hash, so equal
// names hash alike within a run and differently from one run to the next.
uint32_t hash_label_name(const uint8_t* bytes, uint32_t length);

class label_table {
 public:
  static constexpr uint32_t Slots = 65536;
  // The longest name whose bytes an entry holds.
  static constexpr uint32_t Short_name = 27;

  // With the filter's hash unless another is given, and no rows until
  // reset() gives it some. A table made with the filter's hash holds nothing
  // but zeros, so a static one lies in the zeroed storage of the program (not
  // in its file) and costs no page it never uses.
  constexpr label_table() = default;
  explicit constexpr label_table(name_hash hash)
      : hash_(hash == hash_label_name ? nullptr : hash) {}
  label_table(const label_table&) = delete;
  label_table& operator=(const label_table&) = delete;

  // Makes `rows` the table's rows, none of them indexed yet: an empty stream
  // for insert to fill, or one that holds rows appended by other means.
  void reset(stream& rows);
  const stream& rows() const { return *rows_; }

  // The hash of a name as this table computes it; a reversed slice hashes as
  // the empty name (it equals no key anyway).
  uint32_t hash(const slice& name) const;

  // insert-slice-or-abort of the name, the index making its search: a name
  // already in the table ends the run with that operation's message (even
  // when the table is full); otherwise the row is appended (the "table is
  // full" check, then the name's string from Heap). Then its value,
  // value_of() (which may end the run too), is stored and the row indexed.
  template <class Value>
  void insert(const slice& name, const Value& value_of) {
    const uint32_t h = hash(name);
    uint8_t* value = append_row(name, h);
    store32(value, value_of());
    index_appended_row(h);
  }

  // The value column of the first row whose key equals `name`, or nullptr:
  // get-slice's answer, without its failure. `name_hash` is hash(name).
  const uint8_t* find(const slice& name, uint32_t name_hash) const;
  // The value of the row that find() gives, when it is a row the table has
  // indexed: the entry's copy of it. nullptr otherwise, also where find()
  // would go on to the rows after them. Reads no row it has not indexed;
  // emission asks it for every reference.
  const uint32_t* seen_value(const slice& name, uint32_t name_hash) const;
  // Asks the memory for the slot where a search for the hash starts, so that
  // a search soon after finds it at hand.
  void prefetch_slot(uint32_t name_hash) const {
    __builtin_prefetch(&slots_[name_hash & (Slots - 1)]);
  }
  // Asks the memory for the entry of the first row in the slots from there
  // whose tag the hash has, best read once the slot is at hand (after
  // prefetch_slot).
  void prefetch_entry(uint32_t name_hash) const;
  // How many rows the index covers, from the first.
  int32_t rows_seen() const { return seen_; }
  // The most slots in a row that are taken, wrapping round: no search reads
  // more slots than that and one more. Reads every slot; for the tests of the
  // index's worst case.
  uint32_t longest_run() const;

 private:
  struct entry {
    uint32_t value;            // the row's value column
    uint8_t length;            // the name's length, or Long_name
    uint8_t name[Short_name];  // the name's bytes, when it is short
  };
  static_assert(sizeof(entry) == 32);
  static constexpr uint8_t Long_name = 0xff;

  // The duplicate check and the append of insert; the address of the new
  // row's value column.
  uint8_t* append_row(const slice& name, uint32_t name_hash);
  // Indexes the row that has just been appended, with its name's hash.
  void index_appended_row(uint32_t name_hash);
  // The entry of the row found for the name among the rows seen, or nullptr.
  const entry* probe(const slice& name, uint32_t name_hash) const;
  // Places row `row`, whose key string is `key` and hash h, unless an equal
  // key is in the index already (the earlier row stays). True when placed.
  bool place(int32_t row, const string& key, uint32_t h) const;
  // The value column of the first of the rows from `from` on whose key
  // equals name: the rows past Label_rows, searched as the table searches
  // them.
  const uint8_t* search_beyond(int32_t from, const slice& name) const;

  // Hashes as hash_label_name does when null.
  uint32_t hash_of(const uint8_t* bytes, uint32_t length) const {
    return hash_ == nullptr ? hash_label_name(bytes, length) : hash_(bytes, length);
  }

  name_hash hash_ = nullptr;
  stream* rows_ = nullptr;
  // What the index covers: filled by insert, and by the lookups that index
  // rows appended by other means.
  mutable int32_t seen_ = 0;
  mutable uint32_t slots_[Slots]{};
  alignas(64) mutable entry entries_[Label_rows]{};
};

}  // namespace hexlink
