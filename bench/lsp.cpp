// hexlink_lsp_bench: how soon hexlink-lsp publishes the diagnostics of a
// large listing after a change, and the memory it takes.
//
//   hexlink_lsp_bench SERVER LISTING [ROUNDS]
//
// Starts SERVER (hexlink-lsp) on two pipes, opens LISTING (workload c of
// bench/run.sh: 5 MiB, 200,000 references, 32,768 labels), waits for its
// first diagnostics, then makes ROUNDS changes [40], each as an editor
// sends one keystroke: an incremental change of one reference's name,
// which every other round makes a name defined nowhere (an error, with the
// labels nearest to it looked up for its quick fix) and the next round
// makes good again; then as many changes of the whole text (full sync). For
// each change it measures the time from writing the notification to reading
// the diagnostics published for its version, and prints the median, the
// 90th percentile and the worst of each kind, and the server's peak
// resident memory (VmHWM of /proc/PID/status). Nothing is checked: it only
// prints figures (bench/README.md keeps them). With LOG=FILE the server's
// log goes to FILE: the time of each layout is in it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;
using clock_type = std::chrono::steady_clock;

int to_server = -1, from_server = -1;
pid_t server_pid = -1;
std::string buffer;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "hexlink_lsp_bench: %s\n", what.c_str());
  if (server_pid > 0) kill(server_pid, SIGKILL);
  std::exit(1);
}

// A message with its header, made before the clock starts: the time an
// editor takes to write its JSON is not the server's.
std::string framed(const json& m) {
  const std::string body = m.dump();
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

void send_bytes(const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = write(to_server, bytes.data() + done, bytes.size() - done);
    if (n <= 0) fail("the server does not read");
    done += static_cast<size_t>(n);
  }
}

void send(const json& m) {
  send_bytes(framed(m));
}

json receive() {
  for (;;) {
    const size_t end = buffer.find("\r\n\r\n");
    if (end != std::string::npos) {
      const size_t length = std::stoul(buffer.substr(buffer.find(':') + 1));
      if (buffer.size() >= end + 4 + length) {
        json m = json::parse(buffer.substr(end + 4, length));
        buffer.erase(0, end + 4 + length);
        return m;
      }
    }
    pollfd p{from_server, POLLIN, 0};
    if (poll(&p, 1, 60'000) <= 0) fail("the server sent nothing for a minute");
    char chunk[1 << 16];
    const ssize_t n = read(from_server, chunk, sizeof chunk);
    if (n <= 0) fail("the server ended");
    buffer.append(chunk, static_cast<size_t>(n));
  }
}

// Reads until the diagnostics of `version` are published: their count.
size_t diagnostics_of(int64_t version) {
  for (;;) {
    const json m = receive();
    if (m.value("method", "") == "textDocument/publishDiagnostics" &&
        m["params"].value("version", int64_t{-1}) == version)
      return m["params"]["diagnostics"].size();
  }
}

long peak_kib() {
  std::ifstream status("/proc/" + std::to_string(server_pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

void print(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  std::printf("%-34s median %7.1f ms   p90 %7.1f ms   worst %7.1f ms   (%zu changes)\n", what,
              ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back(), ms.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: hexlink_lsp_bench SERVER LISTING [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 40;
  std::ifstream in(argv[2], std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  if (text.empty()) fail("no listing");

  int a[2], b[2];
  if (pipe(a) != 0 || pipe(b) != 0) fail("pipe");
  server_pid = fork();
  if (server_pid == 0) {
    dup2(a[0], 0);
    dup2(b[1], 1);
    // The server's log, with the time of each layout, where LOG names a file.
    const char* log = std::getenv("LOG");
    const int log_fd = open(log ? log : "/dev/null", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(log_fd, 2);
    close(a[1]);
    close(b[0]);
    execl(argv[1], argv[1], static_cast<char*>(nullptr));
    _exit(127);
  }
  close(a[0]);
  close(b[1]);
  to_server = a[1];
  from_server = b[0];
  signal(SIGPIPE, SIG_IGN);

  const std::string uri = "file:///nonexistent/hexlink-bench/listing.hex";
  send({{"jsonrpc", "2.0"},
        {"id", 1},
        {"method", "initialize"},
        {"params", {{"capabilities", json::object()}}}});
  while (!receive().contains("id")) {
  }
  send({{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", json::object()}});
  const std::string open =
      framed({{"jsonrpc", "2.0"},
              {"method", "textDocument/didOpen"},
              {"params",
               {{"textDocument",
                 {{"uri", uri}, {"languageId", "hexlink"}, {"version", 1}, {"text", text}}}}}});
  const auto opened = clock_type::now();
  send_bytes(open);
  const size_t first = diagnostics_of(1);
  const double open_ms =
      std::chrono::duration<double, std::milli>(clock_type::now() - opened).count();
  std::printf("listing: %zu bytes; opened, diagnostics (%zu) in %.1f ms\n", text.size(), first,
              open_ms);

  // A reference near the middle of the listing: its line and the column of
  // its name's first byte.
  const size_t middle = text.find("/disp32", text.size() / 2);
  if (middle == std::string::npos) fail("no reference");
  const size_t line_begin = text.rfind('\n', middle) + 1;
  size_t name = text.rfind(' ', middle);
  name = name == std::string::npos || name < line_begin ? line_begin : name + 1;
  const auto line = static_cast<int64_t>(std::count(text.begin(), text.begin() + line_begin, '\n'));
  const auto column = static_cast<int64_t>(name - line_begin);
  const char original = text[name];

  std::vector<double> incremental, full;
  int64_t version = 1;
  size_t errors = 0;
  for (int i = 0; i < rounds; ++i) {
    const char c = i % 2 == 0 ? '~' : original;  // '~' begins no label's name
    const json range = {{"start", {{"line", line}, {"character", column}}},
                        {"end", {{"line", line}, {"character", column + 1}}}};
    const std::string change = framed(
        {{"jsonrpc", "2.0"},
         {"method", "textDocument/didChange"},
         {"params",
          {{"textDocument", {{"uri", uri}, {"version", ++version}}},
           {"contentChanges", json::array({{{"range", range}, {"text", std::string(1, c)}}})}}}});
    const auto start = clock_type::now();
    send_bytes(change);
    errors += diagnostics_of(version);
    incremental.push_back(
        std::chrono::duration<double, std::milli>(clock_type::now() - start).count());
    text[name] = c;
  }
  for (int i = 0; i < rounds; ++i) {
    text[name] = i % 2 == 0 ? '~' : original;
    const std::string change = framed({{"jsonrpc", "2.0"},
                                       {"method", "textDocument/didChange"},
                                       {"params",
                                        {{"textDocument", {{"uri", uri}, {"version", ++version}}},
                                         {"contentChanges", json::array({{{"text", text}}})}}}});
    const auto start = clock_type::now();
    send_bytes(change);
    errors += diagnostics_of(version);
    full.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - start).count());
  }
  print("incremental change -> diagnostics", incremental);
  print("full-text change -> diagnostics", full);
  std::printf("diagnostics published in all: %zu; server's peak resident memory: %ld KiB\n", errors,
              peak_kib());
  send({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "shutdown"}});
  send({{"jsonrpc", "2.0"}, {"method", "exit"}});
  int status = 0;
  waitpid(server_pid, &status, 0);
  return 0;
}
