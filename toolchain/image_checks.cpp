/*
 * Judges an image while it is laid out and once it is whole, and words what it finds. The checks
 * of a segment header return findings tied to a place in the listing, for the caller to turn into
 * diagnostics; those of the whole image return finished diagnostics through about_the_run, as they
 * have no source line to show. An empty result means the check passed. Nothing here changes the
 * image or keeps state between calls.
 */
#include "toolchain/image_checks.h"

#include <string>

#include "toolchain/elf_file.h"

namespace hexlink {

namespace {

// A diagnostic of the run as a whole, no file, no line, and the note of
// advice that follows its text, when it has one.
std::vector<diagnostic> about_the_run(message m, const message_args& args = {}) {
  std::vector<diagnostic> out{{"", 0, finding_of(m), message_text(m, args)}};
  // advice_of gives back the message itself when there is no advice, so equality means no note.
  if (const message advice = advice_of(m); advice != m)
    out.push_back({"", 0, finding_of(advice), message_text(advice, args)});
  return out;
}

}  // namespace

std::optional<found> check_start_as_name(const segment_header& h, uint32_t address) {
  if (!h.start_as_name) return {};
  return found{h.name_at,
               message::start_as_name,
               {{"name", std::string(h.name)},
                {"address", hex32(address)},
                {"example", "== name " + std::string(h.name)}}};
}

findings check_segment_overlap(const segment_header& h, uint32_t address) {
  findings out;
  if (!h.has_start || h.start >= address) return out;
  // The test above keeps this subtraction from wrapping: a start of 0x7c10 at address 0x7c20
  // overlaps by 16 bytes.
  const uint32_t overlap = address - h.start;
  out.push_back({h.start_at,
                 message::segment_overlap,
                 {{"name", std::string(h.name)},
                  {"start", hex32(h.start)},
                  {"overlap", bytes_count(overlap)},
                  {"address", hex32(address)}}});
  // Pushed after the finding it explains, since a report attaches a note to the diagnostic before
  // it.
  out.push_back({h.start_at,
                 message::segment_overlap_advice,
                 {{"overlap", bytes_count(overlap)}, {"address", hex32(address)}}});
  return out;
}

std::optional<found> check_image_growth(const segment_header& h, uint32_t address, uint64_t fill,
                                        uint64_t image_size) {
  // A header without fill passes even when the image is already past the limit, so only headers
  // that add fill are named. Reaching the limit exactly passes too.
  if (fill == 0 || image_size + fill <= Image_size_warned) return {};
  return found{h.start_at,
               message::oversized_image,
               {{"name", std::string(h.name)},
                {"start", hex32(h.start)},
                {"fill", bytes_count(fill)},
                {"address", hex32(address)},
                {"size", bytes_count(image_size + fill)},
                {"mib", std::to_string(Image_size_warned >> 20)}}};
}

std::optional<found> check_signature_fill(const segment_header& h, uint32_t address, uint64_t fill,
                                          uint64_t image_size) {
  // The fill covers offsets image_size up to, but not including, image_size + fill, and touching
  // either signature byte is enough. From offset 500, 10 bytes end just short of 510 and pass,
  // while 11 are reported; from 511, a single byte is.
  if (fill == 0 || image_size > Boot_signature_at + 1 || image_size + fill <= Boot_signature_at)
    return {};
  // A start of decimal digits alone that means more as a decimal number:
  // "32254" for 0x7dfe.
  const std::string_view word(
      reinterpret_cast<const char*>(h.start_at.line_begin) + h.start_at.column, h.start_at.width);
  uint64_t decimal = 0;
  // Nine digits at most keep the value below 2^32, so the cast to 32 bits further down loses
  // nothing.
  bool digits = !word.empty() && word.size() <= 9;
  for (char c : word) {
    digits = digits && c >= '0' && c <= '9';
    if (digits) decimal = decimal * 10 + static_cast<uint64_t>(c - '0');
  }
  // A word worth the same in both readings, such as a lone "7", gets no hint.
  const bool as_decimal = digits && decimal != h.start;
  return found{
      h.start_at,
      message::no_boot_signature_fill,
      {{"fill", bytes_count(fill)},
       {"from", hex32(address)},
       {"name", std::string(h.name)},
       {"start", hex32(h.start)},
       {"decimal", as_decimal ? message_text(message::no_boot_signature_decimal,
                                             {{"word", std::string(word)},
                                              {"start", short_hex(h.start)},
                                              {"hex", short_hex(static_cast<uint32_t>(decimal))}})
                              : std::string()}}};
}

// The padded size decides: 513 bytes padded to 1024 do not fit a pad_to of 600, though the bare
// image would. The text mentions sectors only where rounding changed the size.
std::vector<diagnostic> check_pad_to(uint64_t size, uint64_t padded, uint64_t pad_to) {
  if (pad_to >= padded) return {};
  return about_the_run(
      message::image_too_large_to_pad,
      {{"size", bytes_count(size)},
       {"sectors", padded != size ? message_text(message::image_too_large_in_sectors,
                                                 {{"padded", bytes_count(padded)}})
                                  : std::string()},
       {"pad_to", bytes_count(pad_to)}});
}

// Compares character by character, so both hashes must be in lowercase, as image_sha256 and
// parse_sha256 give them.
std::vector<diagnostic> check_image_hash(const std::string& actual, const std::string& expected) {
  if (actual == expected) return {};
  return about_the_run(message::image_hash_differs, {{"actual", actual}, {"expected", expected}});
}

std::vector<diagnostic> check_elf_size(uint64_t size) {
  if (size <= Elf_file_room) return {};
  return about_the_run(message::elf_too_large,
                       {{"size", bytes_count(size)}, {"room", bytes_count(Elf_file_room)}});
}

std::vector<diagnostic> check_boot_signature(const boot_image& image,
                                             const std::vector<diagnostic>& moved) {
  if (image.has_boot_signature()) return {};
  // A fill noted earlier counts only now that the signature is known to be missing, and it takes
  // precedence over the general messages because it names the header.
  if (!moved.empty()) return moved;
  if (image.size() < Boot_signature_at + 2)
    return about_the_run(message::no_boot_signature_short, {{"size", bytes_count(image.size())}});
  return about_the_run(message::no_boot_signature);
}

}  // namespace hexlink
