/*
 * Settles the arguments from left to right: the first that asks for help or the version, or is
 * unknown, ends the run. Otherwise the server gets standard input and output, and its result is
 * the exit status.
 */
#include "programs/lsp_entry.h"

#include <signal.h>
#include <unistd.h>

#include <string>

#include "lsp/server.h"
#include "toolchain/diagnostics.h"

namespace hexlink {

namespace {

constexpr std::string_view Help =
    "Usage: hexlink-lsp [--stdio]\n"
    "A language server for hexlink's listings and labels files: the Language\n"
    "Server Protocol (3.17) on standard input and output, its log on standard\n"
    "error. The images that documents form are read from a file hexlink.project\n"
    "in their folder or one above it (see hexlink-lsp(1)).\n"
    "\n"
    "  --stdio     the protocol on standard input and output (the default)\n"
    "  --help      show this help and exit\n"
    "  --version   show the version and exit\n";

// One write() may take only part of the text, so the rest is tried again until none is left; false
// can come after some of it is out.
bool write_text(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

int32_t run_lsp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Help that cannot be written ends with 2, as an unknown argument does.
    if (arg == "--help") return write_text(1, Help) ? 0 : Lsp_usage;
    if (arg == "--version") {
      return write_text(1, std::string(Lsp_program) + " " + HEXLINK_VERSION + "\n") ? 0 : Lsp_usage;
    }
    if (arg == "--stdio") continue;
    // The status is 2 whether or not this message gets out.
    write_text(2, std::string(Lsp_program) + ": unknown argument '" + escaped(arg) +
                      "'\nTry 'hexlink-lsp --help' for more information.\n");
    return Lsp_usage;
  }
  // A client that goes away is told by the failed write, not by a signal.
  ::signal(SIGPIPE, SIG_IGN);
  return lsp::serve(0, 1);
}

}  // namespace hexlink
