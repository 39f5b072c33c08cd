// gdb commands that debug an image in qemu with its ELF file (elf_file.h).
//
// They load the ELF file's symbols and lines, attach to qemu's gdb server
// (qemu -s: localhost:1234) and make gdb decode the code as the processor
// runs it. gdb's `set architecture i8086` alone is not enough there: qemu
// describes its registers as an i386's, and its description's
// architecture wins over the one set. So once attached, the script takes
// qemu's own description (its registers, which differ between versions of
// qemu), names it an i8086's, and has gdb read it from a temporary file
// (`set tdesc filename` needs a file; it lives in a directory that Python
// removes when gdb exits). The description is embedded in no file of
// ours: it is made from the target's, within a `python ... end` block of
// the script. Over that description `set architecture` does switch, and a
// stop hook sets i8086 while CR0.PE is clear (real mode) and i386 once it
// is set.
//
// The script names the ELF file by an absolute path, made against the
// working directory of the run: gdb may be started from anywhere, and the
// ELF file's line information names the listings against that directory
// too. It ends with the labels as `break` takes them, as comments: a name
// that gdb would read as an expression or a number ('serial-init') in
// single quotes, and one that holds a quote, or lies outside the image
// (an absolute symbol, which break does not take by name), by its address.
#pragma once

#include <string>
#include <string_view>

#include "toolchain/layout.h"

namespace hexlink {

// How gdb's break takes the label `name` at `address`: the name, quoted
// where gdb would read it otherwise, or "*0x..." where no quoting can
// keep it whole.
std::string gdb_location(std::string_view name, uint32_t address);

// The script for the ELF file at `elf_path` (absolute), made of `layout`.
std::string gdb_script_text(const layout_result& layout, std::string_view elf_path);

}  // namespace hexlink
