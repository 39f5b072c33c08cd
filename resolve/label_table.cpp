#include "resolve/label_table.h"

#include <cstring>

#include "memory/arena.h"
#include "memory/table.h"
#include "platform/keyed_hash.h"
#include "platform/word.h"

namespace hexlink {

namespace {

constexpr uint32_t Slot_mask = label_table::Slots - 1;
constexpr uint32_t Tag_mask = 0xffff0000;
constexpr uint32_t Row_mask = 0x0000ffff;

// The rows that the table's linear search visits: one for every row size
// started below `write`.
int32_t rows_of(const stream& table) {
  const int32_t write = table.write;
  return write <= 0 ? 0 : (write + Label_row_size - 1) / Label_row_size;
}

const uint8_t* row_at(const stream& table, int32_t row) {
  return table.data() + static_cast<int64_t>(row) * Label_row_size;
}

// The key string of a row, or nullptr for a null key handle; a stale handle
// ends the process with "lookup failed\n", as in the table's own search.
const string* key_of(const uint8_t* row) {
  return reinterpret_cast<const string*>(lookup(load32(row), load32(row + 4)));
}

uint32_t key_size(const string& key) {
  return static_cast<uint32_t>(static_cast<int32_t>(key.size));
}

}  // namespace

// The low 32 bits of the run's keyed hash: SipHash's every output bit is as
// unpredictable as the others, so the index's start slot (the low 16) and its
// tag (the high 16) are both beyond the reach of a listing's names, and
// neither can be made to agree between names more often than at random.
uint32_t hash_label_name(const uint8_t* bytes, uint32_t length) {
  return static_cast<uint32_t>(keyed_hash(bytes, length));
}

void label_table::reset(stream& rows) {
  // A fresh table (static storage starts zeroed) has nothing to clear.
  if (seen_ > 0) {
    std::memset(slots_, 0, sizeof slots_);
    std::memset(entries_, 0,
                sizeof(entry) * static_cast<size_t>(seen_ < Label_rows ? seen_ : Label_rows));
  }
  seen_ = 0;
  rows_ = &rows;
}

uint32_t label_table::hash(const slice& name) const {
  if (slice_empty(name)) return hash_of(nullptr, 0);
  return hash_of(name.start, slice_length(name));
}

// A short name is compared with its entry's copy of it, a long one with its
// row's key string; names of the two kinds differ in length.
const label_table::entry* label_table::probe(const slice& name, uint32_t name_hash) const {
  if (slice_reversed(name)) return nullptr;  // equals no key
  const uint32_t length = slice_length(name);
  const uint32_t tag = name_hash & Tag_mask;
  for (uint32_t i = name_hash & Slot_mask;; i = (i + 1) & Slot_mask) {
    const uint32_t s = slots_[i];
    if (s == 0) return nullptr;
    if ((s & Tag_mask) != tag) continue;
    const uint32_t row = (s & Row_mask) - 1;
    const entry& e = entries_[row];
    if (length <= Short_name) {
      if (e.length == length && same_bytes(e.name, name.start, length)) return &e;
    } else if (e.length == Long_name &&
               slice_equal(name, key_of(row_at(*rows_, static_cast<int32_t>(row))))) {
      return &e;
    }
  }
}

void label_table::prefetch_entry(uint32_t name_hash) const {
  const uint32_t tag = name_hash & Tag_mask;
  for (uint32_t i = name_hash & Slot_mask;; i = (i + 1) & Slot_mask) {
    const uint32_t s = slots_[i];
    if (s == 0) return;
    if ((s & Tag_mask) != tag) continue;
    __builtin_prefetch(&entries_[(s & Row_mask) - 1]);
    return;
  }
}

const uint32_t* label_table::seen_value(const slice& name, uint32_t name_hash) const {
  const entry* e = probe(name, name_hash);
  return e == nullptr ? nullptr : &e->value;
}

const uint8_t* label_table::find(const slice& name, uint32_t name_hash) const {
  const stream& table = *rows_;
  if (const entry* e = probe(name, name_hash)) {
    return row_at(table, static_cast<int32_t>(e - entries_)) + Value_column;
  }
  // Not among the rows seen: the rows after them, in order.
  const int32_t rows = rows_of(table);
  while (seen_ < rows) {
    if (seen_ == Label_rows) return search_beyond(seen_, name);
    const int32_t row = seen_++;
    const uint8_t* r = row_at(table, row);
    const string* key = key_of(r);
    if (key == nullptr) continue;
    const uint32_t h = key->size == 0 ? hash_of(nullptr, 0) : hash_of(key->data(), key_size(*key));
    if (!place(row, *key, h)) continue;
    if (h == name_hash && slice_equal(name, *key)) return r + Value_column;
  }
  return nullptr;
}

uint8_t* label_table::append_row(const slice& name, uint32_t name_hash) {
  if (find(name, name_hash) != nullptr) insert_slice_key_exists(name);
  return append_slice_row(*rows_, name, Label_row_size, Heap);
}

void label_table::index_appended_row(uint32_t name_hash) {
  const int32_t row = rows_of(*rows_) - 1;
  // Any other row is left to the next search, which indexes it in order.
  if (row != seen_ || row >= Label_rows) return;
  const string* key = key_of(row_at(*rows_, row));
  seen_ += 1;
  if (key != nullptr) place(row, *key, name_hash);
}

bool label_table::place(int32_t row, const string& key, uint32_t h) const {
  const stream& table = *rows_;
  const uint32_t length = key_size(key);
  const bool is_short = length <= Short_name;
  const uint32_t tag = h & Tag_mask;
  for (uint32_t i = h & Slot_mask;; i = (i + 1) & Slot_mask) {
    const uint32_t s = slots_[i];
    if (s == 0) {
      slots_[i] = tag | static_cast<uint32_t>(row + 1);
      entry& e = entries_[row];
      e.value = load32(row_at(table, row) + Value_column);
      e.length = is_short ? static_cast<uint8_t>(length) : Long_name;
      if (is_short) std::memcpy(e.name, key.data(), length);
      return true;
    }
    if ((s & Tag_mask) != tag) continue;
    const uint32_t other = (s & Row_mask) - 1;
    const entry& e = entries_[other];
    if (is_short ? e.length == length && same_bytes(e.name, key.data(), length)
                 : e.length == Long_name &&
                       strings_equal(*key_of(row_at(table, static_cast<int32_t>(other))), key)) {
      return false;
    }
  }
}

uint32_t label_table::longest_run() const {
  // From an empty slot, so that no run is cut in two by the wrap; at most
  // half the slots are taken, so there is one.
  uint32_t start = 0;
  while (start < Slots && slots_[start] != 0) ++start;
  if (start == Slots) return Slots;
  uint32_t longest = 0;
  uint32_t run = 0;
  for (uint32_t k = 1; k <= Slots; ++k) {
    run = slots_[(start + k) & Slot_mask] == 0 ? 0 : run + 1;
    if (run > longest) longest = run;
  }
  return longest;
}

const uint8_t* label_table::search_beyond(int32_t from, const slice& name) const {
  const stream& table = *rows_;
  const int32_t rows = rows_of(table);
  for (int32_t row = from; row < rows; ++row) {
    const uint8_t* r = row_at(table, row);
    const string* key = key_of(r);
    if (key != nullptr && slice_equal(name, *key)) return r + Value_column;
  }
  return nullptr;
}

}  // namespace hexlink
