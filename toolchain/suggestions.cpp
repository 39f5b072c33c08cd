#include "toolchain/suggestions.h"

#include <algorithm>

#include "resolve/listing_words.h"
#include "toolchain/byte_words.h"
#include "toolchain/finding_sink.h"
#include "toolchain/label_checks.h"
#include "toolchain/line_reader.h"
#include "toolchain/parallel.h"
#include "toolchain/reference_checks.h"

namespace hexlink {

namespace {

constexpr uint32_t Most_edits = 4;

}  // namespace

// A third of the length, held between 1 and 4: 5 characters allow 1 edit, 7 allow 2, 12 or more
// allow 4.
uint32_t edits_allowed(size_t length) {
  if (length < 3) return 0;
  return static_cast<uint32_t>(std::clamp<size_t>(length / 3, 1, Most_edits));
}

// Only the cells within `limit` of the diagonal are computed, and the rows
// stop once every cell of one passes the limit. A row reads only the band
// of the two before it and the cell past each end of that band, which are
// set to `past` as the band moves: the rows are never cleared whole (most
// comparisons stop after limit + 1 rows of a few cells, and clearing three
// rows of the word's length cost more than those).
namespace {

// edit_distance of two words already in lowercase (lower), byte by byte.
uint32_t lowered_distance(std::string_view a, std::string_view b, uint32_t limit,
                          std::array<std::vector<uint32_t>, 3>& rows, uint64_t& work) {
  const uint32_t past = limit + 1;
  const size_t n = a.size(), m = b.size();
  if ((n > m ? n - m : m - n) > limit) return past;
  for (auto& row : rows)
    if (row.size() < m + 2) row.resize(m + 2);
  uint32_t* before = rows[0].data();  // row i - 2
  uint32_t* prev = rows[1].data();    // row i - 1
  uint32_t* cur = rows[2].data();
  const size_t first_hi = std::min<size_t>(m, limit);
  for (size_t j = 0; j <= first_hi; ++j) prev[j] = static_cast<uint32_t>(j);
  for (size_t i = 1; i <= n; ++i) {
    const size_t lo = i > limit ? i - limit : 0;
    const size_t hi = std::min(m, i + limit);
    // The cell left of the band holds what an older row left there, and
    // so does the one right of the row before's.
    if (lo > 0) cur[lo - 1] = past;
    if (hi == i + limit) prev[hi] = past;
    uint32_t least = past;
    if (lo == 0) least = cur[0] = static_cast<uint32_t>(i);
    const char x = a[i - 1];
    const char x_before = i > 1 ? a[i - 2] : '\0';
    for (size_t j = std::max<size_t>(lo, 1); j <= hi; ++j) {
      const char y = b[j - 1];
      uint32_t v = std::min(prev[j], cur[j - 1]) + 1;
      v = std::min(v, prev[j - 1] + (x == y ? 0u : 1u));
      if (i > 1 && j > 1 && x == b[j - 2] && x_before == y) v = std::min(v, before[j - 2] + 1);
      cur[j] = std::min(v, past);
      least = std::min(least, cur[j]);
    }
    work += hi - lo + 1;
    if (least >= past) return past;
    uint32_t* const oldest = before;
    before = prev;
    prev = cur;
    cur = oldest;
  }
  return prev[m];
}

std::string lowered(std::string_view word) {
  std::string out(word);
  for (char& c : out) c = lower(c);
  return out;
}

}  // namespace

uint32_t edit_distance(std::string_view a, std::string_view b, uint32_t limit,
                       std::array<std::vector<uint32_t>, 3>& rows, uint64_t& work) {
  return lowered_distance(lowered(a), lowered(b), limit, rows, work);
}

namespace {

// The kind of each byte: a letter its own, in either case, and so a digit;
// any other byte one of the twelve left, by its value ('_', '-', ':' and
// '$' each in one of its own).
constexpr std::array<uint8_t, 256> Letter_kind = [] {
  static_assert(suggestions::Letter_kinds == 26 + 10 + 12);
  std::array<uint8_t, 256> kind{};
  for (size_t c = 0; c < 256; ++c) kind[c] = static_cast<uint8_t>(36 + c % 12);
  for (size_t c = 0; c < 26; ++c) kind['a' + c] = kind['A' + c] = static_cast<uint8_t>(c);
  for (size_t c = 0; c < 10; ++c) kind['0' + c] = static_cast<uint8_t>(26 + c);
  return kind;
}();

}  // namespace

suggestions::letters suggestions::letters_of(std::string_view word) {
  letters out;
  for (const char c : word) {
    uint8_t& n = out.count[Letter_kind[static_cast<uint8_t>(c)]];
    if (n < UINT8_MAX) {
      ++n;
      ++out.sum;
    }
  }
  return out;
}

// With p the letters a holds more of than b and q those it holds fewer of,
// the distance is at least max(p, q); p + q is the sum of the counts'
// differences and p - q the difference of their sums, so max(p, q) is half
// the sum of the two. The loop is one of sums of absolute differences of
// bytes, which the compiler makes a few vector instructions of.
uint32_t suggestions::fewest_edits(const letters& a, const letters& b) {
  uint32_t apart = 0;
  for (size_t k = 0; k < Letter_kinds; ++k) {
    const int d = int{a.count[k]} - int{b.count[k]};
    apart += static_cast<uint32_t>(d < 0 ? -d : d);
  }
  apart += a.sum > b.sum ? a.sum - b.sum : b.sum - a.sum;
  return apart / 2;
}

uint32_t fewest_edits(std::string_view a, std::string_view b) {
  return suggestions::fewest_edits(suggestions::letters_of(a), suggestions::letters_of(b));
}

// Two passes over the labels, with no copy but into the final places:
// the first counts the names of each length, the second puts each name,
// lowered, and its letters in the next place of its length.
suggestions::suggestions(const std::vector<label>& labels) {
  size_t longest = 0;
  for (const label& l : labels) longest = std::max(longest, l.name.size());
  by_length_.assign(longest + 2, 0);
  first_byte_.assign(longest + 2, 0);
  for (const label& l : labels) ++by_length_[l.name.size() + 1];
  for (size_t length = 1; length < by_length_.size(); ++length) {
    first_byte_[length] = first_byte_[length - 1] + by_length_[length] * (length - 1);
    by_length_[length] += by_length_[length - 1];
  }
  candidates_.resize(labels.size());
  names_.resize(first_byte_.back());
  std::vector<size_t> next(by_length_.begin(), by_length_.end() - 1);
  for (size_t i = 0; i < labels.size(); ++i) {
    const std::string_view name = labels[i].name;
    const size_t c = next[name.size()]++;
    char* to =
        names_.data() + first_byte_[name.size()] + (c - by_length_[name.size()]) * name.size();
    for (const char b : name) *to++ = lower(b);
    candidates_[c] = {letters_of(name), static_cast<uint32_t>(i)};
  }
}

std::vector<uint32_t> suggestions::nearest(std::string_view name) {
  if (exhausted()) return {};
  return take(search_for(name, rows_));
}

std::vector<uint32_t> suggestions::take(search&& s) {
  if (exhausted() || (s.looked > 0 && (work_ + s.before_last > Work_bound ||
                                       looked_ + s.looked - 1 > Look_bound))) {
    work_ = Work_bound + 1;
    return {};
  }
  work_ += s.work;
  looked_ += s.looked;
  return std::move(s.labels);
}

suggestions::search suggestions::search_for(std::string_view name,
                                            std::array<std::vector<uint32_t>, 3>& rows) const {
  struct found {
    uint32_t distance;
    uint32_t label;
    auto operator<=>(const found&) const = default;
  };
  search out;
  std::vector<found> best;
  const std::string word = lowered(name);
  const letters counted = letters_of(word);
  const uint32_t allowed = edits_allowed(name.size());
  const size_t shortest = name.size() > allowed ? name.size() - allowed : 0;
  for (size_t length = shortest; length <= name.size() + allowed; ++length) {
    if (length + 1 >= by_length_.size()) break;
    for (size_t c = by_length_[length]; c < by_length_[length + 1]; ++c) {
      const candidate& each = candidates_[c];
      out.before_last = out.work;
      ++out.looked;
      const uint32_t limit = best.size() < Most ? allowed : best.back().distance;
      if (fewest_edits(counted, each.counted) > limit) continue;
      const uint32_t i = each.label;
      const char* const named =
          names_.data() + first_byte_[length] + (c - by_length_[length]) * length;
      const uint32_t d = lowered_distance(word, {named, length}, limit, rows, out.work);
      if (d > limit) continue;
      const found f{d, i};
      if (best.size() == Most && !(f < best.back())) continue;
      if (best.size() == Most) best.pop_back();
      best.insert(std::upper_bound(best.begin(), best.end(), f), f);
    }
  }
  for (const found& f : best) out.labels.push_back(f.label);
  return out;
}

// Gives "05" for "0x5,", "ff" for "0ffh" and "41" for "$41"; empty when no byte can be read.
std::string byte_spelt_by(std::string_view word) {
  auto stray = [](char c) {
    return c != '/' && c != '_' && c != '-' && c > ' ' && c < 0x7f && !(c >= '0' && c <= '9') &&
           !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z');
  };
  if (word.find('/') != std::string_view::npos) return {};
  std::string_view core = word;
  while (!core.empty() && stray(core.front())) core.remove_prefix(1);
  while (!core.empty() && stray(core.back())) core.remove_suffix(1);
  std::string_view digits;
  bool one = false;  // whether one digit will do
  if (core.size() > 2 && core[0] == '0' && (core[1] == 'x' || core[1] == 'X')) {
    digits = core.substr(2);
    one = true;
  } else if (core.size() > 2 && (core.back() == 'h' || core.back() == 'H') && core[0] >= '0' &&
             core[0] <= '9') {
    digits = core.substr(0, core.size() - 1);
  } else {
    // A bare pair counts only if punctuation was stripped from it; otherwise it was already spelt
    // as a byte.
    return core.size() != word.size() && is_hex_pair(core) ? std::string(core) : std::string();
  }
  if (digits.size() == 3 && digits[0] == '0') digits.remove_prefix(1);
  std::string byte(digits);
  if (one && byte.size() == 1) byte.insert(byte.begin(), '0');
  return is_hex_pair(byte) ? byte : std::string();
}

std::string metadata_meant(std::string_view word) {
  std::array<std::vector<uint32_t>, 3> rows;
  uint64_t work = 0;
  uint32_t best = UINT32_MAX;
  std::string meant;
  size_t p = 0;
  while (p < word.size() && word[p] == '/') ++p;
  while (p < word.size() && word[p] != '/') ++p;  // the name
  while (p < word.size()) {
    while (p < word.size() && word[p] == '/') ++p;
    const size_t start = p;
    while (p < word.size() && word[p] != '/') ++p;
    const std::string_view piece = word.substr(start, p - start);
    if (piece.empty()) continue;
    const uint32_t allowed = edits_allowed(piece.size());
    for (int32_t f = 0; f < Field_count; ++f) {
      const std::string_view name = Field_names[f];
      const uint32_t d = edit_distance(piece, name, allowed, rows, work);
      // On a tie the earlier piece, then the earlier field, stays.
      if (d > allowed || d >= best) continue;
      best = d;
      meant = std::string(word.substr(0, start)) + std::string(name) + std::string(word.substr(p));
    }
  }
  return meant;
}

namespace {

// The labels found for error i: named in its text, each with a note at its
// definition, the first in the place of the error's note of advice when it
// has one. The notes are gathered in `notes`, to be inserted at once.
void suggest_for(const layout_inputs& inputs, const std::vector<label>& labels,
                 diagnostic_list& diagnostics, size_t i, const std::vector<uint32_t>& nearest,
                 std::vector<std::pair<size_t, diagnostic>>& notes) {
  if (nearest.empty()) return;
  const diagnostic d = diagnostics[i];
  std::vector<std::string> items;
  std::vector<diagnostic> defined_here;
  for (uint32_t n : nearest) {
    const label& l = labels[n];
    items.push_back(quoted(l.name));
    defined_here.push_back(diagnostic_of(inputs, {definition_locus(l, inputs.labels_files),
                                                  message::suggested_definition,
                                                  {{"name", std::string(l.name)}}}));
  }
  diagnostics.set_text(
      i, d.text + message_text(message::nearest_labels, {{"labels", listed(items, " or ")}}));
  size_t after = i;
  if (i + 1 < diagnostics.size() && diagnostics.kind(i + 1) == finding::undefined_label_advice) {
    diagnostics.replace(i + 1, defined_here.front());
    defined_here.erase(defined_here.begin());
    after = i + 1;
  }
  for (diagnostic& note : defined_here) notes.emplace_back(after, std::move(note));
}

}  // namespace

void suggest_labels(const layout_inputs& inputs, const std::vector<label>& labels,
                    diagnostic_list& diagnostics) {
  // The errors to suggest for, and the names they look for, in order.
  struct wanted {
    size_t diagnostic;
    std::string_view datum;
  };
  std::vector<wanted> all;
  for (size_t i = 0; i < diagnostics.size(); ++i) {
    if (diagnostics.kind(i) != finding::undefined_label) continue;
    const diagnostic d = diagnostics[i];
    if (d.column == 0 || d.source.empty()) continue;
    const std::string_view word = d.source.substr(d.column - 1, d.width);
    const std::string_view datum = text_of(datum_of(slice_of(word)));
    if (!datum.empty() && !names_a_sum(datum)) all.push_back({i, datum});
  }
  if (all.empty()) return;
  suggestions near(labels);
  std::vector<std::pair<size_t, diagnostic>> notes;
  // The searches a few at a time on threads at once, then taken in order:
  // once the bound is passed, the rest suggest nothing and are not made.
  const size_t wave = 4 * parallel_threads();
  std::vector<suggestions::search> found;
  for (size_t from = 0; from < all.size() && !near.exhausted(); from += wave) {
    const size_t to = std::min(all.size(), from + wave);
    found.assign(to - from, {});
    in_parallel(to - from, [&](size_t k) {
      std::array<std::vector<uint32_t>, 3> rows;
      found[k] = near.search_for(all[from + k].datum, rows);
    });
    for (size_t k = 0; k < to - from; ++k)
      suggest_for(inputs, labels, diagnostics, all[from + k].diagnostic,
                  near.take(std::move(found[k])), notes);
  }
  diagnostics.insert(notes);
}

}  // namespace hexlink
