#include "programs/labels_entry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/system.h"
#include "programs/entry.h"
#include "resolve/label_layout.h"

namespace hexlink {

namespace {

// Reads of a regular file, straight into its room; of anything else (a pipe
// hands over at most 64 KiB a read), through a block of this size.
constexpr uint32_t Read_block = 1 << 20;
constexpr uint32_t Pipe_block = 1 << 16;

constexpr std::string_view Usage =
    "Usage: hexlink-labels [LABELS-FILE...] < LISTING > labels\n"
    "Write the labels file that hexlink needs to convert a hex listing.\n"
    "\n"
    "Reads the listing on standard input, lays it out as hexlink does from\n"
    "0x7c00, and writes one line \"NAME 0xADDRESS\" for every label: first the\n"
    "labels of each LABELS-FILE (in hexlink's labels file format), then every\n"
    "label that the listing defines, in order. Problems are reported on standard\n"
    "error as FILE:LINE: error: ... or FILE:LINE: warning: ...; after any error\n"
    "nothing is written to standard output.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "  --         end of options: every further argument is a file\n"
    "\n"
    "Exit status: 0 when the labels were written (warnings allowed), 1 when the\n"
    "listing or a labels file has errors, 2 for an unknown option or a file that\n"
    "cannot be read or written.\n";

void write_text(int32_t fd, std::string_view text) {
  write_all(fd, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
}

int32_t complain(const std::string& message) {
  write_text(2, std::string(Labels_program) + ": " + message + "\n");
  return Labels_cannot_run;
}

std::string reason(int32_t negated_errno) {
  return std::strerror(-negated_errno);
}

// Everything the descriptor holds, read in large blocks: a regular file
// straight into room of its size, anything else through a block. Returns 0,
// or the negated error number of the read that failed.
int32_t read_all(int32_t fd, std::string& out) {
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    out.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < out.size()) {
      const auto want = static_cast<uint32_t>(std::min<size_t>(out.size() - done, Read_block));
      const int32_t n = sys::read(fd, reinterpret_cast<uint8_t*>(out.data() + done), want);
      if (n == -EINTR) continue;
      if (n < 0) return n;
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    out.resize(done);
    if (done < static_cast<size_t>(st.st_size)) return 0;
  }
  std::vector<uint8_t> block(Pipe_block);
  while (true) {
    const int32_t n = sys::read(fd, block.data(), Pipe_block);
    if (n == -EINTR) continue;
    if (n < 0) return n;
    if (n == 0) return 0;
    out.append(reinterpret_cast<const char*>(block.data()), static_cast<size_t>(n));
  }
}

}  // namespace

int32_t run_labels(int argc, char** argv) {
  std::vector<labels_input> files;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && arg == "--help") {
      write_text(1, Usage);
      return Labels_written;
    } else if (options && arg == "--version") {
      write_text(1, std::string(Labels_program) + " " + std::string(Labels_version) + "\n");
      return Labels_written;
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      return complain("unknown option '" + std::string(arg) + "'\nTry '" +
                      std::string(Labels_program) + " --help' for more information.");
    } else {
      files.push_back({std::string(arg), {}});
    }
  }

  bool unreadable = false;
  for (labels_input& f : files) {
    const int32_t fd = sys::open(f.name.c_str(), O_RDONLY, 0);
    const int32_t r = fd < 0 ? fd : read_all(fd, f.bytes);
    if (fd >= 0) close(fd);
    if (r < 0) {
      complain("cannot read labels file '" + f.name + "': " + reason(r));
      unreadable = true;
    }
  }
  if (unreadable) return Labels_cannot_run;

  std::string listing;
  if (const int32_t r = read_all(0, listing); r < 0)
    return complain("cannot read the listing on standard input: " + reason(r));

  const layout_result result = lay_out_labels(files, listing);
  write_text(2, format_diagnostics(result.diagnostics));
  if (result.failed) return Labels_refused;
  // A listing without labels writes nothing, not even to a closed output.
  if (result.labels.empty()) return Labels_written;
  if (const int32_t r = write_all(1, reinterpret_cast<const uint8_t*>(result.labels.data()),
                                  static_cast<uint32_t>(result.labels.size()));
      r < 0)
    return complain("cannot write the labels file to standard output: " + reason(r));
  return Labels_written;
}

}  // namespace hexlink
