// The lines of a text as hexlink's read_line cuts them, and the words of a
// line as the checks quote and place them.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "resolve/capacities.h"
#include "resolve/listing_words.h"
#include "text/slice.h"
#include "text/words.h"
#include "toolchain/layout_records.h"

namespace hexlink {

// One line of a text: its bytes, the newline included when it has one.
struct text_line {
  const uint8_t* begin;
  const uint8_t* end;
  uint64_t offset;  // of its first byte in the input, the listings as one

  size_t size() const { return static_cast<size_t>(end - begin); }
  // The bytes before the newline: read_line needs room for one more byte
  // than it receives unless the last is the newline that ends the line, so a
  // line fits hexlink's 512-byte buffer exactly when these are at most 511.
  size_t content() const { return size() > 0 && end[-1] == '\n' ? size() - 1 : size(); }
  bool fits() const { return content() < static_cast<size_t>(Line_size); }
  // Whether it holds the byte at offset `room`, the first past an input's
  // room.
  bool passes(uint64_t room) const { return offset <= room && room < offset + size(); }
};

// The lines of a text, one after the other, as read_line cuts them.
class line_reader {
 public:
  // Of a text that begins at byte `base` of its input, after `lines_before`
  // lines of it.
  line_reader(std::string_view text, uint64_t base, uint32_t lines_before = 0)
      : p_(reinterpret_cast<const uint8_t*>(text.data())),
        end_(p_ + text.size()),
        base_(base),
        number_(lines_before) {}
  bool next(text_line& line) {
    if (p_ >= end_) return false;
    const uint8_t* e = past_newline();
    line = {p_, e, base_ + static_cast<uint64_t>(p_ - start())};
    p_ = e;
    ++number_;
    return true;
  }
  uint32_t number() const { return number_; }
  // Whether the line is the last of a text held only in part, and cut: its
  // words and its size are not all there.
  bool cut(const text_line& line) const { return line.end == end_ && line.end[-1] != '\n'; }

 private:
  // The byte past the first newline from p_ on, or end_. With SSE2, the
  // newlines of 64 bytes at a time are flagged in one word, 16 bytes a
  // comparison, and each is then found by counting zeros: the lines are not
  // a chain of memchr calls, each waiting for the one before (on c, the read
  // phase 0.5 ms less of 14 on one core; bench/README.md).
  const uint8_t* past_newline() {
#if defined(__SSE2__)
    while (newlines_ == 0) {
      if (block_ == nullptr) {
        block_ = p_;
      } else if (end_ - block_ > Block) {
        block_ += Block;
      } else {
        return end_;
      }
      newlines_ = newlines_at(block_);
    }
    const uint8_t* const nl = block_ + std::countr_zero(newlines_);
    newlines_ &= newlines_ - 1;
    return nl + 1;
#else
    const void* nl = std::memchr(p_, '\n', static_cast<size_t>(end_ - p_));
    return nl ? static_cast<const uint8_t*>(nl) + 1 : end_;
#endif
  }
#if defined(__SSE2__)
  static constexpr ptrdiff_t Block = 64;
  // A bit for each newline of the bytes from b on, up to Block of them and
  // end_.
  uint64_t newlines_at(const uint8_t* b) const {
    uint64_t flags = 0;
    if (end_ - b >= Block) {
      const __m128i newline = _mm_set1_epi8('\n');
      for (int i = 0; i < Block / 16; ++i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * i));
        const auto m = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, newline)));
        flags |= uint64_t{m} << (16 * i);
      }
      return flags;
    }
    for (ptrdiff_t i = 0; i < end_ - b; ++i) flags |= uint64_t{b[i] == '\n'} << i;
    return flags;
  }
#endif
  const uint8_t* start() const {
    return end_ - size_;
  }
  const uint8_t* p_;
  const uint8_t* end_;
  uint64_t base_;
  uint32_t number_;
  size_t size_ = static_cast<size_t>(end_ - p_);
  // The block of bytes whose newlines are flagged (none before the first
  // line), and its newlines not yet passed.
  const uint8_t* block_ = nullptr;
  uint64_t newlines_ = 0;
};

inline std::string_view text_of(const slice& word) {
  if (slice_empty(word)) return {};
  return {reinterpret_cast<const char*>(word.start), slice_length(word)};
}

inline std::string_view text_of(const uint8_t* begin, const uint8_t* end) {
  return {reinterpret_cast<const char*>(begin), static_cast<size_t>(end - begin)};
}

// The place of a word on a line that begins at `line_begin`.
inline locus word_locus(uint32_t file, uint32_t line, const uint8_t* line_begin,
                        const slice& word) {
  return {file, line, static_cast<uint32_t>(word.start - line_begin),
          static_cast<uint32_t>(slice_length(word)), line_begin};
}

// The words of a line from `rest` up to its end or its comment, as one slice
// from the first word's first byte to the last word's last; empty when there
// are none.
inline slice words_left(const uint8_t* rest, const uint8_t* end, const uint8_t* line_begin) {
  slice first{}, last{};
  while (true) {
    const slice next = next_word_in(rest, end, line_begin);
    if (is_empty_or_comment(next)) break;
    if (slice_empty(first)) first = next;
    last = next;
  }
  return slice_empty(first) ? slice{} : slice{first.start, last.end};
}

// The line and column of words of a listing, asked for in the order of the
// listing: the newlines are counted from the last word asked for.
class locus_finder {
 public:
  locus_finder(uint32_t file, const uint8_t* begin) : file_(file), line_start_(begin), at_(begin) {}
  locus at(const uint8_t* word) {
    while (true) {
      const void* nl = std::memchr(at_, '\n', static_cast<size_t>(word - at_));
      if (nl == nullptr) break;
      at_ = static_cast<const uint8_t*>(nl) + 1;
      line_start_ = at_;
      ++line_;
    }
    at_ = word;
    return {file_, line_, static_cast<uint32_t>(word - line_start_), 0, line_start_};
  }

 private:
  uint32_t file_;
  uint32_t line_ = 1;
  const uint8_t* line_start_;
  const uint8_t* at_;
};

}  // namespace hexlink
