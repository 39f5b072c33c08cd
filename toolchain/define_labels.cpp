#include "toolchain/define_labels.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>

#include "memory/arena.h"
#include "toolchain/finding_sink.h"
#include "toolchain/fresh_pages.h"
#include "toolchain/label_checks.h"
#include "toolchain/parallel.h"
#include "toolchain/phase_marks.h"

namespace hexlink {

namespace {

// Every definition entered at once, on threads, each part's by one: when no
// name is defined twice and the labels fit hexlink's table and heap, every
// definition is a label, numbered in the order of the definitions, and no
// check has anything to report. False when that is not so (nothing can be
// known of it before the names are entered): `out` is then of no use.
bool define_at_once(const std::vector<const std::vector<definition>*>& parts, size_t count,
                    size_t name_bytes, defined_labels& out) {
  if (count > static_cast<size_t>(Label_rows)) return false;
  if (count * label_name_cost(0) + name_bytes >= Heap_size) return false;
  // The first label of each part, and the bytes of the names before it.
  std::vector<size_t> first(parts.size() + 1), bytes_before(parts.size() + 1);
  for (size_t k = 0; k < parts.size(); ++k) {
    size_t bytes = 0;
    for (const definition& d : *parts[k]) bytes += d.name.size();
    first[k + 1] = first[k] + parts[k]->size();
    bytes_before[k + 1] = bytes_before[k] + bytes;
  }
  // The index is zeroed and the labels written at once, on two threads,
  // when the pool runs the parts below anyway: most of their cost is the
  // faults of their fresh pages (bench/README.md has the figures). The
  // labels are written in order, in one pass, not zeroed first. A listing
  // of one part starts no thread. On one CPU the blocks' pages are made in
  // one call each (fresh_pages.h), which saves the faults' traps: c's
  // define 2.44 to 2.27 ms, 750 faults fewer; on two and five CPUs, where
  // the two threads fault their blocks at once, the same calls took 0.1 to
  // 0.45 ms longer than the faults (bench/README.md).
  const bool pages_at_once = parallel_threads() == 1;
  const auto zero = [&](size_t k) {
    if (k == 0) out.index.prepare(count, name_bytes, pages_at_once);
    if (k != 1) return;
    out.labels.reserve(count);
    if (pages_at_once) make_pages(out.labels.data(), count * sizeof(label));
    for (const std::vector<definition>* part : parts)
      for (const definition& d : *part)
        out.labels.push_back(
            {d.name, d.address, d.address_known, d.at.file, d.at.line, d.at.column});
  };
  if (parts.size() > 1) {
    in_parallel(2, zero);
  } else {
    zero(0);
    zero(1);
  }
  // Each definition's slot asked for eight ahead: an entering otherwise
  // waits for it.
  std::atomic<bool> twice{false};
  in_parallel(parts.size(), [&](size_t k) {
    constexpr size_t Ahead = 8;
    const std::vector<definition>& part = *parts[k];
    size_t bytes = bytes_before[k];
    for (size_t i = 0; i < part.size() && i < Ahead; ++i) out.index.prefetch_slot(part[i].hash);
    for (size_t i = 0; i < part.size() && !twice.load(std::memory_order_relaxed); ++i) {
      if (i + Ahead < part.size()) out.index.prefetch_slot(part[i + Ahead].hash);
      const definition& d = part[i];
      const auto number = static_cast<uint32_t>(first[k] + i);
      if (!out.index.enter(number, name_index::entry_of(number, bytes), d.name, d.hash,
                           d.address)) {
        twice.store(true, std::memory_order_relaxed);
        return;
      }
      bytes += d.name.size();
    }
  });
  return !twice.load();
}

}  // namespace

defined_labels define_labels(const layout_inputs& inputs,
                             const std::vector<std::vector<definition>>& labels_files,
                             const std::vector<std::vector<definition>>& listings,
                             diagnostic_report& report) {
  finding_sink sink(inputs, report);
  size_t count = 0, name_bytes = 0;
  std::vector<const std::vector<definition>*> parts;
  for (const auto* all : {&labels_files, &listings})
    for (const std::vector<definition>& part : *all) {
      parts.push_back(&part);
      count += part.size();
      for (const definition& d : part) name_bytes += d.name.size();
    }
  {
    defined_labels out;
    if (define_at_once(parts, count, name_bytes, out)) {
      mark_phase("define");
      return out;
    }
  }
  // A name defined twice, or more labels than hexlink takes: one after the
  // other, each reported where it is met.
  defined_labels out;
  // Room for the labels of a listing that hexlink takes, and no more: a
  // listing of millions of definitions of one name (each an error) would
  // otherwise reserve 40 bytes of labels and 24 of index for every one.
  out.index.reserve(std::min<size_t>(count, Label_rows + 1),
                    std::min<size_t>(name_bytes, Heap_size));
  out.labels.reserve(std::min<size_t>(count, Label_rows + 1));
  uint64_t name_heap = 0;
  auto define = [&](const definition& d) {
    bool added = false;
    const uint32_t number = out.index.add(d.name, d.hash, added, d.address);
    if (!added) {
      sink.add(check_duplicate(d, out.labels[number], inputs.labels_files));
      return;
    }
    out.labels.push_back({d.name, d.address, d.address_known, d.at.file, d.at.line, d.at.column});
    sink.add(check_label_count(d, out.labels.size()));
    const uint64_t before = name_heap;
    name_heap += label_name_cost(d.name.size());
    sink.add(check_name_heap(d, before, name_heap));
  };
  // The names and slots of those ahead asked for: each definition otherwise
  // waits for both (bench/README.md has the figures).
  constexpr size_t Ahead = 8;
  for (const auto* all : {&labels_files, &listings})
    for (const std::vector<definition>& part : *all) {
      for (size_t i = 0; i < part.size(); ++i) {
        if (i + Ahead < part.size()) {
          out.index.prefetch_slot(part[i + Ahead].hash);
          __builtin_prefetch(part[i + Ahead].name.data());
        }
        define(part[i]);
      }
    }
  mark_phase("define");
  return out;
}

// A note is known by where its word lies in memory: a note of a listing's
// definition that is not its label's names the word of one that is not.
void move_first_definitions(const layout_inputs& inputs, const defined_labels& defined,
                            diagnostic_list& diagnostics) {
  const auto in_listing = [&](const char* p) {
    for (size_t k = inputs.labels_files; k < inputs.texts.size(); ++k) {
      const std::string_view t = inputs.texts[k];
      if (std::less_equal<>()(t.data(), p) && std::less<>()(p, t.data() + t.size())) return true;
    }
    return false;
  };
  // The notes of one part's definitions of a name follow each other, all on
  // the same word: it is looked up, and its note made, once.
  const char* last_word = nullptr;
  std::optional<diagnostic> moved;  // last_word's note, when it is moved
  for (size_t i = 0; i < diagnostics.size(); ++i) {
    if (diagnostics.kind(i) != finding::first_definition) continue;
    const std::string_view word = diagnostics.word(i);
    if (word.data() != last_word) {
      last_word = word.data();
      moved.reset();
      if (word.size() < 2 || !in_listing(word.data())) continue;
      const std::string_view name = word.substr(0, word.size() - 1);  // less its ':'
      const uint32_t number = defined.index.find(name, name_index::hash_of(name));
      const label* const first = number != name_index::None ? &defined.labels[number] : nullptr;
      if (first != nullptr && first->name.data() != word.data()) {
        moved = diagnostic_of(inputs, {definition_locus(*first, inputs.labels_files),
                                       message::first_definition,
                                       {{"name", std::string(name)}}});
      }
    }
    if (moved) diagnostics.replace(i, *moved);
  }
}

}  // namespace hexlink
