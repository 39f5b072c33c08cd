#include "toolchain/reference_checks.h"

#include <algorithm>
#include <string>

#include "text/hex_parsing.h"
#include "text/words.h"
#include "toolchain/byte_words.h"
#include "toolchain/field_names.h"
#include "toolchain/line_reader.h"
#include "toolchain/suggestions.h"

namespace hexlink {

namespace {

// The instructions e0 to e3, which have no long form.
constexpr std::string_view Loop_names[] = {"loopne", "loope", "loop", "jcxz"};

// A word that names no label, spelling a byte with a stray character.
std::optional<found> check_malformed_byte(const reference_view& v) {
  if (!names_no_label(v.to) || !lacks_metadata(v.r)) return {};
  const std::string byte = byte_spelt_by(v.word);
  if (byte.empty()) return {};
  return found{v.at, message::malformed_byte, {{"word", std::string(v.word)}, {"byte", byte}}};
}

// A name defined nowhere, at its first reference, with the note of its
// others; or a reference with no name at all.
findings check_undefined(const reference_view& v, const name_references* undefined,
                         const layout_inputs& inputs) {
  if (!names_no_label(v.to)) return {};
  findings out;
  if (v.datum.empty()) {
    out.push_back({v.at, message::unnamed_reference, {{"word", std::string(v.word)}}});
    return out;
  }
  if (undefined == nullptr) return out;
  const std::string name(v.datum);
  out.push_back({v.at, message::undefined_label, {}, &undefined_label_text});
  out.push_back({v.at, message::undefined_label_advice, {}, &undefined_label_advice_text});
  if (undefined->lines == 0) return out;
  const size_t shown = std::min<size_t>(undefined->lines, name_references::Listed);
  bool one_file = true;
  for (size_t k = 0; k < shown; ++k) one_file = one_file && undefined->shown[k].first == v.at.file;
  std::vector<std::string> items;
  for (size_t k = 0; k < shown; ++k) {
    const auto [file, line] = undefined->shown[k];
    items.push_back(one_file ? std::to_string(line)
                             : inputs.names[file] + ":" + std::to_string(line));
  }
  if (undefined->lines > shown) items.push_back(std::to_string(undefined->lines - shown) + " more");
  const char* on = !one_file ? "at " : undefined->lines == 1 ? "on line " : "on lines ";
  out.push_back({undefined->second,
                 message::other_references,
                 {{"name", name}, {"where", on + listed(items)}}});
  return out;
}

// A reference with none of the six metadata.
std::optional<found> check_metadata(const reference_view& v) {
  if (!lacks_metadata(v.r)) return {};
  const bool hex = v.word.find('/') == std::string_view::npos && is_hex_int(slice_of(v.word));
  // A word without a '/' that names no label: no reference was meant.
  if (names_no_label(v.to) && v.word.find('/') == std::string_view::npos)
    return found{v.at,
                 message::unknown_word,
                 {{"word", std::string(v.word)},
                  {"byte", hex ? message_text(message::missing_metadata_byte) : std::string()}}};
  // A metadata it nearly names goes on the first line; without one, its
  // note says what to add.
  std::string meant_text;
  std::string add;
  if (const std::string meant = metadata_meant(v.word); !meant.empty()) {
    meant_text = message_text(message::missing_metadata_meant, {{"meant", meant}});
  } else {
    add = message_text(
        message::missing_metadata_add,
        {{"example", v.datum.empty()
                         ? std::string()
                         : message_text(message::missing_metadata_example,
                                        {{"example", std::string(v.datum) + "/imm32"}})},
         {"byte", hex ? message_text(message::missing_metadata_byte) : std::string()}});
  }
  return found{v.at,
               message::missing_metadata,
               {{"word", std::string(v.word)},
                {"fields", field_names()},
                {"meant", meant_text},
                {"add", add}}};
}

// A reference that hexlink counts by one width and writes by another.
std::optional<found> check_width(const reference_view& v) {
  if (!widths_differ(v.r)) return {};
  const field f = v.r.written_as();
  return found{v.at,
               message::width_mismatch,
               {{"word", std::string(v.word)},
                {"counted", bytes_count(v.r.counted)},
                {"written", bytes_count(static_cast<uint64_t>(width_of(f)))},
                {"field", std::string(name_of(f))},
                {"fields", field_names()}}};
}

// An imm8 or imm16 whose label's address does not fit it.
std::optional<found> check_truncation(const reference_view& v) {
  if (v.to == nullptr || !truncates(v.r, v.to, v.to->address)) return {};
  const int32_t written = width_of(v.r.written_as());
  const uint32_t bits = 8 * static_cast<uint32_t>(written);
  const uint32_t kept = v.to->address & ((uint32_t{1} << bits) - 1);
  std::string bytes;
  for (int32_t b = 0; b < written; ++b) {
    if (b > 0) bytes += ' ';
    bytes += hex32(kept >> (8 * b) & 0xff).substr(8);
  }
  return found{v.at,
               message::truncation,
               {{"word", std::string(v.word)},
                {"bits", std::to_string(bits)},
                {"name", std::string(v.datum)},
                {"address", hex32(v.to->address)},
                {"bytes", bytes},
                {"kept", hex32(kept).substr(10 - 2 * static_cast<size_t>(written))}}};
}

// What a disp8 that does not reach is to become: the long form of the
// instruction before it, when it has one (a short jmp eb is e9, a short jcc
// 7x is 0f 8x with the same condition; loop and jcxz, e0 to e3, have none),
// with a displacement of 16 bits in 16-bit code and of 32 in 32-bit code.
// Which code this is, only the decoding of the code tells, and it runs on a
// listing without errors: both forms are given.
std::string disp8_advice(const reference_view& v) {
  const std::string_view word = v.word;
  // The word with its disp8 as the wider displacement.
  auto widened = [&](std::string_view wide) {
    size_t p = word.find_first_not_of('/');
    while (p != std::string_view::npos && p < word.size()) {
      const size_t slash = word.find('/', p);
      const size_t end = slash == std::string_view::npos ? word.size() : slash;
      if (p > 0 && word.substr(p, end - p) == "disp8")
        return std::string(word.substr(0, p)) + std::string(wide) + std::string(word.substr(end));
      p = slash == std::string_view::npos ? slash : word.find_first_not_of('/', slash);
    }
    return std::string(word);
  };
  const std::string with = message_text(
      message::disp8_either_code, {{"disp16", widened("disp16")}, {"disp32", widened("disp32")}});
  // The word before the reference on its line: the instruction's opcode.
  const auto* const start = reinterpret_cast<const uint8_t*>(word.data());
  const uint8_t* p = v.at.line_begin;
  std::string_view opcode;
  while (true) {
    const slice w = next_word_in(p, start, v.at.line_begin);
    if (slice_empty(w)) break;
    opcode = text_of(w);
  }
  const std::string code =
      is_hex_pair(opcode) ? std::string{lower(opcode[0]), lower(opcode[1])} : "";
  if (code == "eb") return message_text(message::disp8_long_jump, {{"with", with}});
  if (code.size() == 2 && code[0] == '7')
    return message_text(message::disp8_long_condition,
                        {{"condition", std::string(1, code[1])}, {"with", with}});
  if (code.size() == 2 && code[0] == 'e' && code[1] >= '0' && code[1] <= '3')
    return message_text(message::disp8_loop, {{"opcode", std::string(opcode)},
                                              {"what", std::string(Loop_names[code[1] - '0'])},
                                              {"with", with}});
  return message_text(message::disp8_long_form, {{"with", with}});
}

// A disp8 whose label lies out of its reach.
std::optional<found> check_disp8_reach(const reference_view& v) {
  if (v.to == nullptr || !misses_disp8(v.r, v.to, v.to->address)) return {};
  const auto distance = static_cast<int32_t>(v.to->address - v.r.end_of_line);
  return found{
      v.at,
      message::disp8_out_of_range,
      {{"word", std::string(v.word)},
       {"name", std::string(v.datum)},
       {"address", hex32(v.to->address)},
       {"distance", (distance > 0 ? std::string("+") : std::string()) + std::to_string(distance)},
       {"end", hex32(v.r.end_of_line)},
       {"advice", disp8_advice(v)}}};
}

}  // namespace

bool names_a_sum(std::string_view name) {
  const size_t plus = name.find('+');
  return plus != std::string_view::npos && plus > 0 && plus + 1 < name.size();
}

std::string undefined_label_text(std::string_view word) {
  const std::string name(text_of(datum_of(slice_of(word))));
  return message_text(names_a_sum(name) ? message::undefined_sum : message::undefined_label,
                      {{"name", name}});
}

std::string undefined_label_advice_text(std::string_view word) {
  const std::string name(text_of(datum_of(slice_of(word))));
  if (names_a_sum(name)) {
    std::string meant = name;
    std::replace(meant.begin(), meant.end(), '+', '_');
    return message_text(message::undefined_sum_advice, {{"definition", meant + ":"}});
  }
  return message_text(
      message::undefined_label_advice,
      {{"definition", name + ":"},
       {"number", is_hex_int(slice_of(name)) ? message_text(message::undefined_label_number)
                                             : std::string()}});
}

bool is_undefined_name(const reference_view& v) {
  // A word without a '/' and without metadata is no reference at all: its
  // one error says so (check_metadata).
  return names_no_label(v.to) && !v.datum.empty() &&
         !(lacks_metadata(v.r) && !byte_spelt_by(v.word).empty()) &&
         !(lacks_metadata(v.r) && v.word.find('/') == std::string_view::npos);
}

findings check_reference(const reference_view& v, const name_references* undefined,
                         const layout_inputs& inputs) {
  if (std::optional<found> f = check_malformed_byte(v)) {
    findings out;
    out.push_back(std::move(*f));
    return out;
  }
  findings out = check_undefined(v, undefined, inputs);
  if (std::optional<found> f = check_metadata(v)) {
    out.push_back(std::move(*f));
    return out;
  }
  std::optional<found> width = check_width(v), truncation = check_truncation(v),
                       reach = check_disp8_reach(v);
  for (std::optional<found>* f : {&width, &truncation, &reach})
    if (*f) out.push_back(std::move(**f));
  return out;
}

}  // namespace hexlink
