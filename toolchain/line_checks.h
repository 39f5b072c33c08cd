// The checks of a line of a listing: its size and its words as hexlink reads
// them (what its instructions are is decode_code's). Each returns its finding, or
// nothing when the line passes; the reading phase (read_parts.cpp) calls
// them as it measures each line, and the placing phase the one that needs
// the running address.
//
// Some words are a mistake that makes the rest of their line what it was
// not meant to be: a word that begins with ';' is no comment to hexlink,
// which reads it and the words after it as bytes and references; nor is
// one that holds a '#' after its first byte ("10#"), nor a header whose
// "==" has no space after it ("==boot"); and a UTF-8 byte order mark joins
// the first word of a file. The word's one error stands for the rest: the
// checks of the line's later words, of the line as a whole and of its
// references are not reported (line_mistake_of says where that begins, for
// every phase). A line that holds a NUL byte is read as no words at all
// (holds_nul).
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/word.h"
#include "resolve/listing_words.h"
#include "toolchain/byte_words.h"
#include "toolchain/field_names.h"
#include "toolchain/input_file.h"
#include "toolchain/layout_records.h"
#include "toolchain/line_reader.h"

namespace hexlink {

// The bytes of a UTF-8 byte order mark, which some editors put at the
// start of a file.
inline constexpr std::string_view Byte_order_mark = "\xef\xbb\xbf";

// The mistakes a word can open the rest of its line with.
enum class line_mistake { none, semicolon, glued_comment, glued_header, byte_order_mark };

// The offset in a word of its first '#' after its first byte, or npos.
// Eight bytes at a time, without a call: every word of every line is asked,
// and most are short and hold none.
inline size_t hash_after_first(const slice& word) {
  const uint8_t* p = word.start + 1;
  const uint8_t* const end = word.end;
  for (; address(end) - address(p) >= 8; p += 8) {
    const int32_t k = first_byte_equal(load64(p), '#');
    if (k < 8) return static_cast<size_t>(p + k - word.start);
  }
  for (; address(p) < address(end); ++p) {
    if (*p == '#') return static_cast<size_t>(p - word.start);
  }
  return std::string_view::npos;
}

// The mistake a byte or reference word opens, if any: the error that stands
// for the rest of its line.
inline line_mistake line_mistake_of(const slice& word, word_kind kind) {
  if (kind != word_kind::byte && kind != word_kind::reference) return line_mistake::none;
  const std::string_view w = text_of(word);
  if (w[0] == ';') return line_mistake::semicolon;
  if (w.starts_with(Byte_order_mark)) return line_mistake::byte_order_mark;
  // "===/imm8" refers to a label "===": only a word without metadata was
  // meant as a header.
  if (w.size() > 2 && w.starts_with("==") && w.find('/') == std::string_view::npos)
    return line_mistake::glued_header;
  // A '#' in the datum of a word with metadata may be part of a label's
  // name ("a#b/imm8"); anywhere else it was meant to begin a comment.
  const size_t hash = hash_after_first(word);
  if (hash == std::string_view::npos) return line_mistake::none;
  const size_t slash = w.find('/');
  if (slash != std::string_view::npos && slash > 0 && hash < slash) return line_mistake::none;
  return line_mistake::glued_comment;
}

// Whether a line of a listing holds a NUL byte, as a binary file does and
// no listing: such a line is read as no words (its size 0), and the first
// of a run is reported (binary_line).
inline bool holds_nul(const text_line& text) {
  return std::memchr(text.begin, 0, text.content()) != nullptr;
}

// The findings of the checks below that run on every line and word: each
// check's condition is inline, where it is asked, and its finding made here.
found long_line(uint64_t content, bool known, const locus& at);
found large_listing(uint64_t total, bool known, const locus& at);
found line_mistake_found(line_mistake mistake, const slice& word, const text_line& text, locus at);
// A line that holds a NUL byte, of the listing `file`: a binary file.
// `hint_output`: it may be the image meant, named without its -o.
found binary_line(std::string_view file, bool hint_output, const locus& at);
found not_a_byte(const slice& word, bool image, const locus& at);

// A line longer than hexlink's line buffer, in a listing or a labels file:
// `content` bytes before its newline, or at least those when not `known`
// (a line held in part, whose rest was not all counted).
inline std::optional<found> check_line_length(const text_line& text, uint64_t content, bool known,
                                              const locus& at) {
  if (text.fits()) return {};
  return long_line(content, known, at);
}
// The line of a listing that holds its 6291456th byte; `total` is the
// listings' size in all, or at least, when not `known`, as far as they were
// read (input_file.h).
inline std::optional<found> check_listing_size(const text_line& text, uint64_t total, bool known,
                                               const locus& at) {
  if (!text.passes(Listing_limit)) return {};
  return large_listing(total, known, at);
}
// A word that opens a mistake of the rest of its line (line_mistake_of): a
// ';' underlined from it to the end of its line, any other at the word.
inline std::optional<found> check_line_mistake(const slice& word, word_kind kind,
                                               const text_line& text, const locus& at) {
  const line_mistake mistake = line_mistake_of(word, kind);
  if (mistake == line_mistake::none) return {};
  return line_mistake_found(mistake, word, text, at);
}
// A two-character word whose value (byte_value) is not a byte: an error in
// an image, a warning where hexlink's output is packed later.
inline std::optional<found> check_byte(const slice& word, int32_t value, bool image,
                                       const locus& at) {
  if (value >= 0) return {};
  return not_a_byte(word, image, at);
}
// Words after a label's definition, `rest` the first byte after it.
std::optional<found> check_definition_line(const slice& word, const uint8_t* rest,
                                           const uint8_t* end, const locus& at);
// Words after a segment header's start.
std::optional<found> check_header_words(std::string_view name, const uint8_t* rest,
                                        const uint8_t* end, const locus& at);
// A segment header's start that is not a lowercase hex number.
std::optional<found> check_segment_start(std::string_view name, const slice& start_word,
                                         const locus& at);
// A line whose bytes take the running address past 0xffffffff, from
// `address` at its start: reported at the word that does. `size` receives
// the line's size.
std::optional<found> check_address_wrap(const text_line& text, uint32_t address, const locus& line,
                                        uint32_t& size);

}  // namespace hexlink
