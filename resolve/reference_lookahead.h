// The label references a little further on in the listing, found ahead of
// emission so that the index's slot and entry for each one's label are
// fetched from memory while the lines before it are written: a lookup then
// seldom waits. Only a hint: it reads the listing, hashes names and asks the
// memory for slots and entries, and changes nothing. It takes every word that
// holds a '/' for a reference (one in a comment too: it is passed over
// later), and keeps the hash of each name for the lookup that comes to it.
#pragma once

#include <cstdint>

#include "platform/word.h"
#include "resolve/label_table.h"
#include "text/slice.h"

namespace hexlink {

class reference_lookahead {
 public:
  // Over the listing's bytes [from, end) (none when from lies past end), for
  // lookups in `labels`.
  reference_lookahead(const label_table& labels, const uint8_t* from, const uint8_t* end)
      : labels_(labels), at_(address(from) < address(end) ? from : end), begin_(at_), end_(end) {}

  // labels.hash(datum), for the datum of the reference `word` being written:
  // the references in between since the last call are passed over (any may
  // be), and as many after it are taken in as the lookahead holds.
  uint32_t hash(const slice& datum, const slice& word);

  // How many references it looks ahead.
  static constexpr uint32_t Distance = 8;

 private:
  // Finds the next word with a '/' from at_ on and takes in its datum, cut
  // as datum_of cuts it. False at the end of the listing.
  bool take_next();
  // The start of the word that holds p: just past the last whitespace byte
  // before it, and not before at_.
  const uint8_t* word_start(const uint8_t* p) const;

  const label_table& labels_;
  const uint8_t* at_;
  const uint8_t* const begin_;  // where the listing's bytes begin
  const uint8_t* const end_;
  slice ahead_[Distance];
  uint32_t hashes_[Distance]{};
  uint32_t taken_ = 0;  // references taken in, and
  uint32_t used_ = 0;   // those of them passed by
};

}  // namespace hexlink
