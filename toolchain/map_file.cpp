#include "toolchain/map_file.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <string_view>

#include "toolchain/image.h"

namespace hexlink {

namespace {

std::string place_of(const layout_result& layout, uint32_t file, uint32_t line) {
  return layout.names[file] + ":" + std::to_string(line);
}

std::string padded(std::string text, size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

// What a label names, as the decoding of the image found it: "code" where
// an instruction of the flow begins, "data" at any other byte of the image
// (an operand inside an instruction included), "-" where the image has no
// byte (a labels file's address below it, a label past its end).
std::string_view kind_of(uint32_t address, const layout_result& layout,
                         const std::vector<instruction_span>& code) {
  if (address < Image_start || address >= layout.end_address) return "-   ";
  const auto s =
      std::lower_bound(code.begin(), code.end(), address,
                       [](const instruction_span& span, uint32_t a) { return span.address < a; });
  return s != code.end() && s->address == address ? "code" : "data";
}

}  // namespace

// The segments in image order, each with what fills the image before it,
// how much room lies between its end and the next one's start, and where it
// lies in the image: its offset, and the 512-byte sectors it takes, the
// first (its LBA, for a disk address packet) and their count; a segment the
// code before it overlaps says so. Then the labels, sorted by address (those
// of one address in the order they were defined), each marked code or
// data, and those that no reference names.
std::string map_file_text(const layout_result& layout, uint64_t image_size,
                          std::string_view sha256) {
  std::string out = "Segments\n";
  out +=
      "  start       end         size        fill before  free after   offset       LBA  "
      "sectors  name\n";
  const std::vector<segment>& segments = layout.segments;
  uint64_t offset = 0;  // in the image, of the segment at hand
  for (size_t i = 0; i < segments.size(); ++i) {
    const segment& s = segments[i];
    offset += s.fill;
    const uint64_t size = s.end - s.start;
    const uint64_t at = offset;
    offset += size;
    // The bytes before the first header are a segment only when there are
    // some.
    if (s.name.empty() && s.line == 0 && s.end == s.start && segments.size() > 1) continue;
    out += "  " + hex32(s.start) + "  " + hex32(s.end) + "  " + padded(std::to_string(size), 10) +
           "  " + padded(std::to_string(s.fill), 11) + "  ";
    out += i + 1 < segments.size() ? padded(std::to_string(segments[i + 1].fill), 10)
                                   : padded("-", 10);
    const uint64_t first = at / Sector_size;
    const uint64_t sectors = size == 0 ? 0 : (at + size + Sector_size - 1) / Sector_size - first;
    out += "  " + padded(std::to_string(at), 9) + "  " + padded(std::to_string(first), 6) + "  " +
           padded(std::to_string(sectors), 7) + "  ";
    out += s.line == 0 ? std::string("(before the first header)")
                       : std::string(s.name) + " (" + place_of(layout, s.file, s.line) + ")";
    if (s.overlap > 0)
      out += "  overlapped: the code before it runs " + bytes_count(s.overlap) +
             " past its start " + hex32(s.start - s.overlap);
    out += "\n";
  }
  const uint64_t sectors = (image_size + Sector_size - 1) / Sector_size;
  out += "\nImage: " + bytes_count(image_size) + ", " + std::to_string(sectors) +
         (sectors == 1 ? " sector" : " sectors") + " of " + std::to_string(Sector_size) +
         " bytes, from " + hex32(Image_start) + "\n";
  out += "SHA-256: " + std::string(sha256) + "\n";
  out += "\nLabels\n";
  std::vector<size_t> order(layout.labels.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return layout.labels[a].address < layout.labels[b].address;
  });
  const std::vector<instruction_span>& code = layout.instructions;
  size_t width = 0;
  for (const label& l : layout.labels) width = std::max(width, l.name.size());
  width = std::min<size_t>(width, 40);
  for (size_t i : order) {
    const label& l = layout.labels[i];
    std::string name(l.name);
    if (name.size() < width) name.append(width - name.size(), ' ');
    out += "  " + hex32(l.address) + "  " + std::string(kind_of(l.address, layout, code)) + "  " +
           name + "  " + place_of(layout, l.file, l.line) + "\n";
  }
  // In the order of the labels: a labels file's first, then the listings'.
  std::string unreferenced;
  for (size_t i = 0; i < layout.referenced.size() && i < layout.labels.size(); ++i) {
    if (layout.referenced[i]) continue;
    const label& l = layout.labels[i];
    std::string name(l.name);
    if (name.size() < width) name.append(width - name.size(), ' ');
    unreferenced +=
        "  " + hex32(l.address) + "  " + name + "  " + place_of(layout, l.file, l.line) + "\n";
  }
  if (!unreferenced.empty()) out += "\nLabels no reference names\n" + unreferenced;
  return out;
}

}  // namespace hexlink
