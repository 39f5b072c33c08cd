#include "toolchain/resolve_references.h"

#include <algorithm>
#include <cstring>

#include "toolchain/finding_sink.h"
#include "toolchain/line_reader.h"
#include "toolchain/parallel.h"
#include "toolchain/phase_marks.h"
#include "toolchain/reference_checks.h"

namespace hexlink {

namespace {

struct looked_up {
  std::string_view word;
  std::string_view datum;
  uint32_t hash;
};

looked_up words_of(const listing_references& in, const reference& r) {
  const uint8_t* const start = in.begin + r.offset;
  const slice word{start, start + r.size};
  const std::string_view datum = text_of(datum_of(word));
  return {text_of(word), datum, name_index::hash_of(datum)};
}

// The `width` bytes of `value` at `at`, least significant first. The widths
// of nearly every reference, 4 and 2, are stored at once, not a byte at a
// time: on c 0.25 ms of the look-ups' 5.7 on one core (bench/README.md).
void write_value(uint8_t* at, uint32_t value, uint32_t width) {
  if (width == 4) {
    store32(at, value);
  } else if (width == 2) {
    const uint16_t low = static_cast<uint16_t>(value);
    std::memcpy(at, &low, sizeof low);
  } else {
    for (uint32_t b = 0; b < width; ++b, value >>= 8) at[b] = static_cast<uint8_t>(value);
  }
}

}  // namespace

void resolve_references(const layout_inputs& inputs, const placed_listings& placed,
                        const defined_labels& defined, uint8_t* image_bytes,
                        diagnostic_report& report, std::vector<uint8_t>* referenced) {
  const std::vector<label>& labels = defined.labels;
  const name_index& index = defined.index;
  // Marked by the threads at once, each mark the same value: atomics, so
  // that the marks are no race.
  std::unique_ptr<std::atomic<uint8_t>[]> marks;
  if (referenced != nullptr) marks = std::make_unique<std::atomic<uint8_t>[]>(labels.size());
  // The references from `lo` to `hi` of a part looked up and their bytes
  // written; those that fail a check are noted, to be reported in order once
  // every part is done. The look-ups wait on memory, not on their
  // instructions: each asks for the slot of a reference 16 ahead and the
  // entry of one 8 ahead, the names and hashes of those ahead kept in a ring.
  // The label's address is the value of its entry: the labels' records,
  // which the references name in no order, are read only for a reference
  // that fails.
  // A reference that fails keeps its label and its name's hash, for the
  // report's pass.
  struct failed {
    size_t i;        // in its part's references
    uint32_t label;  // or None
    uint32_t hash;   // of its name
  };
  auto resolve = [&](const listing_references& in, size_t lo, size_t hi,
                     std::vector<failed>& failing) {
    constexpr size_t Slot_ahead = 16, Entry_ahead = 8, Ring = 32;
    looked_up ring[Ring];
    auto take = [&](size_t i) {
      ring[i % Ring] = words_of(in, in.references[i]);
      index.prefetch_slot(ring[i % Ring].hash);
    };
    for (size_t i = lo; i < hi && i < lo + Slot_ahead; ++i) take(i);
    for (size_t i = lo; i < hi; ++i) {
      if (i + Slot_ahead < hi) take(i + Slot_ahead);
      if (i + Entry_ahead < hi) index.prefetch_entry(ring[(i + Entry_ahead) % Ring].hash);
      const reference& r = in.references[i];
      const looked_up& l = ring[i % Ring];
      const name_index::hit found = index.look_up(l.datum, l.hash);
      const label* const to = found.label == name_index::None ? nullptr : &labels[found.label];
      const uint32_t address = found.value;
      if (marks && to != nullptr) marks[found.label].store(1, std::memory_order_relaxed);
      if (!r.after_mistake && !passes_reference_checks(r, to, address))
        failing.push_back({i, found.label, l.hash});
      if (image_bytes == nullptr || to == nullptr) continue;
      write_value(image_bytes + r.at, r.relative ? address - r.end_of_line : address, r.counted);
    }
  };
  // On threads at once: the look-ups only read the index, and each
  // reference writes bytes of its own. Each part's references are cut into
  // pieces of at most Per_piece, many more than the threads, and each
  // thread takes the next piece as it is done.
  constexpr size_t Per_piece = 4096;
  struct piece {
    const listing_references* in;
    size_t lo, hi;
    std::vector<failed> failing;
  };
  std::vector<piece> pieces;
  for (const listing_references& in : placed.references) {
    const size_t n = in.references.size();
    const size_t cut = std::max<size_t>((n + Per_piece - 1) / Per_piece, 1);
    for (size_t p = 0; p < cut; ++p) pieces.push_back({&in, n * p / cut, n * (p + 1) / cut, {}});
  }
  in_parallel(pieces.size(), [&](size_t k) {
    resolve(*pieces[k].in, pieces[k].lo, pieces[k].hi, pieces[k].failing);
  });
  if (referenced != nullptr) {
    referenced->resize(labels.size());
    for (size_t i = 0; i < labels.size(); ++i)
      (*referenced)[i] = marks[i].load(std::memory_order_relaxed);
  }
  mark_phase("resolve");
  // The reports, in the order of the references; a listing's parts follow
  // each other. A name defined nowhere is reported once, with the lines of
  // its other references: those are gathered first. The names defined
  // nowhere, numbered as first met, each with its first reference; the
  // record of its other references only for a name referred to again. About
  // 40 bytes a name: there may be hundreds of thousands. Each failing
  // reference's name's number (or None) and its place, in the order met, so
  // that the report's pass takes them from here, not from a second count of
  // lines (bench/README.md has what that cost).
  struct met_reference {
    uint32_t undefined;  // its name's number among those defined nowhere, or None
    uint32_t line;
    uint32_t column;
  };
  size_t failing_count = 0;
  for (const piece& p : pieces) failing_count += p.failing.size();
  std::vector<met_reference> met;
  met.reserve(failing_count);
  name_index undefined;
  // Slots for as many names as there are failing references, asked for
  // before the first is added: a slot asked for ahead (below) stays where
  // it was asked for, which a growing index would move.
  undefined.reserve(failing_count, 0);
  std::vector<size_t> first_of;
  std::vector<uint32_t> others_of;  // in `others`, or None
  std::vector<name_references> others;
  auto number = [&](const reference_view& v, uint32_t hash) {
    if (!is_undefined_name(v)) return name_index::None;
    bool added = false;
    const uint32_t n = undefined.add(v.datum, hash, added);
    if (added) {
      first_of.push_back(v.number);
      others_of.push_back(name_index::None);
      return n;
    }
    if (others_of[n] == name_index::None) {
      others_of[n] = static_cast<uint32_t>(others.size());
      others.push_back(name_references{first_of[n]});
    }
    others[others_of[n]].add(v.at);
    return n;
  };
  // A failing name is mostly one that the index of names defined nowhere
  // does not hold yet, and its look-up waits for a slot nowhere near the
  // last: the slot of the failing reference Ahead further on is asked for
  // first (with 100,000 names defined nowhere on c, the pass took 18 ms
  // without it).
  {
    constexpr size_t Ahead = 8;
    const uint8_t* places_of = nullptr;  // the listing that `places` follows
    locus_finder places(0, nullptr);
    for (const piece& p : pieces) {
      if (p.in->begin != places_of) {
        places_of = p.in->begin;
        places = locus_finder(p.in->file, p.in->begin);
      }
      const std::vector<failed>& failing = p.failing;
      for (size_t j = 0; j < failing.size() && j < Ahead; ++j)
        undefined.prefetch_slot(failing[j].hash);
      for (size_t j = 0; j < failing.size(); ++j) {
        if (j + Ahead < failing.size()) undefined.prefetch_slot(failing[j + Ahead].hash);
        const failed& f = failing[j];
        const reference& r = p.in->references[f.i];
        const uint8_t* const start = p.in->begin + r.offset;
        const slice word{start, start + r.size};
        locus at = places.at(start);
        at.width = r.size;
        const reference_view v{r,
                               p.in->first + f.i,
                               text_of(word),
                               text_of(datum_of(word)),
                               f.label == name_index::None ? nullptr : &labels[f.label],
                               at};
        met.push_back({number(v, f.hash), at.line, at.column});
      }
    }
  }
  // The reports, from what the pass before found of each reference.
  finding_sink sink(inputs, report);
  size_t k = 0;
  for (const piece& p : pieces) {
    for (const failed& f : p.failing) {
      const met_reference& m = met[k++];
      const reference& r = p.in->references[f.i];
      const uint8_t* const start = p.in->begin + r.offset;
      const slice word{start, start + r.size};
      const reference_view v{r,
                             p.in->first + f.i,
                             text_of(word),
                             text_of(datum_of(word)),
                             f.label == name_index::None ? nullptr : &labels[f.label],
                             locus{p.in->file, m.line, m.column, r.size, start - m.column}};
      // A name defined nowhere is reported at its first reference, with
      // its others, if any.
      const name_references* first = nullptr;
      const name_references alone{v.number};
      if (m.undefined != name_index::None && first_of[m.undefined] == v.number)
        first =
            others_of[m.undefined] == name_index::None ? &alone : &others[others_of[m.undefined]];
      sink.add(check_reference(v, first, inputs));
    }
  }
}

}  // namespace hexlink
