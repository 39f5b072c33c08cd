/*
 * Tests one label, or one line of a labels file, and describes a problem as a place, a message and
 * its arguments, leaving the reporting to the caller. An empty optional means the check passed. No
 * state is kept between calls: the capacity checks work from running totals passed in, and a
 * duplicate gives its error first, then the note.
 */
#include "toolchain/label_checks.h"

#include <string>

#include "memory/arena.h"
#include "text/hex_parsing.h"
#include "toolchain/byte_words.h"
#include "toolchain/input_file.h"

namespace hexlink {

std::optional<found> check_definition_named(std::string_view name, const locus& at) {
  if (!name.empty()) return {};
  return found{at, message::empty_name};
}

std::optional<found> check_name_reachable(std::string_view name, const locus& at) {
  if (name.find('/') != std::string_view::npos)
    return found{at, message::name_with_slash, {{"name", std::string(name)}}};
  return {};
}

std::optional<found> check_name_length(std::string_view name, const locus& at) {
  // The tail after the name takes 12 bytes, so a name of exactly Line_size - 12 still passes.
  if (name.size() <= Label_name_room) return {};
  return found{at,
               message::name_too_long,
               {{"name", std::string(name)},
                {"length", bytes_count(name.size())},
                {"room", std::to_string(Label_name_room)}}};
}

locus definition_locus(const label& l, uint32_t labels_files) {
  // The comparison adds 1 for a listing's ':': `start` is 5 wide from a labels file, 6 from a
  // listing.
  const auto shown = static_cast<uint32_t>(l.name.size() + (l.file >= labels_files));
  // The line's start is found by stepping back `column` bytes from the name, which holds only
  // while the name is a view into the input's own text; a copy would give a stray pointer.
  return {l.file, l.line, l.column, shown,
          reinterpret_cast<const uint8_t*>(l.name.data()) - l.column};
}

findings check_duplicate(const definition& d, const label& first, uint32_t labels_files) {
  findings out;
  out.push_back({d.at, message::duplicate_label, {{"name", std::string(d.name)}}});
  out.push_back({definition_locus(first, labels_files),
                 message::first_definition,
                 {{"name", std::string(d.name)}}});
  return out;
}

findings check_duplicate_in_part(const definition& d, const definition& first) {
  findings out;
  // No arguments: the text maker takes the name from the word at `at`, which must cover the ':'
  // too.
  out.push_back({d.at, message::duplicate_label, {}, &duplicate_definition_text});
  out.push_back({first.at, message::first_definition, {}, &first_definition_word_text});
  return out;
}

std::string duplicate_definition_text(std::string_view word) {
  return message_text(message::duplicate_label,
                      {{"name", std::string(word.substr(0, word.size() - 1))}});
}

std::string first_definition_word_text(std::string_view word) {
  return message_text(message::first_definition,
                      {{"name", std::string(word.substr(0, word.size() - 1))}});
}

std::optional<found> check_label_count(const definition& d, size_t count) {
  // Once: at the first label past the table.
  if (count != static_cast<size_t>(Label_rows) + 1) return {};
  return found{d.at,
               message::too_many_labels,
               {{"name", std::string(d.name)},
                {"number", std::to_string(count)},
                {"rows", std::to_string(Label_rows)}}};
}

std::optional<found> check_name_heap(const definition& d, uint64_t before, uint64_t heap) {
  // Once: at the name that passes the heap.
  if (heap < Heap_size || before >= Heap_size) return {};
  return found{d.at,
               message::names_too_large,
               {{"name", std::string(d.name)},
                {"bytes", std::to_string(heap)},
                {"cost", std::to_string(label_name_cost(0))},
                {"most", std::to_string(Heap_size - 1)}}};
}

std::optional<found> check_labels_file_read(const input_file& in, uint32_t file) {
  if (in.size_known) return {};
  return found{{file, in.lines_read + 1, 0, 0, nullptr},
               message::labels_file_too_large,
               {{"read", bytes_count(Labels_file_read)}}};
}

std::optional<found> check_address(std::string_view name, const slice& word, const locus& at) {
  if (is_empty_or_comment(word)) {
    return found{at,
                 message::missing_address,
                 {{"name", std::string(name)}, {"example", std::string(name) + " 0x7c00"}}};
  }
  if (is_hex_int(word)) return {};
  return found{word_locus(at.file, at.line, at.line_begin, word),
               message::bad_address,
               {{"word", std::string(text_of(word))}, {"name", std::string(name)}}};
}

std::optional<found> check_listing_as_labels(const slice& first, const slice& second,
                                             const locus& at, std::string_view file,
                                             std::string_view listing_command, bool& decided) {
  if (is_empty_or_comment(first)) return {};
  // Set before the word is classified, so an ordinary first line settles the question too.
  decided = true;
  const std::string_view word = text_of(first), next = text_of(second);
  const char* what = nullptr;
  if (word == "==") {
    what = "a segment header";
  } else if (word.back() == ':') {
    what = "a label's definition";
  } else if (is_hex_pair(word) && (is_empty_or_comment(second) || next.size() == 2 ||
                                   next.find('/') != std::string_view::npos)) {
    // A label's name may itself be a hex pair, so the second word decides: `ab 0x7c00` stays a
    // label, while `eb fe` or a lone `eb` reads as bytes.
    what = "a line of bytes";
  }
  if (what == nullptr) return {};
  return found{at,
               message::listing_as_labels_file,
               {{"file", std::string(file)},
                {"what", what},
                {"command", listing_command.empty()
                                ? std::string()
                                : "; " + std::string(listing_command) + std::string(file)}}};
}

}  // namespace hexlink
