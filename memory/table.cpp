#include "memory/table.h"

#include "io/failure.h"
#include "platform/word.h"

namespace hexlink {

namespace {

// The key string of the row at `row`, or nullptr when its key handle is null.
// A stale key handle ends the process with "lookup failed\n".
const string* row_key(const uint8_t* row) {
  const uint8_t* bytes = lookup(load32(row), load32(row + 4));
  return reinterpret_cast<const string*>(bytes);
}

// The linear search from the first row: the value column of the first row
// whose key satisfies `matches`, or nullptr. A row with a null key handle
// (only stream_add2 could make one) names no key and matches nothing.
template <class Matches>
uint8_t* search(stream& table, int32_t row_size, Matches matches) {
  uint8_t* data = table.data();
  int64_t end = static_cast<int32_t>(table.write);
  for (int64_t offset = 0; offset < end; offset += row_size) {
    uint8_t* row = data + offset;
    const string* key = row_key(row);
    if (key != nullptr && matches(*key)) return row + Value_column;
  }
  return nullptr;
}

// A quick test that a row's key may equal the `length` bytes at `bytes`: the
// sizes, then the first and the last word of the bytes. It only ever rejects
// keys that the full comparison rejects too, and spares most rows of a search
// the call, since names of one table often share their length and a prefix.
class key_filter {
 public:
  key_filter(const uint8_t* bytes, uint32_t length) : length_(length) {
    if (length >= 4) {
      first_ = load32(bytes);
      last_ = load32(bytes + length - 4);
    }
  }
  bool may_equal(const string& k) const {
    if (static_cast<uint32_t>(static_cast<int32_t>(k.size)) != length_) return false;
    if (length_ < 4) return true;
    return load32(k.data()) == first_ && load32(k.data() + length_ - 4) == last_;
  }

 private:
  uint32_t length_;
  uint32_t first_ = 0;
  uint32_t last_ = 0;
};

uint8_t* search_string(stream& table, const string& key, int32_t row_size) {
  key_filter filter(key.data(), static_cast<uint32_t>(static_cast<int32_t>(key.size)));
  return search(table, row_size,
                [&](const string& k) { return filter.may_equal(k) && strings_equal(k, key); });
}

uint8_t* search_slice(stream& table, const slice& key, int32_t row_size) {
  // An empty or reversed slice goes straight to the full comparison: the
  // filter reads the key's bytes.
  bool empty = slice_empty(key);
  key_filter filter(key.start, empty ? 0 : slice_length(key));
  return search(table, row_size, [&](const string& k) {
    return (empty || filter.may_equal(k)) && slice_equal(key, k);
  });
}

// The start of the new row at the end of the table. A table without room for
// a whole row is full: that ends the process with the operation's message.
uint8_t* new_row(stream& table, int32_t row_size, const string& full_message) {
  int64_t write = static_cast<int32_t>(table.write);
  if (write + row_size > static_cast<int32_t>(table.size)) fatal(full_message);
  return table.data() + write;
}

void store_key(uint8_t* row, const handle& key) {
  store32(row, key.alloc_id);
  store32(row + 4, key.payload);
}

// Clears the new row, then gives it a private copy of the key string.
uint8_t* add_string_row(stream& table, const string& key, int32_t row_size,
                        allocation_descriptor& ad, const string& full_message) {
  uint8_t* row = new_row(table, row_size, full_message);
  zero_out(row, row_size);
  handle h{};
  copy_array(ad, key, h);
  store_key(row, h);
  table.write += row_size;
  return row + Value_column;
}

// Clears the new row, then gives it a new string made from the key slice.
uint8_t* add_slice_row(stream& table, const slice& key, int32_t row_size, allocation_descriptor& ad,
                       const string& full_message) {
  uint8_t* row = new_row(table, row_size, full_message);
  zero_out(row, row_size);
  handle h{};
  slice_to_string(ad, key, h);
  store_key(row, h);
  table.write += row_size;
  return row + Value_column;
}

}  // namespace

uint8_t* get(stream& table, const string& key, int32_t row_size, const string& table_name) {
  if (uint8_t* value = search_string(table, key, row_size)) return value;
  die(to_fd2(table_name), to_fd2(": get: key not found: "_s), to_fd2(key), to_fd2(Newline));
}

uint8_t* get_slice(stream& table, const slice& key, int32_t row_size, const string& table_name) {
  if (uint8_t* value = search_slice(table, key, row_size)) return value;
  get_slice_not_found(key, table_name);
}

void get_slice_not_found(const slice& key, const string& table_name) {
  die(to_fd2(table_name), to_fd2(": get-slice: key not found: "_s), via(Stderr, key),
      flushed(Stderr), to_fd2(Newline));
}

uint8_t* get_or_stop(stream& table, const string& key, int32_t row_size, const string& table_name,
                     buffered_file& errors, exit_descriptor* ed) {
  if (uint8_t* value = search_string(table, key, row_size)) return value;
  stop_after(ed, via(errors, table_name), via(errors, ": get-or-stop: key not found: "_s),
             via(errors, key), via(errors, Newline));
}

uint8_t* get_slice_or_stop(stream& table, const slice& key, int32_t row_size,
                           const string& table_name, buffered_file& errors, exit_descriptor* ed) {
  if (uint8_t* value = search_slice(table, key, row_size)) return value;
  stop_after(ed, via(errors, table_name), via(errors, ": get-slice-or-stop: key not found: "_s),
             via(errors, key), via(errors, Newline));
}

uint8_t* maybe_get(stream& table, const string& key, int32_t row_size) {
  return search_string(table, key, row_size);
}

uint8_t* maybe_get_slice(stream& table, const slice& key, int32_t row_size) {
  return search_slice(table, key, row_size);
}

uint8_t* get_or_insert(stream& table, const string& key, int32_t row_size,
                       allocation_descriptor& ad) {
  if (uint8_t* value = search_string(table, key, row_size)) return value;
  return add_string_row(table, key, row_size, ad, "get-or-insert: table is full\n"_s);
}

uint8_t* get_or_insert_slice(stream& table, const slice& key, int32_t row_size,
                             allocation_descriptor& ad) {
  if (uint8_t* value = search_slice(table, key, row_size)) return value;
  return add_slice_row(table, key, row_size, ad, "get-or-insert-slice: table is full\n"_s);
}

// The table shares the caller's allocation: the new row holds the handle
// itself. The row is cleared first, like the rows of the other inserts, so a
// new value column always reads 0.
uint8_t* get_or_insert_handle(stream& table, uint32_t key_alloc_id, uint32_t key_payload,
                              int32_t row_size) {
  const auto* key = reinterpret_cast<const string*>(lookup(key_alloc_id, key_payload));
  // A null handle has no key string to compare or to keep.
  if (key == nullptr) fatal("get-or-insert-handle: null key\n"_s);
  if (uint8_t* value = search_string(table, *key, row_size)) return value;
  uint8_t* row = new_row(table, row_size, "get-or-insert-handle: table is full\n"_s);
  zero_out(row, row_size);
  store_key(row, handle{key_alloc_id, key_payload});
  table.write += row_size;
  return row + Value_column;
}

uint8_t* insert_or_abort(stream& table, const string& key, int32_t row_size,
                         allocation_descriptor& ad) {
  if (search_string(table, key, row_size) != nullptr) {
    die(to_fd2("insert-or-abort: key already exists: "_s), to_fd2(key), to_fd2(Newline));
  }
  return add_string_row(table, key, row_size, ad, "insert-or-abort: table is full\n"_s);
}

uint8_t* insert_slice_or_abort(stream& table, const slice& key, int32_t row_size,
                               allocation_descriptor& ad) {
  if (search_slice(table, key, row_size) != nullptr) insert_slice_key_exists(key);
  return append_slice_row(table, key, row_size, ad);
}

void insert_slice_key_exists(const slice& key) {
  // Bytes already waiting in Stderr come out ahead of the message.
  die(flushed(Stderr), to_fd2("insert-slice-or-abort: key already exists: "_s), via(Stderr, key),
      flushed(Stderr), to_fd2(Newline));
}

uint8_t* append_slice_row(stream& table, const slice& key, int32_t row_size,
                          allocation_descriptor& ad) {
  return add_slice_row(table, key, row_size, ad, "insert-slice-or-abort: table is full\n"_s);
}

void stream_add2(stream& s, uint32_t a, uint32_t b, uint32_t c) {
  int64_t write = static_cast<int32_t>(s.write);
  if (write + 12 > static_cast<int32_t>(s.size)) fatal("overflow in stream-add2\n"_s);
  uint8_t* p = s.data() + write;
  store32(p, a);
  store32(p + 4, b);
  store32(p + 8, c);
  s.write += 12;
}

}  // namespace hexlink
