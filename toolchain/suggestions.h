// What a word that names nothing was most likely meant to be: the labels
// nearest to a name defined nowhere, the metadata nearest to a misspelt one,
// and the byte that a word spells with a stray character around it. The
// nearness of two words is their edit distance, case ignored.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "toolchain/diagnostic_report.h"
#include "toolchain/layout_records.h"

namespace hexlink {

// The most edits a word may be from another to be suggested for it: a
// third of its length, from one to four; none for a word of one or two
// bytes, which one edit makes into any other (only a difference of case is
// suggested for it).
uint32_t edits_allowed(size_t length);

// The edit distance of two words, ASCII case ignored, an insertion, a
// deletion, a substitution and a swap of two neighbours counting one edit
// each (the optimal string alignment distance), when it is at most `limit`;
// limit + 1 when it is more. `rows` is scratch room; `work` grows by the
// cells computed.
uint32_t edit_distance(std::string_view a, std::string_view b, uint32_t limit,
                       std::array<std::vector<uint32_t>, 3>& rows, uint64_t& work);

// The fewest edits that can make one word into the other, judged from the
// letters each holds alone, ASCII case ignored: at most edit_distance. An
// edit adds a letter, removes one, puts one letter for another or swaps
// two, so it takes at most one from the letters one word holds more of
// than the other and at most one from those it holds fewer of: the
// distance is at least the greater of those two sums. The letters are
// counted in Letter_kinds kinds (every ASCII letter and digit a kind of its
// own, the other bytes shared among the rest), which only makes the bound
// lower.
uint32_t fewest_edits(std::string_view a, std::string_view b);

// The labels nearest to a name that is defined nowhere, for the
// suggestions of its error: those within edits_allowed of it, looked at
// only among the names of as many bytes, give or take those edits, and
// compared (edit_distance) only when fewest_edits leaves them within reach
// of the nearest found so far. The work of all the searches of a run is
// bounded, so that one with a great many names defined nowhere stays fast:
// the cells of edit_distance computed, and the labels looked at, each on
// its own; past either bound, no more are suggested. The searches of
// several names may be made at once, each on its own, and the bounds
// applied to them in order afterwards (take): what is suggested is the
// same as when they are made one after the other.
class suggestions {
 public:
  static constexpr size_t Most = 3;
  static constexpr uint64_t Work_bound = uint64_t{1} << 25;  // cells of edit_distance
  // Labels looked at, compared or not. Every comparison computes a cell
  // at least, so a run whose comparisons of every label looked at would
  // stay within Work_bound stays within this one too: it only keeps the
  // looking from growing without end where few labels are compared and
  // many errors are shown (--max-errors=0).
  static constexpr uint64_t Look_bound = uint64_t{1} << 25;

  explicit suggestions(const std::vector<label>& labels);
  // At most Most labels, nearest first (ties in the order of definition).
  std::vector<uint32_t> nearest(std::string_view name);

  // A search made on its own, without the bounds: its labels, the cells it
  // computed, those it had computed before the last label it looked at
  // (the bounds are looked at before each), and the labels looked at.
  struct search {
    std::vector<uint32_t> labels;
    uint64_t work = 0;
    uint64_t before_last = 0;
    uint64_t looked = 0;
  };
  // Reads the labels only: searches for several names may run at once,
  // each with rows of its own.
  search search_for(std::string_view name, std::array<std::vector<uint32_t>, 3>& rows) const;
  // What nearest would give for the name of `s`, after the searches taken
  // before it: its labels, or none once the work or the looking passes its
  // bound.
  std::vector<uint32_t> take(search&& s);
  // Whether a bound has been passed: every search from here on suggests
  // nothing.
  bool exhausted() const { return work_ > Work_bound || looked_ > Look_bound; }

  static constexpr size_t Letter_kinds = 48;
  // The letters of a word, counted by their kinds, and the sum of the
  // counts: at most 255 of a kind (more count as 255, and an edit still
  // changes a count by one at most, so fewest_edits is still a bound).
  struct letters {
    std::array<uint8_t, Letter_kinds> count{};
    uint32_t sum = 0;
  };
  static letters letters_of(std::string_view word);
  // fewest_edits of the words whose letters these are.
  static uint32_t fewest_edits(const letters& a, const letters& b);

 private:
  // The labels by the lengths of their names, in the order of definition
  // within a length, each with its letters; their names in lowercase in
  // the same order, one after the other in names_: a search reads those of
  // its lengths in a row, and compares them without lowering a byte.
  struct candidate {
    letters counted;
    uint32_t label;  // its number
  };
  std::string names_;
  std::vector<candidate> candidates_;
  std::vector<size_t> by_length_;   // the first candidate of each length, and the end
  std::vector<size_t> first_byte_;  // the first byte in names_ of each length, and the end
  std::array<std::vector<uint32_t>, 3> rows_;
  uint64_t work_ = 0;
  uint64_t looked_ = 0;
};

// A byte word that holds more than its two hex digits: stray punctuation
// around them (0d, (0d) 0d;), a 0x prefix (0x0d 0xd 0x00d), or an
// assembler's h suffix after a leading decimal digit (0dh 0ffh). Gives the
// two digits, or nothing for a word that is no such byte. Words with a '/'
// are references, and '_' and '-' belong to names.
std::string byte_spelt_by(std::string_view word);

// The metadata nearest to one that is none of the six, in a reference that
// carries none: the word with its nearest piece after the name replaced by
// the metadata it is within edits_allowed of (x/dsp16 as x/disp16, x/DISP16
// as x/disp16); empty when none is near.
std::string metadata_meant(std::string_view word);

// The labels nearest to each name defined nowhere, added to its error's
// text, each with a note at its definition, which takes the place of the
// error's advice: only for the errors reported in full, once the report is
// cut to its limit. A name that reads as a sum ("text+1") gets none: its
// advice says what was meant.
void suggest_labels(const layout_inputs& inputs, const std::vector<label>& labels,
                    diagnostic_list& diagnostics);

}  // namespace hexlink
