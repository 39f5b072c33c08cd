#include "resolve/label_table.h"

#include <cstring>

#include "memory/arena.h"
#include "memory/table.h"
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

uint64_t mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

}  // namespace

// Eight bytes at a time, each step multiplied in; the last step takes the
// name's last eight bytes (overlapping the step before), or, for a name of
// fewer than eight, its bytes zero-padded. The length seeds the state, so
// names that differ only by trailing zero bytes differ too.
uint32_t hash_label_name(const uint8_t* bytes, uint32_t length) {
  constexpr uint64_t K = 0x9e3779b97f4a7c15ULL;
  uint64_t h = K * (uint64_t{length} + 1);
  if (length >= 8) {
    const uint8_t* const last = bytes + length - 8;
    for (; bytes < last; bytes += 8) {
      uint64_t w;
      std::memcpy(&w, bytes, sizeof w);
      h = (h ^ w) * K;
      h ^= h >> 29;
    }
    uint64_t w;
    std::memcpy(&w, last, sizeof w);
    h = (h ^ w) * K;
  } else if (length > 0) {
    uint64_t w = 0;
    for (uint32_t i = 0; i < length; ++i) w |= uint64_t{bytes[i]} << (8 * i);
    h = (h ^ w) * K;
  }
  h = mix(h);
  return static_cast<uint32_t>(h ^ (h >> 32));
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
