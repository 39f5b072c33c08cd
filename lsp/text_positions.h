// Places in a document as the protocol gives them and as the toolchain
// does: the protocol counts a line's columns in UTF-16 code units, the
// toolchain in bytes from the line's start. A byte that is not part of a
// well-formed UTF-8 character counts one unit, as the replacement character
// a client shows for it would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hexlink::lsp {

// A place as the protocol has it: the line from 0, the column in UTF-16
// code units from 0.
struct position {
  uint32_t line = 0;
  uint32_t character = 0;
  bool operator==(const position&) const = default;
};
struct range {
  position start;
  position end;
};

// The UTF-16 code units of the bytes of a line.
uint32_t utf16_length(std::string_view bytes);
// The byte of `line` at which UTF-16 column `units` stands: the end of the
// line past its last, and the start of a character that it falls inside.
size_t byte_at_units(std::string_view line, uint32_t units);

// The line numbered `n` (from 0) of a text, without its newline, and where
// it begins; past the last line, an empty one at the text's end.
struct text_line {
  size_t begin;
  std::string_view bytes;
};
text_line line_of(std::string_view text, uint32_t n);
// The byte of the text at a protocol position, clamped to its line's end
// and, past the last line, to the text's end.
size_t offset_of(std::string_view text, const position& p);

// A range on line `line` (from 0) of the bytes [begin, end) of its text.
range range_on_line(uint32_t line, std::string_view text, size_t begin, size_t end);

// A file's URI from its absolute path, and back: "file://" and the path,
// each byte other than the unreserved ones and '/' written as %XX. A URI
// that is not a file's gives an empty path.
std::string uri_of_path(std::string_view path);
std::string path_of_uri(std::string_view uri);

}  // namespace hexlink::lsp
