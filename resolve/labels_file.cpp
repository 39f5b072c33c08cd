#include "resolve/labels_file.h"

#include "io/lines.h"
#include "memory/arena.h"
#include "memory/table.h"
#include "resolve/capacities.h"
#include "resolve/label_index.h"
#include "text/hex_parsing.h"
#include "text/slice.h"
#include "text/words.h"

namespace hexlink {

namespace {

// A word that carries no data: no word at all, or a comment (which runs to
// the end of the line).
bool is_blank(const slice& word) {
  return slice_empty(word) || *word.start == '#';
}

// A name with nothing after it would otherwise become a label at address 0.
[[noreturn]] void missing_address(const slice& name) {
  die(to_fd2("load-labels: missing address for label: "_s), via(Stderr, name), flushed(Stderr),
      to_fd2(Newline));
}

// insert-slice-or-abort with the index for its search: a name already in the
// table ends the run with that operation's message, even when the table is
// full; otherwise the row is appended (the "table is full" check, then the
// name's string from Heap). The caller stores its value and indexes it.
uint8_t* insert_label(stream& table, label_index& index, const slice& name, uint32_t h) {
  if (index.find(table, name, h) != nullptr) insert_slice_key_exists(name);
  return append_slice_row(table, name, Label_row_size, Heap);
}

}  // namespace

// Blank lines, lines of whitespace and lines that begin with a comment hold
// no label and are passed over.
void load_labels(buffered_file& labels, stream& table, label_index& index) {
  stream_block<Line_size> line;
  slice word;
  while (true) {
    // The line buffer is load_labels' own and is only read up to its
    // `write`: its indices are reset, and its old bytes need no clearing.
    line->write = 0;
    line->read = 0;
    read_line_buffered(labels, *line);
    if (line->write == 0) return;
    next_word(*line, word);
    if (is_blank(word)) continue;
    const slice name = word;
    const uint32_t h = index.hash(name);
    uint8_t* value = insert_label(table, index, name, h);
    next_word(*line, word);
    if (is_blank(word)) missing_address(name);
    store32(value, static_cast<uint32_t>(parse_hex_int_from_slice(word)));
    index.add_appended_row(table, h);
  }
}

void load_labels(buffered_file& labels, stream& table) {
  static label_index index;
  index.clear();
  load_labels(labels, table, index);
}

}  // namespace hexlink
