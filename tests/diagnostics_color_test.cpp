// When the toolchain's programs colour their diagnostics: standard error a
// real pseudo-terminal or a file, NO_COLOR and TERM, and --color, for both
// programs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/child.h"

namespace hexlink::testing {
namespace {

// A listing with a warning, so that both programs write a diagnostic and
// succeed.
constexpr char Listing[] = "start: eb fe\n";

// Runs a program on Listing with standard error a pseudo-terminal (or, when
// `terminal` is false, a pipe), in an environment of exactly `env`, and
// returns what it wrote there.
std::string diagnostics_of(const char* binary, std::vector<std::string> args,
                           const std::vector<std::string>& env, bool terminal) {
  int err_read = -1, err_write = -1;
  if (terminal) {
    err_read = posix_openpt(O_RDWR | O_NOCTTY);
    if (err_read < 0 || grantpt(err_read) != 0 || unlockpt(err_read) != 0)
      throw std::runtime_error("no pseudo-terminal");
    err_write = open(ptsname(err_read), O_RDWR | O_NOCTTY);
  } else {
    int p[2];
    if (pipe(p) != 0) throw std::runtime_error("no pipe");
    err_read = p[0];
    err_write = p[1];
  }
  int in[2];
  if (pipe(in) != 0) throw std::runtime_error("no pipe");
  if (write(in[1], Listing, sizeof Listing - 1) != static_cast<ssize_t>(sizeof Listing - 1))
    throw std::runtime_error("short write");
  close(in[1]);
  args.insert(args.begin(), binary);
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = env;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(err_write, 2);
    execve(binary, argv.data(), envp.data());
    _exit(127);
  }
  close(in[0]);
  close(err_write);
  std::string out;
  char buffer[4096];
  // A terminal's master reads EIO once the last slave is closed.
  while (true) {
    pollfd p{err_read, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) break;
    const ssize_t n = read(err_read, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  close(err_read);
  int status = 0;
  waitpid(pid, &status, 0);
  return out;
}

bool colored(const std::string& err) {
  return err.find("\33[") != std::string::npos;
}

TEST(DiagnosticsColor, OnATerminalUnlessTheEnvironmentOrTheOptionsSayNot) {
  struct color_case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> env;
    bool terminal;
    bool expected;
  };
  const color_case cases[] = {
      {"a terminal", {}, {"TERM=xterm"}, true, true},
      {"a pipe", {}, {"TERM=xterm"}, false, false},
      {"NO_COLOR set", {}, {"TERM=xterm", "NO_COLOR=1"}, true, false},
      {"NO_COLOR empty", {}, {"TERM=xterm", "NO_COLOR="}, true, true},
      {"a dumb terminal", {}, {"TERM=dumb"}, true, false},
      {"--color=never", {"--color=never"}, {"TERM=xterm"}, true, false},
      {"--color=always to a pipe", {"--color=always"}, {"TERM=xterm"}, false, true},
      {"--color over NO_COLOR", {"--color"}, {"NO_COLOR=1"}, false, true},
      {"the last --color wins", {"--color=always", "--color=auto"}, {}, false, false},
  };
  for (const char* binary : {HEXLINK_LABELS_BINARY, HEXLINK_IMAGE_BINARY}) {
    for (const color_case& c : cases) {
      SCOPED_TRACE(std::string(binary) + ": " + c.what);
      std::vector<std::string> args = c.args;
      if (std::string(binary) == HEXLINK_IMAGE_BINARY) {
        args.push_back("-o");
        args.push_back("/dev/null");
      }
      const std::string err = diagnostics_of(binary, args, c.env, c.terminal);
      EXPECT_NE(err.find("-Wdropped-words"), std::string::npos) << err;
      EXPECT_EQ(colored(err), c.expected) << err;
    }
  }
}

}  // namespace
}  // namespace hexlink::testing
