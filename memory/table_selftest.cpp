// Built-in tests of tables. Each works on a table of two 12-byte rows; offsets
// are from the table's own address, so row 0's value column is at 0x14 (12
// bytes of stream header, 8 of key column) and row 1's at 0x20.
#include <cstdint>
#include <cstring>

#include "io/exit_descriptor.h"
#include "io/stream.h"
#include "memory/arena.h"
#include "memory/table.h"
#include "platform/word.h"
#include "selftest/assertions.h"
#include "selftest/fixtures.h"
#include "selftest/run_list.h"
#include "text/slice.h"

namespace hexlink {

namespace {

constexpr int32_t Row_size = 12;
using test_table = stream_block<0x18>;

// The key string of row i; a row without a key reads as the empty string.
const string& key_of_row(stream& table, int32_t i) {
  const uint8_t* row = table.data() + i * Row_size;
  const uint8_t* key = lookup(load32(row), load32(row + 4));
  return key == nullptr ? _test_empty_string : *reinterpret_cast<const string*>(key);
}

// A slice over the characters of a C literal, apart from any "..."_s string,
// so that a comparison really reads both sides.
slice over(const char* text) {
  auto p = reinterpret_cast<const uint8_t*>(text);
  return {p, p + std::strlen(text)};
}

// A handle to a private copy of the string, as a caller of
// get_or_insert_handle holds it.
handle copy_of(const string& s) {
  handle h{};
  copy_array(Heap, s, h);
  return h;
}

}  // namespace

void test_get() {
  test_table table;
  get_or_insert(*table, "code"_s, Row_size, Heap);
  get_or_insert(*table, "data"_s, Row_size, Heap);
  assert_equal(offset_from(*table, get(*table, "code"_s, Row_size, "foo"_s)), 0x14,
               "F - test-get/0"_s);
  assert_equal(offset_from(*table, get(*table, "data"_s, Row_size, "foo"_s)), 0x20,
               "F - test-get/1"_s);
}

void test_get_slice() {
  test_table table;
  get_or_insert(*table, "code"_s, Row_size, Heap);
  get_or_insert(*table, "data"_s, Row_size, Heap);
  assert_equal(offset_from(*table, get_slice(*table, over("code"), Row_size, "foo"_s)), 0x14,
               "F - test-get-slice/0"_s);
  assert_equal(offset_from(*table, get_slice(*table, over("data"), Row_size, "foo"_s)), 0x20,
               "F - test-get-slice/1"_s);
}

void test_get_or_insert() {
  test_table table;
  uint8_t* value = get_or_insert(*table, "code"_s, Row_size, Heap);
  assert_equal(offset_from(*table, value), 0x14, "F - test-get-or-insert/0"_s);
  assert_equal(table->write, 0xc, "F - test-get-or-insert/1"_s);
  assert_strings_equal(key_of_row(*table, 0), "code"_s, "F - test-get-or-insert/2"_s);
  value = get_or_insert(*table, "code"_s, Row_size, Heap);
  assert_equal(offset_from(*table, value), 0x14, "F - test-get-or-insert/3"_s);
  assert_equal(table->write, 0xc, "F - test-get-or-insert/4"_s);
  assert_strings_equal(key_of_row(*table, 0), "code"_s, "F - test-get-or-insert/5"_s);
  value = get_or_insert(*table, "data"_s, Row_size, Heap);
  assert_equal(offset_from(*table, value), 0x20, "F - test-get-or-insert/6"_s);
  assert_equal(table->write, 0x18, "F - test-get-or-insert/7"_s);
  assert_strings_equal(key_of_row(*table, 1), "data"_s, "F - test-get-or-insert/8"_s);
}

// The second "code" is another allocation with the same content: it finds
// row 0, which keeps the first handle.
void test_get_or_insert_handle() {
  test_table table;
  handle code = copy_of("code"_s);
  uint8_t* value = get_or_insert_handle(*table, code.alloc_id, code.payload, Row_size);
  assert_equal(offset_from(*table, value), 0x14, "F - test-get-or-insert-handle/0"_s);
  assert_equal(table->write, 0xc, "F - test-get-or-insert-handle/1"_s);
  assert_strings_equal(key_of_row(*table, 0), "code"_s, "F - test-get-or-insert-handle/2"_s);
  handle code_again = copy_of("code"_s);
  value = get_or_insert_handle(*table, code_again.alloc_id, code_again.payload, Row_size);
  assert_equal(offset_from(*table, value), 0x14, "F - test-get-or-insert-handle/3"_s);
  assert_equal(table->write, 0xc, "F - test-get-or-insert-handle/4"_s);
  assert_strings_equal(key_of_row(*table, 0), "code"_s, "F - test-get-or-insert-handle/5"_s);
  handle data = copy_of("data"_s);
  value = get_or_insert_handle(*table, data.alloc_id, data.payload, Row_size);
  assert_equal(offset_from(*table, value), 0x20, "F - test-get-or-insert-handle/6"_s);
  assert_equal(table->write, 0x18, "F - test-get-or-insert-handle/7"_s);
  assert_strings_equal(key_of_row(*table, 1), "data"_s, "F - test-get-or-insert-handle/8"_s);
}

void test_get_or_insert_slice() {
  test_table table;
  uint8_t* value = get_or_insert_slice(*table, over("code"), Row_size, Heap);
  assert_equal(offset_from(*table, value), 0x14, "F - test-get-or-insert-slice/0"_s);
  assert_equal(table->write, 0xc, "F - test-get-or-insert-slice/1"_s);
  assert_strings_equal(key_of_row(*table, 0), "code"_s, "F - test-get-or-insert-slice/2"_s);
  value = get_or_insert_slice(*table, over("code"), Row_size, Heap);
  assert_equal(offset_from(*table, value), 0x14, "F - test-get-or-insert-slice/3"_s);
  assert_equal(table->write, 0xc, "F - test-get-or-insert-slice/4"_s);
  assert_strings_equal(key_of_row(*table, 0), "code"_s, "F - test-get-or-insert-slice/5"_s);
  value = get_or_insert_slice(*table, over("data"), Row_size, Heap);
  assert_equal(offset_from(*table, value), 0x20, "F - test-get-or-insert-slice/6"_s);
  assert_equal(table->write, 0x18, "F - test-get-or-insert-slice/7"_s);
  assert_strings_equal(key_of_row(*table, 1), "data"_s, "F - test-get-or-insert-slice/8"_s);
}

// Two guarded calls after one arming: the first finds its key and returns,
// the second stops, and the test goes on right after it.
void test_get_or_stop() {
  clear_stream(_test_error_stream);
  clear_stream(_test_error_buffered_file.buffer);
  exit_descriptor ed;
  arm_exit_descriptor(ed);
  test_table table;
  get_or_insert(*table, "code"_s, Row_size, Heap);
  uint8_t* value = nullptr;
  guard(ed, [&] {
    value = get_or_stop(*table, "code"_s, Row_size, "foo"_s, _test_error_buffered_file, &ed);
  });
  assert_equal(offset_from(*table, value), 0x14, "F - test-get-or-stop/0"_s);
  guard(ed,
        [&] { get_or_stop(*table, "data"_s, Row_size, "foo"_s, _test_error_buffered_file, &ed); });
  assert_equal(ed.value, 2, "F - test-get-or-stop/1"_s);
}

void test_get_slice_or_stop() {
  clear_stream(_test_error_stream);
  clear_stream(_test_error_buffered_file.buffer);
  exit_descriptor ed;
  arm_exit_descriptor(ed);
  test_table table;
  get_or_insert(*table, "code"_s, Row_size, Heap);
  uint8_t* value = nullptr;
  guard(ed, [&] {
    value =
        get_slice_or_stop(*table, over("code"), Row_size, "foo"_s, _test_error_buffered_file, &ed);
  });
  assert_equal(offset_from(*table, value), 0x14, "F - test-get-slice-or-stop/0"_s);
  guard(ed, [&] {
    get_slice_or_stop(*table, over("segment2"), Row_size, "foo"_s, _test_error_buffered_file, &ed);
  });
  assert_equal(ed.value, 2, "F - test-get-slice-or-stop/1"_s);
}

void test_maybe_get() {
  test_table table;
  get_or_insert(*table, "code"_s, Row_size, Heap);
  assert_equal(offset_from(*table, maybe_get(*table, "code"_s, Row_size)), 0x14,
               "F - test-maybe-get/0"_s);
  assert_equal(table->write, 0xc, "F - test-maybe-get/1"_s);
  assert_strings_equal(key_of_row(*table, 0), "code"_s, "F - test-maybe-get/2"_s);
  assert_equal(maybe_get(*table, "data"_s, Row_size) == nullptr, 1, "F - test-maybe-get/3"_s);
}

void test_maybe_get_slice() {
  test_table table;
  get_or_insert(*table, "code"_s, Row_size, Heap);
  assert_equal(offset_from(*table, maybe_get_slice(*table, over("code"), Row_size)), 0x14,
               "F - test-maybe-get-slice/0"_s);
  assert_equal(table->write, 0xc, "F - test-maybe-get-slice/1"_s);
  assert_strings_equal(key_of_row(*table, 0), "code"_s, "F - test-maybe-get-slice/2"_s);
  assert_equal(maybe_get_slice(*table, over("data"), Row_size) == nullptr, 1,
               "F - test-maybe-get-slice/3"_s);
}

}  // namespace hexlink
