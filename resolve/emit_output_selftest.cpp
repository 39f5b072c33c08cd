/*
 * Checks emit_output on small listings, each compared with the exact text it should produce. A
 * test fills a label table of its own, runs the listing through the shared fixture streams, then
 * compares the output line by line from the top. Because the fixtures are shared, each run clears
 * them before it writes its listing.
 */
#include "io/buffered_file.h"
#include "io/stream.h"
#include "memory/arena.h"
#include "memory/table.h"
#include "resolve/emit_output.h"
#include "selftest/assertions.h"
#include "selftest/fixtures.h"
#include "selftest/run_list.h"

namespace hexlink {

namespace {

// A label table of 16 rows in the test's frame.
using test_table = stream_block<0xc0>;

// Appends a row without looking for an equal name, so a test must keep its names distinct and
// within the table's 16 rows. The row is 12 bytes: the two words of the key's handle, then the
// address.
void add_label(stream& table, const string& name, uint32_t address) {
  handle h{};
  copy_array(Heap, name, h);
  stream_add2(table, h.alloc_id, h.payload, address);
}

// Clears the fixtures, puts the listing into _test_long_input_stream, runs
// emit_output into _test_output_stream and flushes.
void run_emit_output(const string& listing, stream& table) {
  clear_stream(_test_long_input_stream);
  clear_stream(_test_output_stream);
  // Bytes left here by an earlier run would otherwise be flushed ahead of this run's output.
  clear_stream(_test_output_buffered_file.buffer);
  write(_test_long_input_stream, listing);
  emit_output(_test_long_input_stream, _test_output_buffered_file, table);
  // emit_output leaves its last bytes in the buffer, and the checks read only the stream behind
  // it.
  flush(_test_output_buffered_file);
}

// Checks follow the order of the output, since each one takes the next line. Expected byte lines
// end in a space, because one follows every byte written; segment lines have none.
void check_line(const string& expected, const string& message) {
  assert_next_stream_line_equal(_test_output_stream, expected, message);
}

}  // namespace

// The line begins with "ij", so its disp32 is absolute.
void test_emit_output_non_far_control_flow() {
  test_table table;
  add_label(*table, "x"_s, 0x11223344);
  run_emit_output(
      "== code\n"
      "ab cd ef gh\n"
      "ij x/disp32\n"
      "== data\n"
      "00\n"
      "34\n"_s,
      *table);
  check_line("# 0x00007c00"_s, "F - test-emit-output-non-far-control-flow/0"_s);
  check_line("ab cd ef gh "_s, "F - test-emit-output-non-far-control-flow/1"_s);
  check_line("ij 44 33 22 11 "_s, "F - test-emit-output-non-far-control-flow/2"_s);
  // This header gives no start, so data continues where code ended: 0x7c00 + 4 bytes + 1 for ij +
  // 4 for the disp32.
  check_line("# 0x00007c09"_s, "F - test-emit-output-non-far-control-flow/3"_s);
  check_line("00 "_s, "F - test-emit-output-non-far-control-flow/4"_s);
  check_line("34 "_s, "F - test-emit-output-non-far-control-flow/5"_s);
}

void test_emit_output_with_padding() {
  test_table table;
  run_emit_output(
      "== code\n"
      "ab cd ef gh\n"
      "== data 0x7c10\n"
      "34\n"_s,
      *table);
  check_line("# 0x00007c00"_s, "F - test-emit-output-with-padding/0"_s);
  check_line("ab cd ef gh "_s, "F - test-emit-output-with-padding/1"_s);
  check_line("# 0x00007c04"_s, "F - test-emit-output-with-padding/2"_s);
  // The gap from 0x7c04 to 0x7c10 is 12 zero bytes: 4 up to the 8-byte boundary at 0x7c08, then a
  // full row of 8.
  check_line("00 00 00 00 "_s, "F - test-emit-output-with-padding/3"_s);
  check_line("00 00 00 00 00 00 00 00 "_s, "F - test-emit-output-with-padding/4"_s);
  check_line("# 0x00007c10"_s, "F - test-emit-output-with-padding/5"_s);
  check_line("34 "_s, "F - test-emit-output-with-padding/6"_s);
}

// The call's displacement is measured from 0x7c09, the address past it.
void test_emit_output_code_label() {
  test_table table;
  add_label(*table, "l1"_s, 0x7c10);
  run_emit_output(
      "== code\n"
      "ab cd\n"
      "ef gh\n"
      "e8 l1/disp32\n"_s,
      *table);
  check_line("# 0x00007c00"_s, "F - test-emit-output-code-label/0"_s);
  check_line("ab cd "_s, "F - test-emit-output-code-label/1"_s);
  check_line("ef gh "_s, "F - test-emit-output-code-label/2"_s);
  // 0x7c10 - 0x7c09 = 7, written low byte first.
  check_line("e8 07 00 00 00 "_s, "F - test-emit-output-code-label/3"_s);
}

// An imm32 takes the label's address itself, whatever the line's own address: 0x1056 becomes 56 10
// 00 00.
void test_emit_output_code_label_absolute() {
  test_table table;
  add_label(*table, "l1"_s, 0x1056);
  run_emit_output(
      "== code\n"
      "ab cd\n"
      "ef gh\n"
      "ij l1/imm32\n"_s,
      *table);
  check_line("# 0x00007c00"_s, "F - test-emit-output-code-label-absolute/0"_s);
  check_line("ab cd "_s, "F - test-emit-output-code-label-absolute/1"_s);
  check_line("ef gh "_s, "F - test-emit-output-code-label-absolute/2"_s);
  check_line("ij 56 10 00 00 "_s, "F - test-emit-output-code-label-absolute/3"_s);
}

}  // namespace hexlink
