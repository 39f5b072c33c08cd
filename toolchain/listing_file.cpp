#include "toolchain/listing_file.h"

#include <algorithm>

#include "toolchain/byte_words.h"

namespace hexlink {

namespace {

// Bytes shown on one row; a line that produced more continues on the rows
// below it, each with its own address.
constexpr size_t Row_bytes = 8;
// Room for the bytes of a row, "xx " each.
constexpr size_t Bytes_column = Row_bytes * 3;

std::string address_text(uint32_t address) {
  return hex32(address).substr(2);
}

}  // namespace

// "FILE:LINE  ADDRESS  BYTES  SOURCE", the place padded to the widest one,
// one row per line of the listings; a segment header's fill as one row that
// says how much and up to where.
std::string listing_file_text(const layout_result& layout) {
  size_t place_width = 0;
  std::vector<std::string> places;
  places.reserve(layout.lines.size());
  for (const line_record& l : layout.lines) {
    places.push_back(layout.names[l.file] + ":" + std::to_string(l.line));
    place_width = std::max(place_width, places.back().size());
  }
  const uint8_t* const bytes = layout.image.held_bytes();
  std::string out;
  for (size_t i = 0; i < layout.lines.size(); ++i) {
    const line_record& l = layout.lines[i];
    std::string place = places[i];
    place.append(place_width - place.size(), ' ');
    uint32_t address = l.address;
    size_t b = l.bytes_begin;
    bool first = true;
    do {
      std::string row = first ? place : std::string(place_width, ' ');
      row += "  ";
      row += address_text(address);
      row += "  ";
      std::string shown;
      const size_t n = std::min(Row_bytes, l.bytes_end - b);
      for (size_t k = 0; k < n; ++k) {
        shown += Hex_digits[bytes[b + k] >> 4];
        shown += Hex_digits[bytes[b + k] & 0xf];
        shown += ' ';
      }
      shown.resize(Bytes_column, ' ');
      row += shown;
      if (first) {
        row += ' ';
        row += l.text;
      }
      while (!row.empty() && row.back() == ' ') row.pop_back();
      out += row + "\n";
      b += n;
      address += static_cast<uint32_t>(n);
      first = false;
    } while (b < l.bytes_end);
    if (l.fill > 0) {
      out.append(place_width + 2, ' ');
      out += address_text(address);
      out += "  (";
      out += bytes_count(l.fill);
      out += " of zero fill, to ";
      out += hex32(address + static_cast<uint32_t>(l.fill));
      out += ")\n";
    }
  }
  return out;
}

}  // namespace hexlink
