// Word metadata. A word is cut at '/' into its datum (the first piece) and
// its metadata (the pieces after it); runs of '/' are one separator.
#pragma once

#include <cstdint>
#include <cstring>

#include "io/buffered_file.h"
#include "io/string.h"
#include "platform/word.h"
#include "text/slice.h"

namespace hexlink {

// Calls `visit` with the start and end of each of the word's metadata in
// order, until it returns true; returns whether it did. The word is cut as
// next-token-from-slice cuts it at '/': runs of '/' are one separator, and
// '/' bytes before the datum are skipped. The datum, the first piece, is
// passed over. A word without a '/' after its datum has no metadata. Inline,
// so that the many words without metadata cost a short scan and no call.
template <class Visit>
bool any_metadata(const slice& word, Visit visit) {
  constexpr uint8_t Separator = '/';
  const uint8_t* p = word.start;
  const uint8_t* const end = word.end;
  // A metadata needs a byte of datum, a '/' and a byte of its own: the many
  // words of one or two bytes have none.
  if (address(p) + 3 > address(end)) return false;
  // Up to the next '/', eight bytes at a time; the last few bytes of a word
  // of eight or more are taken from its last eight.
  const bool long_word = address(end) - address(p) >= 8;
  auto to_separator = [end, long_word](const uint8_t* q) {
    while (address(end) - address(q) >= 8) {
      const int32_t k = first_byte_equal(load64(q), Separator);
      if (k < 8) return q + k;
      q += 8;
    }
    const auto left = static_cast<int32_t>(address(end) - address(q));
    if (long_word && left > 0) {
      const int32_t k = first_byte_equal(load64(end - 8) >> (8 * (8 - left)), Separator);
      return k < left ? q + k : end;
    }
    while (address(q) < address(end) && *q != Separator) ++q;
    return q;
  };
  while (address(p) < address(end) && *p == Separator) ++p;
  p = to_separator(p);
  while (true) {
    while (address(p) < address(end) && *p == Separator) ++p;
    if (address(p) >= address(end)) return false;
    const uint8_t* const start = p;
    p = to_separator(p);
    if (visit(start, p)) return true;
  }
}

// A metadata piece (never empty) equals the string: slice-equal's comparison.
inline bool metadata_equals(const uint8_t* start, const uint8_t* end, const string& s) {
  const auto length = static_cast<int32_t>(end - start);
  return static_cast<int32_t>(s.size) == length &&
         same_bytes(start, s.data(), static_cast<size_t>(length));
}

// One of the word's metadata equals s; the datum is never compared.
inline bool has_metadata(const slice& word, const string& s) {
  return any_metadata(word, [&](const uint8_t* start, const uint8_t* end) {
    return metadata_equals(start, end, s);
  });
}

// Which of the given metadata the word carries, in one pass over the word:
// bit i is set exactly when has_metadata(word, *names[i]) holds. For callers
// that ask about several metadata of one word.
template <int32_t N>
uint32_t carried_metadata(const slice& word, const string* const (&names)[N]) {
  static_assert(N <= 32);
  uint32_t carried = 0;
  any_metadata(word, [&](const uint8_t* start, const uint8_t* end) {
    for (int32_t i = 0; i < N; ++i) {
      if (metadata_equals(start, end, *names[i])) carried |= uint32_t{1} << i;
    }
    return false;
  });
  return carried;
}
// The datum names something rather than gives a number: not empty, not two
// bytes long, and not starting with '-' or a decimal digit.
bool is_valid_name(const slice& datum);
// The word is not empty and ends in ':'.
inline bool is_label(const slice& word) {
  return !slice_empty(word) && word.end[-1] == ':';
}
// A name is written whole with a space; a number as `width` hex bytes.
void emit(buffered_file& out, const slice& word, int32_t width);

}  // namespace hexlink
