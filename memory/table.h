// Tables: streams whose data are rows of a caller-given size, each a key
// handle (its payload a string) followed by the value. Rows are only ever
// appended; every lookup is a linear search from the first row, comparing
// keys by content, so the first of two equal keys wins.
//
// The operations return the address of a row's value column, or nullptr where
// stated.
#pragma once

#include <cstdint>

#include "io/buffered_file.h"
#include "io/exit_descriptor.h"
#include "io/stream.h"
#include "io/string.h"
#include "memory/arena.h"
#include "text/slice.h"

namespace hexlink {

// Where a row's value begins: just past its 8-byte key handle.
inline constexpr int32_t Value_column = 8;

uint8_t* get(stream& table, const string& key, int32_t row_size, const string& table_name);
uint8_t* get_slice(stream& table, const slice& key, int32_t row_size, const string& table_name);
// The same search of a table that is only read: get-slice changes nothing.
inline const uint8_t* get_slice(const stream& table, const slice& key, int32_t row_size,
                                const string& table_name) {
  return get_slice(const_cast<stream&>(table), key, row_size, table_name);
}
uint8_t* get_or_stop(stream& table, const string& key, int32_t row_size, const string& table_name,
                     buffered_file& errors, exit_descriptor* ed);
uint8_t* get_slice_or_stop(stream& table, const slice& key, int32_t row_size,
                           const string& table_name, buffered_file& errors, exit_descriptor* ed);
uint8_t* maybe_get(stream& table, const string& key, int32_t row_size);
uint8_t* maybe_get_slice(stream& table, const slice& key, int32_t row_size);
uint8_t* get_or_insert(stream& table, const string& key, int32_t row_size,
                       allocation_descriptor& ad);
uint8_t* get_or_insert_slice(stream& table, const slice& key, int32_t row_size,
                             allocation_descriptor& ad);
uint8_t* get_or_insert_handle(stream& table, uint32_t key_alloc_id, uint32_t key_payload,
                              int32_t row_size);
uint8_t* insert_or_abort(stream& table, const string& key, int32_t row_size,
                         allocation_descriptor& ad);
uint8_t* insert_slice_or_abort(stream& table, const slice& key, int32_t row_size,
                               allocation_descriptor& ad);

// The two halves of get-slice and insert-slice-or-abort, for a caller that
// keeps an index beside a table and so knows without searching it whether a
// key is there (resolve/label_index.h). Their messages are the operations'
// own, byte for byte.
//
// get-slice's failure for a key that is absent: the table name and
// ": get-slice: key not found: " straight to descriptor 2, the key through
// Stderr, flushed, then a newline straight to descriptor 2; exit status 1.
[[noreturn]] void get_slice_not_found(const slice& key, const string& table_name);
// insert-slice-or-abort's failure for a key that is present: Stderr flushed,
// "insert-slice-or-abort: key already exists: " straight to descriptor 2, the
// key through Stderr, flushed again, a newline straight to descriptor 2; exit
// status 1.
[[noreturn]] void insert_slice_key_exists(const slice& key);
// insert-slice-or-abort after its search, for a key known to be absent: its
// "table is full" check, then the cleared row, then the key string made from
// the slice in ad; the new row's value column.
uint8_t* append_slice_row(stream& table, const slice& key, int32_t row_size,
                          allocation_descriptor& ad);

// Appends the three words as one 12-byte row, without looking.
void stream_add2(stream& s, uint32_t a, uint32_t b, uint32_t c);

}  // namespace hexlink
