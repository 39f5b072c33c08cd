#include "toolchain/gdb_script.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "toolchain/diagnostics.h"

namespace hexlink {

namespace {

// The commands before the ELF file is loaded: gdb's own settings.
constexpr std::string_view Settings =
    "# Not a Linux program: no OS ABI's handler applies.\n"
    "set osabi none\n";

// Python that switches the description and the architecture; run before
// the target is attached, it only defines what the commands below call.
constexpr std::string_view Modes =
    "python\n"
    "import os, re, tempfile\n"
    "import gdb\n"
    "\n"
    "\n"
    "class hexlink_modes:\n"
    "    \"\"\"The image's code decoded as the processor runs it.\"\"\"\n"
    "\n"
    "    folder = None  # holds the description while gdb runs\n"
    "\n"
    "    @classmethod\n"
    "    def attached(cls):\n"
    "        # qemu's own description of its registers, named an 8086's: over\n"
    "        # it, 'set architecture' switches between 16- and 32-bit code.\n"
    "        xml = gdb.execute(\"maint print xml-tdesc\", to_string=True)\n"
    "        found = re.search(r\"<architecture>([^<]*)</architecture>\", xml)\n"
    "        if found is None or found.group(1) != \"i386\":\n"
    "            gdb.write(\"hexlink: the target is %s, not i386; debug the image in \"\n"
    "                      \"qemu-system-i386\\n\" % (found.group(1) if found else \"of no \"\n"
    "                                                \"architecture\"))\n"
    "            return\n"
    "        cls.folder = tempfile.TemporaryDirectory(prefix=\"hexlink-gdb-\")\n"
    "        path = os.path.join(cls.folder.name, \"i8086.xml\")\n"
    "        with open(path, \"w\") as f:\n"
    "            f.write(xml[:found.start(1)] + \"i8086\" + xml[found.end(1):])\n"
    "        gdb.execute(\"set tdesc filename \" + path, to_string=True)\n"
    "        cls.stopped()\n"
    "\n"
    "    @classmethod\n"
    "    def stopped(cls):\n"
    "        # CR0.PE: clear in real mode (16-bit code), set once the program\n"
    "        # enters protected mode (32-bit code, with the flat segments a\n"
    "        # boot program sets up).\n"
    "        if cls.folder is None:\n"
    "            return\n"
    "        try:\n"
    "            protected = int(gdb.parse_and_eval(\"$cr0\")) & 1\n"
    "        except gdb.error:\n"
    "            return\n"
    "        gdb.execute(\"set architecture \" + (\"i386\" if protected else \"i8086\"),\n"
    "                    to_string=True)\n"
    "end\n";

// The hook first: should qemu not be there yet, the commands stop at the
// failed attach, and a later `target remote` still switches at every stop
// (once `python hexlink_modes.attached()` has taken qemu's description).
constexpr std::string_view Attach =
    "# Before the place of every stop is shown.\n"
    "define hook-stop\n"
    "python hexlink_modes.stopped()\n"
    "end\n"
    "target remote localhost:1234\n"
    "python hexlink_modes.attached()\n";

// A name that gdb's break reads as a symbol: a C identifier. Anything
// else (a '-', a '.', a leading digit, a '$') it reads as an expression,
// a number or a variable.
bool plain_name(std::string_view name) {
  if (name.empty()) return false;
  const auto letter = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  };
  if (!letter(name[0])) return false;
  return std::all_of(name.begin(), name.end(),
                     [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

// A path as gdb's file takes it, between double quotes.
std::string quoted_path(std::string_view path) {
  std::string out = "\"";
  for (char c : path) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string gdb_location(std::string_view name, uint32_t address) {
  if (plain_name(name)) return std::string(name);
  // Within single quotes gdb takes any byte but the quote itself.
  std::string out;
  if (name.find('\'') == std::string_view::npos) {
    out += '\'';
    out += name;
    out += '\'';
  } else {
    out += '*';
    out += hex32(address);
  }
  return out;
}

std::string gdb_script_text(const layout_result& layout, std::string_view elf_path) {
  std::string out =
      "# gdb commands for debugging an image of hexlink-image in qemu, with its ELF\n"
      "# file: start qemu first, halted and with its gdb server on port 1234,\n"
      "#   qemu-system-i386 -s -S -drive format=raw,file=IMAGE\n"
      "# then gdb -x with this file. Breakpoints are on EIP: a label's holds\n"
      "# where CS is 0 in real mode, and in protected mode's flat segments.\n"
      "\n";
  out += Settings;
  out += "file " + quoted_path(elf_path) + "\n";
  out += Modes;
  out += Attach;
  // The labels by address, each as break takes it.
  std::vector<size_t> order(layout.labels.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return layout.labels[a].address < layout.labels[b].address;
  });
  // One outside the image is an absolute symbol, which break takes by its
  // address only.
  out += "\n# The labels, as break takes them:\n";
  for (size_t i : order) {
    const label& l = layout.labels[i];
    const bool in_image =
        l.address >= Image_start && l.address - uint64_t{Image_start} <= layout.image.size();
    out += "#   break ";
    if (in_image) {
      out += gdb_location(l.name, l.address);
    } else {
      out += '*';
      out += hex32(l.address);
    }
    out += "  # " + hex32(l.address) + "\n";
  }
  return out;
}

}  // namespace hexlink
