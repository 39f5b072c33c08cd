// The names of the labels that the toolchain's programs lay out, for the
// look-up of every reference: from a name to its label's number.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyed_hash.h"
#include "platform/word.h"
#include "toolchain/fresh_pages.h"

namespace hexlink {

// The names of the labels, for the look-up of every reference: open
// addressing over a power-of-two array of slots, each a name's hash and the
// place of its entry in one block of entries (the label's number, a value
// entered with it, the name's size, the name), so that a look-up touches two
// places. A probe starts at the slot of the hash's low bits and goes on slot
// by slot; the slots are at most half taken. The hash is the filter's, keyed
// afresh every run, so a listing cannot choose names whose probes all start
// in one place (which made every look-up walk all of them); a slot keeps the
// whole hash, so growing places every name again without hashing it anew.
// The value is what a look-up wants besides the number (the label's address,
// for the references): read from the entry's line, not from a record of
// labels elsewhere in memory.
class name_index {
 public:
  static constexpr uint32_t None = UINT32_MAX;

  // What a look-up finds: the label's number (None for none) and the value
  // entered with it (0 for none).
  struct hit {
    uint32_t label;
    uint32_t value;
  };

  name_index() : slots_(Initial_slots) {}

  // The filter's hash of label names (hash_label_name, resolve/label_table.h),
  // keyed for the run: the same name hashes alike on every thread of one run.
  // Its keyed hash is inlined here, not called through the filter's
  // function: on c, 196,000 references and 32,768 definitions are hashed, and
  // the call and the hash's own setup, once per name, took 0.25 ms of the
  // look-ups' 5.7 on one core (bench/README.md).
  static uint32_t hash_of(std::string_view s) {
    return static_cast<uint32_t>(
        keyed_hash(reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint32_t>(s.size())));
  }

  // Asks the memory for the slot where a look-up of hash h starts, and, once
  // that slot is at hand, for the entry it points to: a look-up that comes
  // soon after waits for neither (bench/README.md has what it saves).
  void prefetch_slot(uint32_t h) const { __builtin_prefetch(&slots_[h & mask()]); }
  void prefetch_entry(uint32_t h) const {
    const slot& s = slots_[h & mask()];
    if (s.entry != 0) __builtin_prefetch(entries_.data() + s.entry);
  }
  // The label of the name, whose hash is h, and its value.
  hit look_up(std::string_view name, uint32_t h) const {
    for (size_t i = h & mask();; i = (i + 1) & mask()) {
      const slot& s = slots_[i];
      if (s.entry == 0) return {None, 0};
      if (s.hash == h && holds(s.entry, name)) return {label_at(s.entry), value_at(s.entry)};
    }
  }
  // The label of the name, whose hash is h, or None.
  uint32_t find(std::string_view name, uint32_t h) const { return look_up(name, h).label; }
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
    entries_.reserve(1 + Header * names + bytes);
  }
  // Room for exactly `names` names of `bytes` bytes in all, to be entered
  // at once from several threads by enter: the labels numbered, and their
  // entries placed, in advance.
  // Both blocks are written all over here; with `pages_at_once`, their
  // pages are made in one call each before they are zeroed (fresh_pages.h).
  void prepare(size_t names, size_t bytes, bool pages_at_once = false) {
    size_t slots = slots_.size();
    while (2 * names > slots) slots *= 2;
    if (count_ == 0 && slots != slots_.size()) {
      std::vector<slot> fresh;
      fresh.reserve(slots);
      if (pages_at_once) make_pages(fresh.data(), slots * sizeof(slot));
      fresh.assign(slots, slot{});
      slots_.swap(fresh);
    }
    while (2 * names > slots_.size()) grow();
    const size_t size = 1 + Header * names + bytes;
    entries_.reserve(size);
    if (pages_at_once) make_pages(entries_.data(), size);
    entries_.assign(size, '\0');
    count_ = static_cast<uint32_t>(names);
  }
  // The place of the entry of label `label`, whose names before it take
  // `bytes_before` bytes: entries follow each other in the order of their
  // labels.
  static uint32_t entry_of(uint32_t label, size_t bytes_before) {
    return static_cast<uint32_t>(1 + Header * size_t{label} + bytes_before);
  }
  // Enters label `label`, of a prepared index, as the name whose hash is h,
  // with `value`, its entry at `entry` (entry_of); safe on threads at once,
  // each entering labels of their own. False, and nothing entered, when
  // another label has the name: the index then holds neither in order, and
  // is of no use.
  bool enter(uint32_t label, uint32_t entry, std::string_view name, uint32_t h,
             uint32_t value = 0) {
    write_entry(entries_.data() + entry, label, value, name);
    const slot mine{h, entry};
    for (size_t i = h & mask();; i = (i + 1) & mask()) {
      std::atomic_ref<slot> at(slots_[i]);
      slot s = at.load(std::memory_order_acquire);
      while (s.entry == 0) {
        if (at.compare_exchange_weak(s, mine, std::memory_order_acq_rel)) return true;
      }
      if (s.hash == h && holds(s.entry, name)) return false;
    }
  }
  // Adds the name as the next label, with `value`, numbered from 0 in the
  // order added, and returns its number; a name already there keeps its
  // label and value, and its label is returned with `added` false.
  uint32_t add(std::string_view name, uint32_t h, bool& added, uint32_t value = 0) {
    size_t i = h & mask();
    for (;; i = (i + 1) & mask()) {
      const slot& s = slots_[i];
      if (s.entry == 0) break;
      if (s.hash == h && holds(s.entry, name)) {
        added = false;
        return label_at(s.entry);
      }
    }
    const uint32_t label = count_++;
    // Entries begin one byte into the block, so that 0 marks a free slot.
    if (entries_.empty()) entries_.push_back('\0');
    const auto entry = static_cast<uint32_t>(entries_.size());
    entries_.resize(entries_.size() + Header + name.size());
    write_entry(entries_.data() + entry, label, value, name);
    slots_[i] = {h, entry};
    if (2 * size_t{count_} > slots_.size()) grow();
    added = true;
    return label;
  }

 private:
  static constexpr size_t Initial_slots = size_t{1} << 10;
  // An entry: the label's number, the value and the name's size, four bytes
  // each, then the name.
  static constexpr size_t Header = 12;
  // Eight bytes, aligned as eight: entered at once by one exchange.
  struct alignas(8) slot {
    uint32_t hash = 0;   // the name's hash
    uint32_t entry = 0;  // where its entry begins; 0: the slot is free
  };

  static void write_entry(char* at, uint32_t label, uint32_t value, std::string_view name) {
    const auto size = static_cast<uint32_t>(name.size());
    std::memcpy(at, &label, sizeof label);
    std::memcpy(at + 4, &value, sizeof value);
    std::memcpy(at + 8, &size, sizeof size);
    std::memcpy(at + Header, name.data(), name.size());
  }
  uint32_t label_at(uint32_t entry) const { return load32(entries_.data() + entry); }
  uint32_t value_at(uint32_t entry) const { return load32(entries_.data() + entry + 4); }
  // Whether the entry's name is `name`, byte for byte; most names are
  // shorter than 16 bytes, compared in overlapping words without a call
  // (same_bytes).
  bool holds(uint32_t entry, std::string_view name) const {
    const char* const e = entries_.data() + entry;
    return load32(e + 8) == name.size() &&
           same_bytes(reinterpret_cast<const uint8_t*>(e + Header),
                      reinterpret_cast<const uint8_t*>(name.data()), name.size());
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
