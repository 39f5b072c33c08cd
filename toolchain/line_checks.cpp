/*
 * Turns the results of line checks into findings: each pairs a place in the listing with a message
 * and the named fields that fill it in. The first functions only build a finding, since the inline
 * checks in the header have already decided that there is one. The later ones test their condition
 * here and return an empty optional when the line passes. Only the address check walks a whole
 * line, because it also has to give its caller the line's size.
 */
#include "toolchain/line_checks.h"

#include <string>

#include "resolve/line_measurement.h"
#include "text/hex_parsing.h"

namespace hexlink {

// When the count is not `known`, the length is a lower bound and the text says so.
found long_line(uint64_t content, bool known, const locus& at) {
  return {at,
          message::line_too_long,
          {{"at_least", known ? "" : "at least "},
           {"length", bytes_count(content)},
           {"most", std::to_string(Line_size - 1)}}};
}

found large_listing(uint64_t total, bool known, const locus& at) {
  return {at,
          message::listing_too_large,
          {{"at_least", known ? "" : "at least "},
           {"size", bytes_count(total)},
           {"further", known ? "" : " (read no further)"},
           {"limit", std::to_string(Listing_limit)},
           {"hex_limit", short_hex(Listing_limit)}}};
}

// `at` is taken by value because two of the cases change its width.
found line_mistake_found(line_mistake mistake, const slice& word, const text_line& text, locus at) {
  const std::string w(text_of(word));
  switch (mistake) {
    case line_mistake::byte_order_mark:
      at.width = static_cast<uint32_t>(Byte_order_mark.size());
      return {at, message::byte_order_mark};
    case line_mistake::glued_header:
      // The mistake is only given to words longer than "==", so the suggestion always has a name:
      // "==boot" becomes "== boot".
      return {at, message::glued_header, {{"word", w}, {"fixed", "== " + w.substr(2)}}};
    case line_mistake::glued_comment:
      return {at, message::glued_comment, {{"word", w}}};
    default:
      break;
  }
  // A semicolon's underline runs over the later words too, but stops before the newline and
  // trailing whitespace, and never before the word's own end.
  const uint8_t* end = text.begin + text.content();
  while (end > word.end && is_whitespace(end[-1])) --end;
  at.width = static_cast<uint32_t>(end - word.start);
  return {at, message::semicolon_comment};
}

found binary_line(std::string_view file, bool hint_output, const locus& at) {
  // The column, width and line start are left empty, so the finding names the line without
  // pointing into its bytes.
  return {{at.file, at.line, 0, 0, nullptr},
          message::binary_listing,
          {{"file", std::string(file)},
           {"hint", hint_output ? message_text(message::binary_listing_output) : std::string()}}};
}

found not_a_byte(const slice& word, bool image, const locus& at) {
  return {at,
          image ? message::not_a_byte : message::copied_not_a_byte,
          {{"word", std::string(text_of(word))}}};
}

std::optional<found> check_definition_line(const slice& word, const uint8_t* rest,
                                           const uint8_t* end, const locus& at) {
  const slice words = words_left(rest, end, at.line_begin);
  // `words_left` stops at a comment, so a comment alone after the definition passes.
  if (slice_empty(words)) return {};
  const std::string_view text = text_of(word);
  // The name drops the word's last byte, its colon: "loop:" is reported as "loop".
  return found{word_locus(at.file, at.line, at.line_begin, words),
               message::dropped_words,
               {{"words", std::string(text_of(words))},
                {"name", std::string(text.substr(0, text.size() - 1))}}};
}

std::optional<found> check_header_words(std::string_view name, const uint8_t* rest,
                                        const uint8_t* end, const locus& at) {
  const slice words = words_left(rest, end, at.line_begin);
  if (slice_empty(words)) return {};
  return found{word_locus(at.file, at.line, at.line_begin, words),
               message::dropped_header_words,
               {{"words", std::string(text_of(words))}, {"name", std::string(name)}}};
}

std::optional<found> check_segment_start(std::string_view name, const slice& start_word,
                                         const locus& at) {
  if (is_hex_int(start_word)) return {};
  return found{at,
               message::bad_segment_start,
               {{"word", std::string(text_of(start_word))},
                {"name", std::string(name)},
                {"comment", classify_word(start_word) == word_kind::comment
                                ? message_text(message::bad_segment_start_comment)
                                : std::string()}}};
}

std::optional<found> check_address_wrap(const text_line& text, uint32_t address, const locus& line,
                                        uint32_t& size) {
  size = 0;
  if (holds_nul(text)) return {};
  // Computed in 64 bits so that address 0 leaves 4294967296 bytes, not 0. From 0xfffffffe it is 2,
  // so in "aa bb cc" the word "bb" is reported.
  const uint64_t to_top = (uint64_t{1} << 32) - address;
  uint64_t offset = 0;
  slice wrapping{};
  bool semicolon = false;
  const uint8_t* past = text.begin;
  size = static_cast<uint32_t>(measure_line(
      text.begin, text.end, past, [&](const slice& word, word_kind kind, uint32_t metadata) {
        if (kind != word_kind::byte && kind != word_kind::reference) return;
        // Any line mistake sets this, not just a ';'. The size is still measured.
        if (line_mistake_of(word, kind) != line_mistake::none) semicolon = true;
        offset += kind == word_kind::byte ? 1 : static_cast<uint32_t>(counted_width(metadata));
        if (slice_empty(wrapping) && offset >= to_top) wrapping = word;
      }));
  // A line that the error of its ';' stands for is not checked.
  if (semicolon || slice_empty(wrapping)) return {};
  // The next address is a 32-bit sum and so is shown wrapped: 0xfffffffe plus 3 bytes gives 1.
  return found{word_locus(line.file, line.line, text.begin, wrapping),
               message::address_wrap,
               {{"word", std::string(text_of(wrapping))},
                {"start", hex32(address)},
                {"size", bytes_count(size)},
                {"next", hex32(address + size)}}};
}

}  // namespace hexlink
