#include "toolchain/elf_file.h"

#include <elf.h>

#include <algorithm>
#include <map>
#include <vector>

namespace hexlink {

namespace {

// Bytes in the order ELF and DWARF want them here: little-endian, as the
// 80386's.
struct bytes_out {
  std::string bytes;

  void u8(uint32_t v) { bytes.push_back(static_cast<char>(v & 0xff)); }
  void u16(uint32_t v) {
    u8(v);
    u8(v >> 8);
  }
  void u32(uint64_t v) {
    for (int i = 0; i < 4; ++i) u8(static_cast<uint32_t>(v >> (8 * i)));
  }
  void uleb(uint64_t v) {
    do {
      const uint32_t low = v & 0x7f;
      v >>= 7;
      u8(v != 0 ? low | 0x80 : low);
    } while (v != 0);
  }
  void sleb(int64_t v) {
    for (bool more = true; more;) {
      const uint32_t low = static_cast<uint32_t>(v) & 0x7f;
      v >>= 7;  // arithmetic: the sign is kept
      more = !((v == 0 && (low & 0x40) == 0) || (v == -1 && (low & 0x40) != 0));
      u8(more ? low | 0x80 : low);
    }
  }
  void text(std::string_view s) {
    bytes += s;
    bytes.push_back('\0');
  }
  void align(size_t to) {
    while (bytes.size() % to != 0) bytes.push_back('\0');
  }
  size_t size() const { return bytes.size(); }
};

constexpr uint32_t Elf_header_size = sizeof(Elf32_Ehdr);
constexpr uint32_t Program_header_size = sizeof(Elf32_Phdr);
constexpr uint32_t Section_header_size = sizeof(Elf32_Shdr);
constexpr uint32_t Symbol_size = sizeof(Elf32_Sym);
// Where the image begins in the file: right after the two headers, at an
// offset that is its address modulo the segment's alignment (4).
constexpr uint32_t Image_offset = Elf_header_size + Program_header_size;
constexpr uint32_t Segment_alignment = 4;
static_assert(Image_offset % Segment_alignment == Image_start % Segment_alignment);

// The sections, in the order of their headers; 0 is the null section.
enum section : uint32_t {
  no_section,
  text_section,
  symtab_section,
  strtab_section,
  abbrev_section,
  info_section,
  line_section,
  shstrtab_section,
  section_count
};
constexpr std::string_view Section_names[section_count] = {
    "", ".text", ".symtab", ".strtab", ".debug_abbrev", ".debug_info", ".debug_line", ".shstrtab"};

// DWARF's numbers that the unit and its line program use (DWARF 4, 7.5
// and 6.2).
constexpr uint32_t Dwarf_version = 4;
constexpr uint32_t DW_TAG_compile_unit = 0x11;
constexpr uint32_t DW_CHILDREN_no = 0;
constexpr uint32_t DW_AT_name = 0x03, DW_AT_stmt_list = 0x10, DW_AT_low_pc = 0x11,
                   DW_AT_high_pc = 0x12, DW_AT_language = 0x13, DW_AT_comp_dir = 0x1b,
                   DW_AT_producer = 0x25;
constexpr uint32_t DW_FORM_addr = 0x01, DW_FORM_data2 = 0x05, DW_FORM_data4 = 0x06,
                   DW_FORM_string = 0x08, DW_FORM_sec_offset = 0x17;
// gdb shows a unit of this language as assembler.
constexpr uint32_t DW_LANG_Mips_Assembler = 0x8001;
constexpr uint32_t DW_LNS_copy = 1, DW_LNS_advance_pc = 2, DW_LNS_advance_line = 3,
                   DW_LNS_set_file = 4;
constexpr uint32_t DW_LNE_end_sequence = 1, DW_LNE_set_address = 2;
// The line program's header: no special opcodes are used (each row is
// advance_pc, advance_line and copy), but the header still says how they
// would be read.
constexpr int32_t Line_base = -5;
constexpr uint32_t Line_range = 14;
constexpr uint32_t Opcode_base = 13;
constexpr uint8_t Standard_opcode_lengths[Opcode_base - 1] = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};

// A row of the line table: a line and the bytes it covers, its own and a
// header's fill after it.
struct line_row {
  uint32_t file;  // in the line program's file table, from 1
  uint32_t line;
  uint32_t address;
  uint64_t end;  // past its last byte: may be 2^32
};

// The directory a listing was named in and its name there: "a/b.hex" is
// "a" and "b.hex"; a name without '/' is in the unit's directory ("").
std::pair<std::string_view, std::string_view> split_name(std::string_view name) {
  const size_t slash = name.rfind('/');
  if (slash == std::string_view::npos) return {{}, name};
  return {slash == 0 ? name.substr(0, 1) : name.substr(0, slash), name.substr(slash + 1)};
}

struct line_information {
  std::string abbrev;
  std::string info;
  std::string line;
};

line_information dwarf_of(const layout_result& layout, std::string_view working_directory,
                          std::string_view producer) {
  // The file table: every input that has a row, in the order of the
  // inputs, each with its directory.
  const auto has_row = [](const line_record& l) {
    return l.bytes_end > l.bytes_begin || l.fill > 0;
  };
  std::map<uint32_t, uint32_t> file_numbers;  // input -> file, from 1
  for (const line_record& l : layout.lines)
    if (has_row(l)) file_numbers.emplace(l.file, 0);
  uint32_t number = 0;
  for (auto& [input, file] : file_numbers) file = ++number;
  std::vector<line_row> rows;
  for (const line_record& l : layout.lines)
    if (has_row(l))
      rows.push_back({file_numbers[l.file], l.line, l.address,
                      l.address + (l.bytes_end - l.bytes_begin) + l.fill});
  std::vector<std::string_view> directories;  // from 1; 0 is the unit's
  std::vector<std::pair<uint32_t, std::string_view>> files;
  for (const auto& [input, file] : file_numbers) {
    const auto [dir, name] = split_name(layout.names[input]);
    uint32_t dir_number = 0;
    if (!dir.empty()) {
      auto it = std::find(directories.begin(), directories.end(), dir);
      if (it == directories.end()) it = directories.insert(it, dir);
      dir_number = static_cast<uint32_t>(it - directories.begin()) + 1;
    }
    files.emplace_back(dir_number, name);
  }

  // The line program: one sequence, since each row begins where the one
  // before ends (a header's fill is counted with its line, and an image
  // whose addresses wrap round is too large for an ELF32 file); a row that
  // did not would begin a sequence of its own. `pc`, `file` and `line` are
  // the state machine's registers; `end` is where the last row's bytes end.
  bytes_out program;
  uint64_t low = rows.empty() ? Image_start : UINT64_MAX;
  uint64_t high = rows.empty() ? Image_start : 0;
  bool in_sequence = false;
  uint64_t pc = 0;
  uint64_t end = 0;
  uint32_t file = 1;
  int64_t line = 1;
  auto end_sequence = [&] {
    program.u8(DW_LNS_advance_pc);
    program.uleb(end - pc);
    program.u8(0);
    program.uleb(1);
    program.u8(DW_LNE_end_sequence);
    in_sequence = false;
  };
  for (const line_row& r : rows) {
    low = std::min<uint64_t>(low, r.address);
    high = std::max(high, r.end);
    if (in_sequence && r.address != end) end_sequence();
    if (!in_sequence) {
      // A sequence begins with the registers at their initial values.
      program.u8(0);
      program.uleb(5);
      program.u8(DW_LNE_set_address);
      program.u32(r.address);
      pc = r.address;
      file = 1;
      line = 1;
      in_sequence = true;
    }
    if (r.file != file) {
      program.u8(DW_LNS_set_file);
      program.uleb(r.file);
      file = r.file;
    }
    if (r.line != line) {
      program.u8(DW_LNS_advance_line);
      program.sleb(static_cast<int64_t>(r.line) - line);
      line = r.line;
    }
    if (r.address != pc) {
      program.u8(DW_LNS_advance_pc);
      program.uleb(r.address - pc);
      pc = r.address;
    }
    program.u8(DW_LNS_copy);
    end = r.end;
  }
  if (in_sequence) end_sequence();

  bytes_out header;  // from minimum_instruction_length to the file table's end
  header.u8(1);      // minimum_instruction_length
  header.u8(1);      // maximum_operations_per_instruction
  header.u8(1);      // default_is_stmt
  header.u8(static_cast<uint32_t>(Line_base & 0xff));
  header.u8(Line_range);
  header.u8(Opcode_base);
  for (uint8_t n : Standard_opcode_lengths) header.u8(n);
  for (std::string_view dir : directories) header.text(dir);
  header.u8(0);
  for (const auto& [dir, name] : files) {
    header.text(name);
    header.uleb(dir);
    header.uleb(0);  // no modification time
    header.uleb(0);  // no length
  }
  header.u8(0);

  line_information out;
  bytes_out line_unit;
  line_unit.u32(2 + 4 + header.size() + program.size());  // unit_length
  line_unit.u16(Dwarf_version);
  line_unit.u32(header.size());  // header_length
  line_unit.bytes += header.bytes;
  line_unit.bytes += program.bytes;
  out.line = std::move(line_unit.bytes);

  bytes_out abbrev;
  abbrev.uleb(1);
  abbrev.uleb(DW_TAG_compile_unit);
  abbrev.u8(DW_CHILDREN_no);
  const std::pair<uint32_t, uint32_t> attributes[] = {
      {DW_AT_producer, DW_FORM_string},      {DW_AT_language, DW_FORM_data2},
      {DW_AT_name, DW_FORM_string},          {DW_AT_comp_dir, DW_FORM_string},
      {DW_AT_stmt_list, DW_FORM_sec_offset}, {DW_AT_low_pc, DW_FORM_addr},
      {DW_AT_high_pc, DW_FORM_data4}};
  for (const auto& [at, form] : attributes) {
    abbrev.uleb(at);
    abbrev.uleb(form);
  }
  abbrev.uleb(0);
  abbrev.uleb(0);
  abbrev.uleb(0);  // the end of the unit's abbreviations
  out.abbrev = std::move(abbrev.bytes);

  bytes_out die;
  die.uleb(1);
  die.text(producer);
  die.u16(DW_LANG_Mips_Assembler);
  die.text(file_numbers.empty() ? std::string_view(layout.names.empty() ? "" : layout.names.back())
                                : std::string_view(layout.names[file_numbers.begin()->first]));
  die.text(working_directory);
  die.u32(0);  // the line program's offset in .debug_line
  die.u32(low);
  die.u32(high - low);  // DWARF 4: high_pc of a data form is the length
  bytes_out info;
  info.u32(2 + 4 + 1 + die.size());  // unit_length
  info.u16(Dwarf_version);
  info.u32(0);  // debug_abbrev_offset
  info.u8(4);   // address_size
  info.bytes += die.bytes;
  out.info = std::move(info.bytes);
  return out;
}

// The labels as symbols and their names, in the order of the labels; a
// label outside the image is an absolute symbol.
struct symbol_table {
  std::string symbols;
  std::string names;
};

symbol_table symbols_of(const layout_result& layout, uint64_t image_size) {
  const auto in_image = [&](const label& l) {
    return l.address >= Image_start && l.address - uint64_t{Image_start} <= image_size;
  };
  // The addresses of the labels in the image, sorted: a label's size runs
  // to the next one above it.
  std::vector<uint32_t> addresses;
  for (const label& l : layout.labels)
    if (in_image(l)) addresses.push_back(l.address);
  std::sort(addresses.begin(), addresses.end());

  symbol_table out;
  bytes_out symbols;
  for (uint32_t i = 0; i < Symbol_size; ++i) symbols.u8(0);  // the null symbol
  bytes_out names;
  names.u8(0);
  for (const label& l : layout.labels) {
    uint32_t size = 0;
    uint32_t type = STT_NOTYPE;
    uint32_t section = SHN_ABS;
    if (in_image(l)) {
      section = text_section;
      const auto next = std::upper_bound(addresses.begin(), addresses.end(), l.address);
      const uint32_t end = next != addresses.end() ? *next : layout.end_address;
      size = end > l.address ? end - l.address : 0;
      switch (symbol_kind_at(l.address, layout.instructions)) {
        case symbol_kind::code:
          type = STT_FUNC;
          break;
        case symbol_kind::data:
          type = STT_OBJECT;
          break;
        case symbol_kind::unknown:
          break;
      }
    }
    symbols.u32(names.size());  // st_name
    names.text(l.name);
    symbols.u32(l.address);  // st_value
    symbols.u32(size);       // st_size
    symbols.u8(ELF32_ST_INFO(STB_GLOBAL, type));
    symbols.u8(STV_DEFAULT);
    symbols.u16(section);
  }
  out.symbols = std::move(symbols.bytes);
  out.names = std::move(names.bytes);
  return out;
}

}  // namespace

symbol_kind symbol_kind_at(uint32_t address, std::span<const instruction_span> instructions) {
  if (instructions.empty()) return symbol_kind::unknown;
  // The last instruction that starts at or below the address.
  const auto after =
      std::upper_bound(instructions.begin(), instructions.end(), address,
                       [](uint32_t a, const instruction_span& s) { return a < s.address; });
  if (after == instructions.begin()) return symbol_kind::data;
  const instruction_span& s = *(after - 1);
  if (s.address == address) return symbol_kind::code;
  if (address - uint64_t{s.address} < s.length) return symbol_kind::unknown;
  return symbol_kind::data;
}

elf_file::elf_file(const layout_result& layout, std::string_view working_directory,
                   std::string_view producer)
    : image_size_(layout.image.size()) {
  const symbol_table symbols = symbols_of(layout, image_size_);
  const line_information lines = dwarf_of(layout, working_directory, producer);
  // The section names, after the empty name of the null section.
  bytes_out section_names;
  section_names.u8(0);
  uint32_t name_at[section_count] = {};
  for (uint32_t s = text_section; s < section_count; ++s) {
    name_at[s] = static_cast<uint32_t>(section_names.size());
    section_names.text(Section_names[s]);
  }

  // After the image: each section at a 4-byte boundary, then the section
  // headers.
  bytes_out tail;
  const uint64_t tail_at = Image_offset + image_size_;
  const uint64_t pad = (4 - tail_at % 4) % 4;
  for (uint64_t i = 0; i < pad; ++i) tail.u8(0);
  struct placed {
    uint64_t offset;
    uint64_t size;
  };
  placed where[section_count] = {};
  where[text_section] = {Image_offset, image_size_};
  const std::pair<section, const std::string*> contents[] = {
      {symtab_section, &symbols.symbols}, {strtab_section, &symbols.names},
      {abbrev_section, &lines.abbrev},    {info_section, &lines.info},
      {line_section, &lines.line},        {shstrtab_section, &section_names.bytes}};
  for (const auto& [s, bytes] : contents) {
    tail.align(4);
    where[s] = {tail_at + tail.size(), bytes->size()};
    tail.bytes += *bytes;
  }
  tail.align(4);
  const uint64_t section_headers_at = tail_at + tail.size();
  for (uint32_t s = 0; s < section_count; ++s) {
    uint32_t type = SHT_NULL, flags = 0, address = 0, link = 0, info = 0, alignment = 0,
             entry_size = 0;
    switch (s) {
      case text_section:
        type = SHT_PROGBITS;
        flags = SHF_ALLOC | SHF_WRITE | SHF_EXECINSTR;
        address = Image_start;
        alignment = 1;
        break;
      case symtab_section:
        type = SHT_SYMTAB;
        link = strtab_section;
        info = 1;  // the first global symbol: every label is one
        alignment = 4;
        entry_size = Symbol_size;
        break;
      case strtab_section:
      case shstrtab_section:
        type = SHT_STRTAB;
        alignment = 1;
        break;
      case abbrev_section:
      case info_section:
      case line_section:
        type = SHT_PROGBITS;
        alignment = 1;
        break;
      default:
        break;
    }
    tail.u32(name_at[s]);
    tail.u32(type);
    tail.u32(flags);
    tail.u32(address);
    tail.u32(where[s].offset);
    tail.u32(where[s].size);
    tail.u32(link);
    tail.u32(info);
    tail.u32(alignment);
    tail.u32(entry_size);
  }
  tail_ = std::move(tail.bytes);

  bytes_out head;
  const uint8_t ident[EI_NIDENT] = {ELFMAG0,    ELFMAG1,     ELFMAG2,    ELFMAG3,
                                    ELFCLASS32, ELFDATA2LSB, EV_CURRENT, ELFOSABI_NONE};
  for (uint8_t b : ident) head.u8(b);
  head.u16(ET_EXEC);
  head.u16(EM_386);
  head.u32(EV_CURRENT);
  head.u32(Image_start);  // e_entry: where the BIOS jumps
  head.u32(Elf_header_size);
  head.u32(section_headers_at);
  head.u32(0);  // e_flags
  head.u16(Elf_header_size);
  head.u16(Program_header_size);
  head.u16(1);
  head.u16(Section_header_size);
  head.u16(section_count);
  head.u16(shstrtab_section);
  // The one segment: the image, read, written and run.
  head.u32(PT_LOAD);
  head.u32(Image_offset);
  head.u32(Image_start);  // p_vaddr
  head.u32(Image_start);  // p_paddr
  head.u32(image_size_);  // p_filesz
  head.u32(image_size_);  // p_memsz
  head.u32(PF_R | PF_W | PF_X);
  head.u32(Segment_alignment);
  head_ = std::move(head.bytes);
}

}  // namespace hexlink
