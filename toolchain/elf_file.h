// The image as an ELF file for a debugger: an ELF32 executable for the
// Intel 80386 whose one loadable segment is the image at its addresses
// (fills and padding included, so that objcopy -O binary gives the image
// back byte for byte), a symbol for every label, and DWARF line information
// that maps every byte of the listings to its file and line.
//
// Written by hand, not with libelf: the file is one segment, eight sections
// and a line program, each a few fields, and libelf would want the whole
// image in memory as its data (a header's fill may be gigabytes, which the
// image holds as a length) and write the file to a descriptor of its own,
// past the temporary that replaces the output whole (output_file.h). Here
// the headers, symbols and DWARF are made first, in memory, and the image
// goes out between them in its pieces, as it does to the image file.
//
// The line information is DWARF 4, which every gdb reads: one compilation
// unit for all the listings (named after the first, the working directory
// its directory), whose line program has a file for each listing, its
// directory as the listing was named (relative to the unit's directory).
// A row starts at every line that holds bytes or is followed by a header's
// fill; the fill belongs to the header's line.
//
// A label's symbol is typed by the code the layout found
// (layout_result::instructions): a function where an instruction starts,
// an object where no instruction covers its byte, and no type where that
// is not known (no instructions recorded, or a label outside the image or
// inside an instruction). Its size runs to the next label's address, or to
// the end of the listing's bytes for the last.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "toolchain/image.h"
#include "toolchain/layout.h"

namespace hexlink {

// The most bytes an ELF32 file can hold: its offsets are 32 bits.
inline constexpr uint64_t Elf_file_room = uint64_t{0xffffffff};

// What a label's symbol says it is (STT_FUNC, STT_OBJECT, STT_NOTYPE).
enum class symbol_kind : uint8_t { unknown, code, data };

// The kind of the label at `address` by the instructions of the image's
// code, in address order; unknown when there are none.
symbol_kind symbol_kind_at(uint32_t address, std::span<const instruction_span> instructions);

// An ELF file of a layout, the image in the middle: the bytes before it
// (the ELF header and the program header) and after it (the symbols, the
// DWARF and the section headers).
class elf_file {
 public:
  // `working_directory` names the unit's directory, against which the
  // listings' relative names are read; `producer` is what made the file.
  elf_file(const layout_result& layout, std::string_view working_directory,
           std::string_view producer);

  // The file's size in bytes; more than Elf_file_room cannot be written.
  uint64_t size() const { return head_.size() + image_size_ + tail_.size(); }

  // The file's bytes in order, as pieces handed to `write` (a function of a
  // string_view returning 0 or a negated error number). Returns 0, or the
  // first error.
  template <class Write>
  int32_t write(const boot_image& image, Write&& write) const {
    if (const int32_t r = write(std::string_view(head_)); r < 0) return r;
    if (const int32_t r = image.write(write); r < 0) return r;
    return write(std::string_view(tail_));
  }

 private:
  std::string head_;
  uint64_t image_size_ = 0;
  std::string tail_;
};

}  // namespace hexlink
