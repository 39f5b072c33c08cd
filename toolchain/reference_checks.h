// The checks of a reference, once every label is known: the label it names,
// its metadata, and whether its label's address fits what is written. Each
// check is a condition and the finding it makes: resolve_references asks
// passes_reference_checks, the conditions alone, of every reference (most
// pass, and are not reported), and check_reference of the few that fail.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "resolve/listing_words.h"
#include "toolchain/layout_records.h"

namespace hexlink {

// Whether a disp8 from the end of a line reaches the label.
constexpr bool distance_fits_disp8(uint32_t address, uint32_t end_of_line) {
  const auto distance = static_cast<int32_t>(address - end_of_line);
  return distance >= -128 && distance <= 127;
}

// Whether an absolute field narrower than 32 bits keeps a label's address:
// one that fits its bits, or a small negative number (a constant of a labels
// file, say) that the instruction sign-extends back.
constexpr bool field_holds(field f, uint32_t address) {
  const int32_t width = width_of(f);
  if (f == field::none || measured_from_of(f) != measured_from::absolute || width >= 4) return true;
  const uint32_t bits = 8 * static_cast<uint32_t>(width);
  return address >> bits == 0 || address >= ~uint32_t{0} << (bits - 1);
}

// The conditions of the checks, each that of the check below it in
// check_reference. `to` is the label the reference names, null for none, and
// `address` its address; `to` is read only when the address fails, so that
// the look-ups of passing references touch no label's record.
inline bool names_no_label(const label* to) {
  return to == nullptr;
}
inline bool lacks_metadata(const reference& r) {
  return r.written_as() == field::none;
}
inline bool widths_differ(const reference& r) {
  return width_of(r.written_as()) != static_cast<int32_t>(r.counted);
}
inline bool truncates(const reference& r, const label* to, uint32_t address) {
  return to != nullptr && !widths_differ(r) && !field_holds(r.written_as(), address) &&
         to->address_known;
}
inline bool misses_disp8(const reference& r, const label* to, uint32_t address) {
  return to != nullptr && r.written_as() == field::disp8 &&
         !distance_fits_disp8(address, r.end_of_line) && to->address_known;
}

// Whether a reference passes every check of check_reference.
inline bool passes_reference_checks(const reference& r, const label* to, uint32_t address) {
  return !names_no_label(to) && !lacks_metadata(r) && !widths_differ(r) &&
         !truncates(r, to, address) && !misses_disp8(r, to, address);
}

// The references of a name defined nowhere after its first, for the note
// that follows its one error: the distinct lines they stand on (the first
// Listed of them), and where the second stands.
struct name_references {
  static constexpr size_t Listed = 8;
  size_t first;  // the reference reported
  locus second{};
  uint32_t lines = 0;
  std::array<std::pair<uint32_t, uint32_t>, Listed> shown{};  // file, line
  std::pair<uint32_t, uint32_t> last{UINT32_MAX, 0};

  void add(const locus& at) {
    if (lines == 0 && last.first == UINT32_MAX) second = at;
    const std::pair<uint32_t, uint32_t> here{at.file, at.line};
    if (here == last) return;
    last = here;
    if (lines < Listed) shown[lines] = here;
    ++lines;
  }
};

// A reference as its checks see it.
struct reference_view {
  const reference& r;
  size_t number;  // among all the references, in listing order
  std::string_view word;
  std::string_view datum;  // the name it refers to
  const label* to;         // null for a name defined nowhere
  locus at;                // of the word
};

// The error of a name defined nowhere, at the reference `word`: made only
// when it is shown (diagnostic::text_of_word), since there may be hundreds
// of thousands, each text longer than its line.
std::string undefined_label_text(std::string_view word);
// The note that follows it, unless a label it suggests takes its place.
std::string undefined_label_advice_text(std::string_view word);
// Whether a name reads as a sum, "text+1": a label's name and an offset.
bool names_a_sum(std::string_view name);

// Whether a reference is one of those of a name defined nowhere, which are
// reported once for each name (a word that spells a byte is reported as a
// byte instead).
bool is_undefined_name(const reference_view& v);

// Every check of a reference, in emission's order: the label is looked up
// first, then the metadata. A name defined nowhere is reported at its first
// reference only (`undefined` is its record there, and null at the others).
findings check_reference(const reference_view& v, const name_references* undefined,
                         const layout_inputs& inputs);

}  // namespace hexlink
