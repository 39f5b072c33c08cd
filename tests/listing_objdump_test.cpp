// The listing's instruction column against objdump's disassembly of the
// same image, on the real programs the tests hold: the image is
// disassembled by `objdump -D -b binary -M intel` in each instruction's mode
// (-mi8086 for 16-bit code, -mi386 for 32-bit) from the instruction on, for
// as long as objdump's instructions begin where the listing shows one, and
// each instruction must read alike in both but for spacing (objdump pads the
// mnemonic and puts no space after a comma). So the two begin and end their
// instructions at the same addresses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child.h"

namespace hexlink::testing {
namespace {

namespace fs = std::filesystem;

// An instruction as the listing shows it.
struct listed {
  uint32_t address;
  uint8_t bits;
  std::string text;
};

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// The length of the text of the bytes at the start of `rest` ("ea [05 7c]
// 00 00").
size_t bytes_width(const std::string& rest) {
  size_t i = 0, end = 0;
  while (true) {
    size_t j = i;
    if (j < rest.size() && (rest[j] == '[' || rest[j] == '(')) ++j;
    if (j + 1 >= rest.size() || !is_hex(rest[j]) || !is_hex(rest[j + 1])) break;
    j += 2;
    if (j < rest.size() && (rest[j] == ']' || rest[j] == ')')) ++j;
    end = j;
    if (j >= rest.size() || rest[j] != ' ') break;
    i = j + 1;
  }
  return end;
}

// The instructions of a listing file, each in the mode the rows before it
// name.
std::vector<listed> instructions_of(const std::string& listing) {
  std::vector<listed> out;
  std::istringstream rows(listing);
  std::string row;
  uint8_t bits = 16;
  while (std::getline(rows, row)) {
    size_t i = row.find(' ');  // past the place, when the row has one
    while (i < row.size() && row[i] == ' ') ++i;
    if (i + 8 > row.size()) continue;
    const uint32_t address = static_cast<uint32_t>(std::stoul(row.substr(i, 8), nullptr, 16));
    const std::string rest = i + 10 <= row.size() ? row.substr(i + 10) : std::string();
    if (rest.starts_with("(")) continue;  // a header's fill
    // The instruction column, after the bytes' (27 wide) and two spaces.
    const size_t column = std::max<size_t>(29, bytes_width(rest) + 2);
    if (column >= rest.size() || rest[column] == ' ') continue;
    const std::string text = rest.substr(column, rest.find("  ", column) - column);
    if (text == "(16-bit code)" || text == "(32-bit code)")
      bits = text == "(16-bit code)" ? 16 : 32;
    else if (text != "(data)")
      out.push_back({address, bits, text});
  }
  return out;
}

// Spacing aside: runs of blanks as one space, none after a comma.
std::string spaced(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '\t') c = ' ';
    if (c == ' ' && (out.empty() || out.back() == ' ' || out.back() == ',')) continue;
    if (c == ',' && !out.empty() && out.back() == ' ') out.pop_back();
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string objdump_path() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path == nullptr ? "/usr/bin" : path);
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (fs::exists(dir + "/objdump")) return dir + "/objdump";
  return {};
}

// objdump's instructions from `start` to `stop` of the image at 0x7c00.
std::vector<listed> objdump_of(const std::string& image, uint8_t bits, uint32_t start,
                               uint32_t stop) {
  run_options o;
  o.binary = objdump_path();
  char range[64];
  std::snprintf(range, sizeof range, "--start-address=0x%x", start);
  std::string from = range;
  std::snprintf(range, sizeof range, "--stop-address=0x%x", stop);
  o.args = {"-D",
            "-z",  // zeros as instructions, not "..."
            "-b", "binary", bits == 32 ? "-mi386" : "-mi8086",
            "-M", "intel",  "--adjust-vma=0x7c00",
            from, range,    image};
  const outcome r = run_hexlink(o);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<listed> out;
  std::istringstream rows(r.out);
  std::string row;
  while (std::getline(rows, row)) {
    // "    7c13:\te8 27 00             \tcall   0x7c3d"; a row without the
    // third field continues the bytes of the one before.
    const size_t colon = row.find(":\t");
    if (colon == std::string::npos) continue;
    const size_t tab = row.find('\t', colon + 2);
    if (tab == std::string::npos) continue;
    out.push_back({static_cast<uint32_t>(std::stoul(row.substr(0, colon), nullptr, 16)), bits,
                   spaced(row.substr(tab + 1))});
  }
  return out;
}

// Lays out `listing` with hexlink-image, and holds every instruction of its
// listing file against objdump's; returns them.
std::vector<listed> expect_objdump_agrees(const fs::path& listing, bool must_lay_out = true) {
  SCOPED_TRACE(listing.string());
  EXPECT_FALSE(objdump_path().empty()) << "objdump (binutils) is needed";
  scratch_dir dir;
  run_options o;
  o.binary = HEXLINK_IMAGE_BINARY;
  o.args = {listing.string(), "-o", dir / "image", "--listing", dir / "listing"};
  const outcome made = run_hexlink(o);
  if (!must_lay_out && made.status == 1) return {};  // errors: no image; a crash fails
  EXPECT_EQ(made.status, 0) << made.err;
  const std::vector<listed> shown = instructions_of(read_file(dir / "listing"));
  // Each instruction by its mode and address; an instruction inside
  // another (a jump into its middle) or reached in both modes has its own.
  std::map<std::pair<uint8_t, uint32_t>, size_t> at;
  uint32_t last = 0;
  for (size_t i = 0; i < shown.size(); ++i) {
    at[{shown[i].bits, shown[i].address}] = i;
    last = std::max(last, shown[i].address);
  }
  // objdump from each instruction not yet compared on, as long as each of
  // its instructions begins where the listing shows one.
  std::vector<bool> compared(shown.size());
  for (size_t i = 0; i < shown.size(); ++i) {
    if (compared[i]) continue;
    const std::vector<listed> theirs =
        objdump_of(dir / "image", shown[i].bits, shown[i].address, last + 16);
    if (theirs.empty()) {
      ADD_FAILURE() << "objdump shows no instruction at " << std::hex << shown[i].address;
      continue;
    }
    EXPECT_EQ(theirs[0].address, shown[i].address);
    for (const listed& t : theirs) {
      const auto ours = at.find({shown[i].bits, t.address});
      if (ours == at.end() || compared[ours->second]) break;
      EXPECT_EQ(spaced(shown[ours->second].text), t.text) << "at " << std::hex << t.address;
      compared[ours->second] = true;
    }
  }
  return shown;
}

size_t in_mode(const std::vector<listed>& shown, uint8_t bits) {
  return static_cast<size_t>(
      std::count_if(shown.begin(), shown.end(), [&](const listed& l) { return l.bits == bits; }));
}

TEST(ListingObjdump, TheBootExampleReadsAsObjdumpReadsIt) {
  // Its code runs from 0x7c00 to the greeting: 60 instructions.
  const auto shown = expect_objdump_agrees(fs::path(HEXLINK_SOURCE_DIR) / "examples/boot/boot.hex");
  EXPECT_EQ(in_mode(shown, 16), 60u);
}

// A boot sector that enters protected mode: its 16-bit code, then the
// 32-bit code after the far jump, each in its mode.
TEST(ListingObjdump, TheProtectedModeSectorReadsAsObjdumpReadsIt) {
  const auto shown = expect_objdump_agrees(fs::path(HEXLINK_SOURCE_DIR) /
                                           "tests/golden-image/protected-mode/stdin");
  EXPECT_EQ(in_mode(shown, 16), 8u);
  EXPECT_EQ(in_mode(shown, 32), 15u);
}

// The listings of the golden cases, those that lay out: whatever code they
// hold, written to show a fault or a rule, reads as objdump reads it.
TEST(ListingObjdump, TheGoldenListingsReadAsObjdumpReadsThem) {
  for (const char* folder : {"golden-image", "golden-labels"})
    for (const auto& entry :
         fs::directory_iterator(fs::path(HEXLINK_SOURCE_DIR) / "tests" / folder))
      if (fs::exists(entry.path() / "stdin")) expect_objdump_agrees(entry.path() / "stdin", false);
}

}  // namespace
}  // namespace hexlink::testing
