// The label table's index: from a label's name to its row, so that loading
// the labels file (the duplicate check) and every label reference of emission
// find a name without searching the rows one by one.
//
// Open addressing over row numbers, with linear probing: 65,536 slots for at
// most 32,768 rows (the label table's capacity), so at least half the slots
// stay empty and every probe sequence ends at an empty slot. A slot holds its
// row's number + 1 in its low 16 bits (0: an empty slot) and the high 16 bits
// of the name's hash in its high 16 bits, so that a probe passes most other
// names by their tags. Beside the slots, one entry of 32 bytes for each row,
// in row order: a copy of the row's value and, for a name of up to 27 bytes,
// of the name's bytes, so that a lookup of such a name reads a slot and an
// entry and nothing else; a longer name is compared with its row's key
// string. Slots and entries (256 KiB and 1 MiB) live in static storage and
// never grow.
//
// The index covers the table's rows in order from the first, as many as it
// has seen. A search that misses among them indexes the rows after them one
// at a time, in the order in which the table's linear search visits them, and
// with its rules: each key handle is looked up (a stale one ends the process
// with "lookup failed\n"), a null key handle names nothing, and of two equal
// keys the earlier row is the one kept. So a search finds exactly the row that
// get-slice finds, whatever filled the table (insert-slice-or-abort, or
// stream-add2 as the built-in tests fill it), and the rows that the index has
// seen are never read again except to confirm a long name.
//
// The index describes one table, which may only grow by rows appended at its
// end while the index is in use, and whose rows do not change once the index
// has seen them (a row is seen with its value stored); clear() makes it ready
// for another.
#pragma once

#include <cstdint>

#include "io/stream.h"
#include "resolve/capacities.h"
#include "text/slice.h"

namespace hexlink {

// The hash of a name's bytes. Any function gives the same answers, only more
// or fewer probes; tests pass deliberately weak ones to force collisions.
using name_hash = uint32_t (*)(const uint8_t* bytes, uint32_t length);
// The hash the filter uses: every byte counts.
uint32_t hash_label_name(const uint8_t* bytes, uint32_t length);

class label_index {
 public:
  static constexpr int32_t Max_rows = Label_rows;
  static constexpr uint32_t Slots = 65536;
  // The longest name whose bytes an entry holds.
  static constexpr uint32_t Short_name = 27;

  // With the filter's hash unless another is given. An index made with the
  // filter's hash holds nothing but zeros, so a static one lies in the zeroed
  // storage of the program (not in its file) and costs no page it never uses.
  constexpr label_index() = default;
  explicit constexpr label_index(name_hash hash) : hash_(hash == hash_label_name ? nullptr : hash) {}
  label_index(const label_index&) = delete;
  label_index& operator=(const label_index&) = delete;

  // Covers no row: ready for an empty table, or for one it has not seen.
  void clear();
  // The hash of a name as this index computes it; a reversed slice hashes as
  // the empty name (it equals no key anyway).
  uint32_t hash(const slice& name) const;
  // The value column of the first row of `table` (12-byte rows) whose key
  // equals `name`, or nullptr: get-slice's answer, without its failure.
  // `name_hash` is hash(name).
  const uint8_t* find(const stream& table, const slice& name, uint32_t name_hash);
  uint8_t* find(stream& table, const slice& name, uint32_t name_hash) {
    return const_cast<uint8_t*>(find(static_cast<const stream&>(table), name, name_hash));
  }
  // The value of the row that find() gives, when it is a row the index has
  // seen: the slot's copy of it. nullptr otherwise, also where find() would go
  // on to the rows after them. Changes nothing and reads no row it has not
  // seen; emission asks it for every reference.
  const uint32_t* seen_value(const stream& table, const slice& name, uint32_t name_hash) const;
  // Asks the memory for the slot where a search for the hash starts, so that
  // a search soon after finds it at hand. Changes nothing.
  void prefetch_slot(uint32_t name_hash) const {
    __builtin_prefetch(&slots_[name_hash & (Slots - 1)]);
  }
  // Asks the memory for the entry of the first row in the slots from there
  // whose tag the hash has, best read once the slot is at hand (after
  // prefetch_slot). Changes nothing.
  void prefetch_entry(uint32_t name_hash) const;
  // Indexes the row that has just been appended to the table for a name that
  // find() had not found, with the name's hash, once the row's value is
  // stored; the key is not read again.
  void add_appended_row(const stream& table, uint32_t name_hash);
  // How many rows of the table the index has seen.
  int32_t rows_seen() const { return seen_; }

 private:
  struct entry {
    uint32_t value;            // the row's value column
    uint8_t length;            // the name's length, or Long_name
    uint8_t name[Short_name];  // the name's bytes, when it is short
  };
  static_assert(sizeof(entry) == 32);
  static constexpr uint8_t Long_name = 0xff;

  // The entry of the row found for the name among the rows seen, or nullptr.
  const entry* probe(const stream& table, const slice& name, uint32_t name_hash) const;
  // Places row `row`, whose key string is `key` and hash h, unless an equal
  // key is in the index already (the earlier row stays). True when placed.
  bool place(const stream& table, int32_t row, const string& key, uint32_t h);
  // The value column of the first of the rows from `from` on whose key
  // equals name: the rows past Max_rows, searched as the table searches them.
  const uint8_t* search_beyond(const stream& table, int32_t from, const slice& name) const;

  // Hashes as hash_label_name does when null.
  uint32_t hash_of(const uint8_t* bytes, uint32_t length) const {
    return hash_ == nullptr ? hash_label_name(bytes, length) : hash_(bytes, length);
  }

  name_hash hash_ = nullptr;
  int32_t seen_ = 0;
  uint32_t slots_[Slots]{};
  alignas(64) entry entries_[Max_rows]{};
};

}  // namespace hexlink
