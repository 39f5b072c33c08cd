// The language server's command line: hexlink-lsp [--stdio], the protocol
// on standard input and output (lsp/server.h), its log on standard error.
#pragma once

#include <cstdint>
#include <string_view>

namespace hexlink {

inline constexpr std::string_view Lsp_program = "hexlink-lsp";

// The exit statuses of the server.
inline constexpr int32_t Lsp_exited = 0;     // `exit` after `shutdown`
inline constexpr int32_t Lsp_cut_short = 1;  // `exit` without `shutdown`, or the input ended
inline constexpr int32_t Lsp_usage = 2;      // an unknown argument

// The whole run; returns the exit status.
int32_t run_lsp(int argc, char** argv);

}  // namespace hexlink
