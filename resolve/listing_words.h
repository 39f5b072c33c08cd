// The words of a listing: their kinds, and the start word of a segment header.
// Measurement, emission and the labels pass all read a line's words here, so
// they cannot disagree about one.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/word.h"
#include "text/metadata.h"
#include "text/scanners.h"
#include "text/slice.h"
#include "text/words.h"

namespace hexlink {

enum class word_kind {
  end_of_line,       // the null or an empty word: the line has no further word
  comment,           // begins with '#'; runs to the end of the line
  label_definition,  // ends in ':'; the rest of its line is dropped
  segment_header,    // exactly "=="; its name and optional start follow
  byte,              // any other word of exactly two bytes, copied as it is
  reference,         // any other word: a label's name and its metadata
};

// The fields a label reference fills (resolve/fields.def), in emission's
// order, and `none` for a reference that carries none of them.
enum class field : uint8_t {
#define HEXLINK_FIELD(name, width, measured_from) name,
#include "resolve/fields.def"
#undef HEXLINK_FIELD
  none,
};
inline constexpr int32_t Field_count = static_cast<int32_t>(field::none);

// What a field's value is measured from (resolve/fields.def).
enum class measured_from : uint8_t { absolute, line_end, line_end_on_call_or_jump };

// The metadata of the fields, which give a word its width and a label
// reference the bytes it is written as; bit i of carried_metadata(word,
// Field_metadata) stands for Field_metadata[i], that is field i.
inline const string* const Field_metadata[] = {
#define HEXLINK_FIELD(name, width, measured_from) &#name##_s,
#include "resolve/fields.def"
#undef HEXLINK_FIELD
};
// Their names as text, for messages ("imm8").
inline constexpr std::string_view Field_names[] = {
#define HEXLINK_FIELD(name, width, measured_from) #name,
#include "resolve/fields.def"
#undef HEXLINK_FIELD
};
inline constexpr int32_t Field_widths[] = {
#define HEXLINK_FIELD(name, width, measured_from) width,
#include "resolve/fields.def"
#undef HEXLINK_FIELD
};
inline constexpr measured_from Fields_measured_from[] = {
#define HEXLINK_FIELD(name, width, from) measured_from::from,
#include "resolve/fields.def"
#undef HEXLINK_FIELD
};

// The bit that stands for a field in a word's field metadata.
constexpr uint32_t field_bit(field f) {
  return uint32_t{1} << static_cast<int32_t>(f);
}
constexpr int32_t width_of(field f) {
  return f == field::none ? 0 : Field_widths[static_cast<int32_t>(f)];
}
constexpr measured_from measured_from_of(field f) {
  return Fields_measured_from[static_cast<int32_t>(f)];
}
// What a reference is written as: the first field its metadata carry.
constexpr field field_of(uint32_t carried) {
  return carried == 0 ? field::none : static_cast<field>(std::countr_zero(carried));
}
// The bits of the fields `width` bytes wide.
constexpr uint32_t fields_of_width(int32_t width) {
  uint32_t bits = 0;
  for (int32_t i = 0; i < Field_count; ++i) {
    if (Field_widths[i] == width) bits |= uint32_t{1} << i;
  }
  return bits;
}
// What line measurement counts a word as: the width of the widest field it
// carries, 1 byte when it carries none (a byte word among them).
constexpr int32_t counted_width(uint32_t carried) {
  if (carried & fields_of_width(4)) return 4;
  if (carried & fields_of_width(2)) return 2;
  return 1;
}
static_assert((fields_of_width(1) | fields_of_width(2) | fields_of_width(4)) ==
                  (uint32_t{1} << Field_count) - 1,
              "every field is 1, 2 or 4 bytes wide");

namespace detail {
// A metadata's bytes (at most 7) with its length in the top byte, so that two
// metadata are equal exactly when their keys are.
template <size_t N>
consteval uint64_t name_key(const char (&name)[N]) {
  static_assert(N - 1 < 8);
  uint64_t key = uint64_t{N - 1} << 56;
  for (size_t i = 0; i + 1 < N; ++i) key |= uint64_t{static_cast<uint8_t>(name[i])} << (8 * i);
  return key;
}
inline constexpr uint64_t Field_name_keys[] = {
#define HEXLINK_FIELD(name, width, measured_from) name_key(#name),
#include "resolve/fields.def"
#undef HEXLINK_FIELD
};
consteval uintptr_t field_name_length(bool longest) {
  uintptr_t n = longest ? 0 : 8;
  for (uint64_t key : Field_name_keys) {
    const uintptr_t length = key >> 56;
    n = longest ? (length > n ? length : n) : (length < n ? length : n);
  }
  return n;
}
inline constexpr uintptr_t Shortest_field_name = field_name_length(false);
inline constexpr uintptr_t Longest_field_name = field_name_length(true);
static_assert(Shortest_field_name >= 4, "a metadata's first four bytes are read as one word");
}  // namespace detail

// The bit of Field_metadata that one metadata (never empty) stands for, or 0:
// its bytes, as one word, are compared with each field's name. The word is
// made of its first four bytes and its last four, which overlap where it is
// shorter than eight: an overlapping byte is the same byte in both.
inline uint32_t field_metadatum(const uint8_t* start, const uint8_t* end) {
  const uintptr_t length = address(end) - address(start);
  if (length < detail::Shortest_field_name || length > detail::Longest_field_name) return 0;
  const uint64_t key = (uint64_t{load32(start)} | uint64_t{load32(end - 4)} << (8 * (length - 4)) |
                        uint64_t{length} << 56);
  for (int32_t i = 0; i < Field_count; ++i) {
    if (key == detail::Field_name_keys[i]) return uint32_t{1} << i;
  }
  return 0;
}

// Bit i set when byte i of the eight is '/': the exact test of each byte (no
// carry passes from one byte to the next), its flags gathered into the low
// byte by one multiplication.
inline uint64_t separator_bits(uint64_t x) {
  constexpr uint64_t Low7 = 0x7f7f7f7f7f7f7f7fULL;
  x ^= Every_byte_01 * '/';
  const uint64_t zero = ~(((x & Low7) + Low7) | x | Low7);
  return ((zero >> 7) * 0x0102040810204080ULL) >> 56;
}

// field_metadata of the word of `n` bytes from p (at most 64) whose '/'
// bytes are the bits of `separators`: the pieces between '/' bytes after the
// datum, each named by field_metadatum.
inline uint32_t field_metadata_of_separators(const uint8_t* p, uintptr_t n, uint64_t separators) {
  const uint64_t bytes = n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
  const uint64_t others = bytes & ~separators;
  if (others == 0) return 0;
  uint32_t carried = 0;
  // Past the '/' bytes before the datum, to the '/' that ends it.
  uint64_t after = separators & (~uint64_t{0} << std::countr_zero(others));
  while (after != 0) {
    const uint64_t rest = others & (~uint64_t{0} << std::countr_zero(after));
    if (rest == 0) break;
    const int32_t start = std::countr_zero(rest);
    after = separators & (~uint64_t{0} << start);
    const int32_t end = after == 0 ? static_cast<int32_t>(n) : std::countr_zero(after);
    carried |= field_metadatum(p + start, p + end);
  }
  return carried;
}

// carried_metadata(word, Field_metadata), each metadata compared once by
// field_metadatum rather than with each of the six names in turn: every
// reference of every line is measured with it. A word of at most 64 bytes is
// cut at its '/' bytes from a mask of them, found eight bytes at a time; the
// pieces are those of any_metadata.
inline uint32_t field_metadata(const slice& word) {
  const uint8_t* const p = word.start;
  if (address(p) + 3 > address(word.end)) return 0;  // as in any_metadata
  const uintptr_t n = address(word.end) - address(p);
  uint32_t carried = 0;
  if (n > 64) {
    any_metadata(word, [&](const uint8_t* start, const uint8_t* end) {
      carried |= field_metadatum(start, end);
      return false;
    });
    return carried;
  }
  uint64_t separators = 0;
  if (n >= 8) {
    uintptr_t i = 0;
    for (; i + 8 <= n; i += 8) separators |= separator_bits(load64(p + i)) << i;
    if (i < n) separators |= separator_bits(load64(p + n - 8)) << (n - 8);
  } else {
    for (uintptr_t i = 0; i < n; ++i) {
      if (p[i] == '/') separators |= uint64_t{1} << i;
    }
  }
  return field_metadata_of_separators(p, n, separators);
}

// The part of a word before its first '/' (after any '/' it starts with), as
// next-token-from-slice takes it: the name a label reference looks up. Eight
// bytes at a time while eight are left, every reference being cut here.
inline slice datum_of(const slice& word) {
  const uint8_t* p = word.start;
  const uint8_t* const end = word.end;
  while (address(p) < address(end) && *p == '/') ++p;
  const uint8_t* const start = p;
  while (address(p) < address(end) && address(end) - address(p) >= 8) {
    const int32_t k = first_byte_equal(load64(p), '/');
    if (k < 8) return {start, p + k};
    p += 8;
  }
  while (address(p) < address(end) && *p != '/') ++p;
  return {start, p};
}

// A word of the listing as scan_word takes it: its kind, the address past
// its last byte, and of a reference its field metadata (0 for any other).
struct scanned_word {
  word_kind kind;
  const uint8_t* end;
  uint32_t carried;
};

// The word that begins at p, a byte that is not whitespace, before `end`
// (the end of the bytes that may hold its line; `begin`, at or before p, is
// the first byte that may be read): its kind by the first test it passes, in
// the order of word_kind, and its end as next_word ends it: a comment at the
// newline that ends its line, or at end; any other word at the next
// whitespace byte, or at end. Measurement, the exact writer (which cuts a
// line by measurement) and the one-pass writer all take words here, and
// classify_word is this test of a word already cut, so none can disagree
// with another. With scan::unbounded the caller knows that a newline comes
// before end, with eight bytes after it.
template <scan S = scan::bounded>
inline scanned_word scan_word(const uint8_t* p, const uint8_t* end, const uint8_t* begin) {
  constexpr bool bounded = S == scan::bounded;
  const uint8_t a = p[0];
  if (a == '#') {
    const void* newline = std::memchr(p, '\n', address(end) - address(p));
    return {word_kind::comment, newline == nullptr ? end : static_cast<const uint8_t*>(newline), 0};
  }
  // Most words are bytes, two bytes followed by whitespace or the end: taken
  // without a scan for their end.
  if ((!bounded || address(end) - address(p) >= 2) && !is_whitespace(p[1]) &&
      ((bounded && address(end) - address(p) == 2) || is_whitespace(p[2]))) {
    const uint8_t b = p[1];
    if (b == ':') return {word_kind::label_definition, p + 2, 0};
    if (a == '=' && b == '=') return {word_kind::segment_header, p + 2, 0};
    return {word_kind::byte, p + 2, 0};
  }
  // Any other word is one byte long, or three or more.
  const uint8_t* const q = word_end<S>(p, end, begin);
  if (q[-1] == ':') return {word_kind::label_definition, q, 0};
  return {word_kind::reference, q, field_metadata(slice{p, q})};
}

// The kind of a word that next_word has cut, by scan_word's tests; the null
// or an empty word ends the line.
inline word_kind classify_word(const slice& word) {
  if (slice_empty(word)) return word_kind::end_of_line;
  return scan_word(word.start, word.end, word.start).kind;
}

// A word that holds no data: none left on its line, or a comment (which
// runs to its end). A labels file line whose first word is one holds no
// label; one whose second is one has no address.
inline bool is_empty_or_comment(const slice& word) {
  return slice_empty(word) || *word.start == '#';
}

// The word "==" has just been read from the line: skips the segment's name and
// returns the word that gives its start, empty when the header has none. Any
// words after it are not part of the header.
inline slice segment_start_word(stream& line) {
  slice word;
  next_word(line, word);  // the segment's name
  next_word(line, word);
  return word;
}

}  // namespace hexlink
