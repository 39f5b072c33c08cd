/*
 * Drives a language server as a child process over two pipes, with its standard error kept in a
 * temporary log. Requests go out through send, which frames the JSON, and next cuts whole messages
 * out of the bytes that come back. Messages that arrive while answer or diagnostics_for waits for
 * another one are put in kept_, which only diagnostics_for searches later. finish closes the
 * server's input and collects its status.
 */
#include "tests/support/lsp_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace hexlink::testing {

namespace {

// Limits each wait for more bytes, not a whole request.
constexpr int Hang_ms = 60'000;

}  // namespace

std::string file_uri(const std::string& path) {
  return "file://" + path;
}

lsp_client::lsp_client(const std::string& dir, std::optional<long> address_space_limit) {
  char log_template[] = "/tmp/hexlink-lsp-log-XXXXXX";
  const int log_fd = mkstemp(log_template);
  if (log_fd < 0) throw std::runtime_error("mkstemp failed");
  log_path_ = log_template;
  int to_server[2], from_server[2];
  // With close-on-exec the server keeps only the copies made by dup2. If it also held the write
  // end of its own input, closing in_ would never give it end of file.
  if (pipe2(to_server, O_CLOEXEC) != 0 || pipe2(from_server, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    if (chdir(dir.c_str()) != 0) _exit(120);
    if (address_space_limit) {
      rlimit r{static_cast<rlim_t>(*address_space_limit),
               static_cast<rlim_t>(*address_space_limit)};
      if (setrlimit(RLIMIT_AS, &r) != 0) _exit(121);
    }
    dup2(to_server[0], 0);
    dup2(from_server[1], 1);
    dup2(log_fd, 2);
    execl(HEXLINK_LSP_BINARY, HEXLINK_LSP_BINARY, static_cast<char*>(nullptr));
    _exit(122);
  }
  close(log_fd);
  close(to_server[0]);
  close(from_server[1]);
  in_ = to_server[1];
  out_ = from_server[0];
  // Writing to a server that has ended then fails with EPIPE, which send_raw reports as false,
  // instead of killing the test process. The setting holds for the whole process.
  signal(SIGPIPE, SIG_IGN);
}

lsp_client::~lsp_client() {
  if (!finished_) {
    kill(pid_, SIGKILL);
    finish();
  }
  if (out_ >= 0) close(out_);
  unlink(log_path_.c_str());
}

bool lsp_client::send_raw(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(in_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void lsp_client::send(const json& message) {
  const std::string body = message.dump();
  send_raw("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

void lsp_client::notify(const std::string& method, const json& params) {
  send({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
}

json lsp_client::request(const std::string& method, const json& params) {
  const int id = next_id_++;
  send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
  return answer(id);
}

json lsp_client::answer(const json& id) {
  for (;;) {
    std::optional<json> m = next();
    if (!m) {
      ADD_FAILURE() << "the server ended before it answered request " << id;
      return json();
    }
    // Requests from the server carry an id too, perhaps the same number, so a message with a
    // method is not taken as the answer.
    if (m->contains("id") && (*m)["id"] == id && !m->contains("method")) return *m;
    kept_.push_back(std::move(*m));
  }
}

// For "Content-Length: 2", a blank line and {}, header_end is 17, so the message is whole at 17 +
// 4 + 2 = 23 bytes. Bytes beyond that stay in buffer_ for the next call. The length is taken after
// the first colon, so Content-Length must be the first header field.
std::optional<json> lsp_client::next() {
  for (;;) {
    const size_t header_end = buffer_.find("\r\n\r\n");
    if (header_end != std::string::npos) {
      const std::string header = buffer_.substr(0, header_end);
      const size_t colon = header.find(':');
      const size_t length = std::stoul(header.substr(colon + 1));
      if (buffer_.size() >= header_end + 4 + length) {
        json m = json::parse(buffer_.substr(header_end + 4, length));
        buffer_.erase(0, header_end + 4 + length);
        return m;
      }
    }
    pollfd p{out_, POLLIN, 0};
    const int ready = poll(&p, 1, Hang_ms);
    if (ready == 0) {
      ADD_FAILURE() << "the server sent nothing for a minute: it hangs";
      kill(pid_, SIGKILL);
      return std::nullopt;
    }
    char chunk[65536];
    const ssize_t n = read(out_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

// Searches kept messages first, oldest first, and removes the one it returns, so repeated calls
// give successive publications for the same uri.
json lsp_client::diagnostics_for(const std::string& uri) {
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    if (it->value("method", "") == "textDocument/publishDiagnostics" &&
        (*it)["params"]["uri"] == uri) {
      json params = (*it)["params"];
      kept_.erase(it);
      return params;
    }
  }
  for (;;) {
    std::optional<json> m = next();
    if (!m) {
      ADD_FAILURE() << "the server ended before it published diagnostics for " << uri;
      return json();
    }
    if (m->value("method", "") == "textDocument/publishDiagnostics" && (*m)["params"]["uri"] == uri)
      return (*m)["params"];
    kept_.push_back(std::move(*m));
  }
}

json lsp_client::initialize(const std::string& root) {
  json params = {{"processId", nullptr}, {"capabilities", json::object()}};
  params["rootUri"] = root.empty() ? json() : json(file_uri(root));
  json answer = request("initialize", params);
  notify("initialized", json::object());
  return answer;
}

void lsp_client::open(const std::string& uri, const std::string& text,
                      const std::string& language) {
  notify(
      "textDocument/didOpen",
      {{"textDocument", {{"uri", uri}, {"languageId", language}, {"version", 1}, {"text", text}}}});
}

// The wait has no time limit, so the server must end by itself at end of input unless it was
// killed first, as the destructor does. Later calls return the saved status, because the child can
// be reaped only once.
int lsp_client::finish() {
  if (finished_) return status_;
  if (in_ >= 0) {
    close(in_);
    in_ = -1;
  }
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  finished_ = true;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  return status_;
}

std::string lsp_client::log() const {
  std::ifstream f(log_path_, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace hexlink::testing
