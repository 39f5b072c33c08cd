// The names of the labels that the toolchain's programs lay out, for the
// look-up of every reference: from a name to its label's number.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "resolve/label_table.h"

namespace hexlink {

// The names of the labels, for the look-up of every reference: open
// addressing over a power-of-two array of slots, each a name's hash and the
// place of its entry in one block of entries (the label's
// number, the name's size, the name), so that a look-up touches two places.
// A probe starts at the slot of the hash's low bits and goes on slot by slot;
// the slots are at most half taken. The hash is the filter's, keyed afresh
// every run, so a listing cannot choose names whose probes all start in one
// place (which made every look-up walk all of them); a slot keeps the whole
// hash, so growing places every name again without hashing it anew.
class name_index {
 public:
  static constexpr uint32_t None = UINT32_MAX;

  name_index() : slots_(Initial_slots) {}

  // The filter's hash of label names (resolve/label_table.h), keyed for the
  // run: the same name hashes alike on every thread of one run.
  static uint32_t hash_of(std::string_view s) {
    return hash_label_name(reinterpret_cast<const uint8_t*>(s.data()),
                           static_cast<uint32_t>(s.size()));
  }

  // Asks the memory for the slot where a look-up of hash h starts, and, once
  // that slot is at hand, for the entry it points to: a look-up that comes
  // soon after waits for neither (bench/README.md has what it saves).
  void prefetch_slot(uint32_t h) const { __builtin_prefetch(&slots_[h & mask()]); }
  void prefetch_entry(uint32_t h) const {
    const slot& s = slots_[h & mask()];
    if (s.entry != 0) __builtin_prefetch(entries_.data() + s.entry);
  }

  // The label of the name, whose hash is h, or None.
  uint32_t find(std::string_view name, uint32_t h) const {
    for (size_t i = h & mask();; i = (i + 1) & mask()) {
      const slot& s = slots_[i];
      if (s.entry == 0) return None;
      if (s.hash == h && name_at(s.entry) == name) return label_at(s.entry);
    }
  }
  // The most slots in a row that are taken, wrapping round: no look-up reads
  // more slots than that and one more. Reads every slot; for the tests of
  // the index's worst case.
  size_t longest_run() const {
    size_t start = 0;
    while (start < slots_.size() && slots_[start].entry != 0) ++start;
    if (start == slots_.size()) return slots_.size();
    size_t longest = 0;
    size_t run = 0;
    for (size_t k = 1; k <= slots_.size(); ++k) {
      run = slots_[(start + k) & mask()].entry == 0 ? 0 : run + 1;
      longest = run > longest ? run : longest;
    }
    return longest;
  }
  // Room for `names` names of `bytes` bytes in all, so that adding them
  // neither grows the slots nor moves the entries.
  void reserve(size_t names, size_t bytes) {
    while (2 * names > slots_.size()) grow();
    entries_.reserve(1 + 8 * names + bytes);
  }
  // Room for exactly `names` names of `bytes` bytes in all, to be entered
  // at once from several threads by enter: the labels numbered, and their
  // entries placed, in advance.
  void prepare(size_t names, size_t bytes) {
    size_t slots = slots_.size();
    while (2 * names > slots) slots *= 2;
    if (count_ == 0 && slots != slots_.size()) slots_.assign(slots, slot{});
    while (2 * names > slots_.size()) grow();
    entries_.assign(1 + 8 * names + bytes, '\0');
    count_ = static_cast<uint32_t>(names);
  }
  // The place of the entry of label `label`, whose names before it take
  // `bytes_before` bytes: entries follow each other in the order of their
  // labels.
  static uint32_t entry_of(uint32_t label, size_t bytes_before) {
    return static_cast<uint32_t>(1 + 8 * size_t{label} + bytes_before);
  }
  // Enters label `label`, of a prepared index, as the name whose hash is h,
  // its entry at `entry` (entry_of); safe on threads at once, each entering
  // labels of their own. False, and nothing entered, when another label
  // has the name: the index then holds neither in order, and is of no use.
  bool enter(uint32_t label, uint32_t entry, std::string_view name, uint32_t h) {
    const auto size = static_cast<uint32_t>(name.size());
    std::memcpy(entries_.data() + entry, &label, sizeof label);
    std::memcpy(entries_.data() + entry + 4, &size, sizeof size);
    std::memcpy(entries_.data() + entry + 8, name.data(), name.size());
    const slot mine{h, entry};
    for (size_t i = h & mask();; i = (i + 1) & mask()) {
      std::atomic_ref<slot> at(slots_[i]);
      slot s = at.load(std::memory_order_acquire);
      while (s.entry == 0) {
        if (at.compare_exchange_weak(s, mine, std::memory_order_acq_rel)) return true;
      }
      if (s.hash == h && name_at(s.entry) == name) return false;
    }
  }
  // Adds the name as the next label, numbered from 0 in the order added, and
  // returns its number; a name already there keeps its label, which is
  // returned with `added` false.
  uint32_t add(std::string_view name, uint32_t h, bool& added) {
    size_t i = h & mask();
    for (;; i = (i + 1) & mask()) {
      const slot& s = slots_[i];
      if (s.entry == 0) break;
      if (s.hash == h && name_at(s.entry) == name) {
        added = false;
        return label_at(s.entry);
      }
    }
    const uint32_t label = count_++;
    // Entries begin one byte into the block, so that 0 marks a free slot.
    if (entries_.empty()) entries_.push_back('\0');
    const auto entry = static_cast<uint32_t>(entries_.size());
    const auto size = static_cast<uint32_t>(name.size());
    entries_.append(reinterpret_cast<const char*>(&label), sizeof label);
    entries_.append(reinterpret_cast<const char*>(&size), sizeof size);
    entries_ += name;
    slots_[i] = {h, entry};
    if (2 * size_t{count_} > slots_.size()) grow();
    added = true;
    return label;
  }

 private:
  static constexpr size_t Initial_slots = size_t{1} << 10;
  // Eight bytes, aligned as eight: entered at once by one exchange.
  struct alignas(8) slot {
    uint32_t hash = 0;   // the name's hash
    uint32_t entry = 0;  // where its entry begins; 0: the slot is free
  };

  uint32_t label_at(uint32_t entry) const {
    uint32_t label;
    std::memcpy(&label, entries_.data() + entry, sizeof label);
    return label;
  }
  std::string_view name_at(uint32_t entry) const {
    uint32_t size;
    std::memcpy(&size, entries_.data() + entry + 4, sizeof size);
    return {entries_.data() + entry + 8, size};
  }
  size_t mask() const { return slots_.size() - 1; }
  void grow() {
    std::vector<slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const slot& s : old) {
      if (s.entry == 0) continue;
      size_t i = s.hash & mask();
      while (slots_[i].entry != 0) i = (i + 1) & mask();
      slots_[i] = s;
    }
  }

  std::vector<slot> slots_;
  std::string entries_;
  uint32_t count_ = 0;
};

}  // namespace hexlink
