#include "toolchain/read_labels.h"

#include "text/hex_parsing.h"
#include "toolchain/finding_sink.h"
#include "toolchain/label_checks.h"
#include "toolchain/line_checks.h"
#include "toolchain/line_reader.h"
#include "toolchain/name_index.h"

namespace hexlink {

namespace {

// Whether the file's first line that holds a word reads as a listing's
// (reported).
bool reads_as_listing(const layout_inputs& inputs, uint32_t file, const input_file& in,
                      std::string_view listing_command, finding_sink& sink) {
  line_reader lines(in.text(), 0);
  text_line text;
  bool decided = false;
  while (!decided && lines.next(text)) {
    const uint8_t* p = text.begin;
    const slice first = next_word_in(p, text.end, text.begin);
    const slice second =
        is_empty_or_comment(first) ? slice{} : next_word_in(p, text.end, text.begin);
    if (std::optional<found> f = check_listing_as_labels(
            first, second, word_locus(file, in.line_number(lines.number()), text.begin, first),
            inputs.names[file], listing_command, decided)) {
      sink.add(*f);
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<definition> read_labels_file(const layout_inputs& inputs, uint32_t file,
                                         const input_file& in, std::string_view listing_command,
                                         diagnostic_report& report) {
  finding_sink sink(inputs, report);
  std::vector<definition> definitions;
  if (reads_as_listing(inputs, file, in, listing_command, sink)) return definitions;
  line_reader lines(in.text(), 0);
  text_line text;
  while (lines.next(text)) {
    const uint32_t n = in.line_number(lines.number());
    const locus line{file, n, 0, 0, text.begin};
    // hexlink stops at a line too long, and so does the reading of the file
    // (input_file.h): a line held in part is one, its rest counted.
    const bool cut = in.held_in_part() && lines.cut(text);
    if (std::optional<found> f = check_line_length(text, text.content() + (cut ? in.dropped : 0),
                                                   !cut || in.size_known, line)) {
      sink.add(*f);
      return definitions;
    }
    const uint8_t* p = text.begin;
    slice name_word = next_word_in(p, text.end, text.begin);
    // A byte order mark that an editor put at the file's start: its one
    // error, and the name read without it, so that its references are not
    // errors too. The file's first line, not the first held: the blank and
    // comment lines before a line may have been passed over (input_file.h).
    if (n == 1 && text.begin == reinterpret_cast<const uint8_t*>(in.text().data()) &&
        text_of(name_word).starts_with(Byte_order_mark)) {
      locus mark = word_locus(file, n, text.begin, name_word);
      mark.width = static_cast<uint32_t>(Byte_order_mark.size());
      sink.add(found{mark, message::byte_order_mark});
      name_word.start += Byte_order_mark.size();
      if (slice_empty(name_word)) name_word = next_word_in(p, text.end, text.begin);
    }
    if (is_empty_or_comment(name_word)) continue;
    const std::string_view name = text_of(name_word);
    const locus at = word_locus(file, n, text.begin, name_word);
    const slice word = next_word_in(p, text.end, text.begin);
    // Where a missing address should stand: past the name.
    const locus past_name{file, n, at.column + static_cast<uint32_t>(name.size()), 0, text.begin};
    std::optional<found> bad = check_address(name, word, past_name);
    const bool known = !bad;
    if (std::optional<found> f = check_name_reachable(name, at)) {
      sink.add(*f);
    } else {
      sink.add(check_name_length(name, at));
      definitions.push_back({name, name_index::hash_of(name), at,
                             known ? static_cast<uint32_t>(parse_hex_int_from_slice(word)) : 0,
                             known});
    }
    sink.add(bad);
  }
  sink.add(check_labels_file_read(in, file));
  return definitions;
}

}  // namespace hexlink
