#include "resolve/reference_lookahead.h"

#include <bit>

#include "platform/word.h"
#include "resolve/listing_words.h"
#include "text/scanners.h"
#include "text/words.h"

namespace hexlink {

uint32_t reference_lookahead::hash(const slice& datum, const slice& word) {
  while (taken_ != used_ && address(ahead_[used_ % Distance].start) < address(datum.start)) {
    ++used_;
  }
  uint32_t h;
  if (taken_ != used_ && ahead_[used_ % Distance].start == datum.start &&
      ahead_[used_ % Distance].end == datum.end) {
    h = hashes_[used_ % Distance];
    ++used_;
  } else {
    // Out of step (the reference lies before what was taken in, or after
    // it): it starts again after this word.
    h = labels_.hash(datum);
    used_ = taken_;
    if (address(at_) < address(word.end)) at_ = word.end;
  }
  while (taken_ - used_ < Distance && take_next()) {
  }
  // The slot of a reference halfway ahead has had time to arrive: its entry
  // is asked for next.
  if (taken_ - used_ > Distance / 2)
    labels_.prefetch_entry(hashes_[(used_ + Distance / 2) % Distance]);
  return h;
}

bool reference_lookahead::take_next() {
  const uint8_t* p = at_;
  while (address(end_) - address(p) >= 8) {
    const int32_t k = first_byte_equal(load64(p), '/');
    p += k;
    if (k < 8) break;
  }
  while (address(p) < address(end_) && *p != '/') ++p;
  if (address(p) >= address(end_)) {
    at_ = p;
    return false;
  }
  const uint8_t* const start = word_start(p);
  const uint8_t* const end = word_end(p, end_, begin_);
  const slice datum = datum_of(slice{start, end});
  at_ = end;
  const uint32_t h = labels_.hash(datum);
  labels_.prefetch_slot(h);
  ahead_[taken_ % Distance] = datum;
  hashes_[taken_ % Distance] = h;
  ++taken_;
  return true;
}

// Eight bytes at a time, the bytes below 33 flagged exactly (no carry passes
// from one byte to the next); the last of them is whitespace, or a control
// byte of the word, after which the rest goes one byte at a time.
const uint8_t* reference_lookahead::word_start(const uint8_t* p) const {
  constexpr uint64_t Low7 = 0x7f7f7f7f7f7f7f7fULL;
  while (address(p) - address(at_) >= 8) {
    const uint64_t x = load64(p - 8);
    const uint64_t below = ~(((x & Low7) + Every_byte_01 * (0x80 - 33)) | x) & Every_byte_80;
    if (below == 0) {
      p -= 8;
      continue;
    }
    const uint8_t* const last = p - 8 + (63 - std::countl_zero(below)) / 8;
    if (is_whitespace(*last)) return last + 1;
    p = last;
    break;
  }
  while (address(p) > address(at_) && !is_whitespace(p[-1])) --p;
  return p;
}

}  // namespace hexlink
