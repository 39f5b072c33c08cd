#include "toolchain/line_checks.h"

#include <string>

#include "resolve/line_measurement.h"
#include "text/hex_parsing.h"

namespace hexlink {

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

found line_mistake_found(line_mistake mistake, const slice& word, const text_line& text, locus at) {
  const std::string w(text_of(word));
  switch (mistake) {
    case line_mistake::byte_order_mark:
      at.width = static_cast<uint32_t>(Byte_order_mark.size());
      return {at, message::byte_order_mark};
    case line_mistake::glued_header:
      return {at, message::glued_header, {{"word", w}, {"fixed", "== " + w.substr(2)}}};
    case line_mistake::glued_comment:
      return {at, message::glued_comment, {{"word", w}}};
    default:
      break;
  }
  const uint8_t* end = text.begin + text.content();
  while (end > word.end && is_whitespace(end[-1])) --end;
  at.width = static_cast<uint32_t>(end - word.start);
  return {at, message::semicolon_comment};
}

found binary_line(std::string_view file, bool hint_output, const locus& at) {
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

std::optional<found> check_call_or_jump(const slice& word, field f, const opcode_before& op,
                                        const locus& at) {
  const bool too_narrow = op.form == jump::near && f == field::disp8;
  const bool too_wide = op.form == jump::short_only && (f == field::disp16 || f == field::disp32);
  if (!too_narrow && !too_wide) return {};
  const std::string datum(text_of(datum_of(word)));
  message_args args{{"word", std::string(text_of(word))},
                    {"opcode", std::string(text_of(op.words))},
                    {"what", std::string(jump_name(op.value, op.after_0f))},
                    {"width", std::to_string(width_of(f))}};
  if (too_narrow) {
    args.push_back({"disp16", datum + "/" + std::string(name_of(field::disp16))});
    args.push_back({"disp32", datum + "/" + std::string(name_of(field::disp32))});
    return found{at, message::opcode_width, std::move(args)};
  }
  args.push_back({"disp8", datum + "/" + std::string(name_of(field::disp8))});
  std::string longer;
  if (op.value == 0xeb) {
    longer = message_text(message::opcode_near_jump);
  } else if (op.value >= 0x70 && op.value <= 0x7f) {
    longer =
        message_text(message::opcode_near_condition,
                     {{"near", "0f " + hex32(static_cast<uint32_t>(op.value + 0x10)).substr(8)}});
  } else {
    longer = message_text(message::opcode_no_longer_form);
  }
  args.push_back({"longer", std::move(longer)});
  return found{at, message::opcode_too_wide, std::move(args)};
}

std::optional<found> check_relative_position(const line_scan& scan, uint32_t size,
                                             const std::vector<reference>& references,
                                             const locus& line) {
  const line_scan::field_at* relative =
      scan.line_end.reference != SIZE_MAX ? &scan.line_end : nullptr;
  if (scan.on_call_or_jump.reference != SIZE_MAX &&
      references[scan.on_call_or_jump.reference].relative &&
      (relative == nullptr || scan.on_call_or_jump.end < relative->end))
    relative = &scan.on_call_or_jump;
  if (relative == nullptr || relative->end >= size) return {};
  const uint8_t* after = relative->word.end;
  while (is_whitespace(*after)) ++after;
  const uint32_t off = size - relative->end;
  const std::string following(text_of(after, scan.last.end));
  return found{word_locus(line.file, line.line, line.line_begin, relative->word),
               message::relative_not_last,
               {{"word", std::string(text_of(relative->word))},
                {"offset", bytes_count(off)},
                {"following", following},
                {"n", std::to_string(off)}}};
}

std::optional<found> check_absolute_disp32(const line_scan& scan,
                                           const std::vector<reference>& references,
                                           const locus& line) {
  if (scan.after_call.reference == SIZE_MAX || references[scan.after_call.reference].relative)
    return {};
  const std::string opcode(text_of(scan.call.words));
  std::string lowercase(opcode);
  for (char& c : lowercase) c = lower(c);
  const bool case_wrong = lowercase.substr(0, 2) != opcode.substr(0, 2);
  std::string fix;
  if (scan.prefixes > 0) {
    fix = message_text(
        message::absolute_disp32_prefixes,
        {{"prefixes", std::string(text_of(scan.prefix_words))},
         {"opcode", opcode},
         {"lowercase",
          case_wrong ? message_text(message::absolute_disp32_prefixes_case, {{"lower", lowercase}})
                     : std::string()}});
  } else {
    fix = message_text(message::absolute_disp32_case, {{"opcode", opcode}, {"lower", lowercase}});
  }
  return found{word_locus(line.file, line.line, line.line_begin, scan.after_call.word),
               message::absolute_disp32,
               {{"word", std::string(text_of(scan.after_call.word))},
                {"name", std::string(text_of(datum_of(scan.after_call.word)))},
                {"fix", std::move(fix)}}};
}

std::optional<found> check_definition_line(const slice& word, const uint8_t* rest,
                                           const uint8_t* end, const locus& at) {
  const slice words = words_left(rest, end, at.line_begin);
  if (slice_empty(words)) return {};
  const std::string_view text = text_of(word);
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
  const uint64_t to_top = (uint64_t{1} << 32) - address;
  uint64_t offset = 0;
  slice wrapping{};
  bool semicolon = false;
  const uint8_t* past = text.begin;
  size = static_cast<uint32_t>(measure_line(
      text.begin, text.end, past, [&](const slice& word, word_kind kind, uint32_t metadata) {
        if (kind != word_kind::byte && kind != word_kind::reference) return;
        if (line_mistake_of(word, kind) != line_mistake::none) semicolon = true;
        offset += kind == word_kind::byte ? 1 : static_cast<uint32_t>(counted_width(metadata));
        if (slice_empty(wrapping) && offset >= to_top) wrapping = word;
      }));
  // A line that the error of its ';' stands for is not checked.
  if (semicolon || slice_empty(wrapping)) return {};
  return found{word_locus(line.file, line.line, text.begin, wrapping),
               message::address_wrap,
               {{"word", std::string(text_of(wrapping))},
                {"start", hex32(address)},
                {"size", bytes_count(size)},
                {"next", hex32(address + size)}}};
}

}  // namespace hexlink
