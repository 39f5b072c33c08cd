#include "resolve/labels_file.h"

#include "io/lines.h"
#include "memory/arena.h"
#include "memory/table.h"
#include "resolve/capacities.h"
#include "resolve/label_table.h"
#include "resolve/listing_words.h"
#include "text/hex_parsing.h"
#include "text/slice.h"
#include "text/words.h"

namespace hexlink {

namespace {

// A name with nothing after it would otherwise become a label at address 0.
[[noreturn]] void missing_address(const slice& name) {
  die(to_fd2("load-labels: missing address for label: "_s), via(Stderr, name), flushed(Stderr),
      to_fd2(Newline));
}

}  // namespace

// Blank lines, lines of whitespace and lines that begin with a comment hold
// no label and are passed over.
void load_labels(buffered_file& labels, label_table& table) {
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
    if (is_empty_or_comment(word)) continue;
    const slice name = word;
    // The address is read once the row is there: a duplicate name, a full
    // table or a full heap is reported before a missing or bad address.
    table.insert(name, [&] {
      next_word(*line, word);
      if (is_empty_or_comment(word)) missing_address(name);
      return static_cast<uint32_t>(parse_hex_int_from_slice(word));
    });
  }
}

void load_labels(buffered_file& labels, stream& rows) {
  static label_table table;
  table.reset(rows);
  load_labels(labels, table);
}

}  // namespace hexlink
