// A client of the language server for the tests: the real binary as a
// child, its standard input and output two pipes, its log a file; messages
// written framed, and read back one at a time as the server sends them.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace hexlink::testing {

using json = nlohmann::json;

class lsp_client {
 public:
  // Starts the server in `dir` (the test's working folder), under an
  // address-space limit when one is given.
  explicit lsp_client(const std::string& dir = "/tmp",
                      std::optional<long> address_space_limit = std::nullopt);
  ~lsp_client();
  lsp_client(const lsp_client&) = delete;
  lsp_client& operator=(const lsp_client&) = delete;

  // Bytes as they are, framing and all; false when the server has gone.
  bool send_raw(std::string_view bytes);
  void send(const json& message);
  void notify(const std::string& method, const json& params);
  // A request with the next id; its answer, the notifications before it kept.
  json request(const std::string& method, const json& params = json::object());
  // The answer to request `id`.
  json answer(const json& id);
  // The next message the server sends, or nothing when it has closed its
  // output. A server that sends nothing for a minute has hung: the test
  // fails and the server is killed.
  std::optional<json> next();
  // The next diagnostics published for `uri`, kept ones first.
  json diagnostics_for(const std::string& uri);
  // initialize, and initialized, with `root` as the workspace.
  json initialize(const std::string& root = "");
  // Opens a document with `text`.
  void open(const std::string& uri, const std::string& text,
            const std::string& language = "hexlink");

  // Closes the server's input (when open) and waits for it: its exit status,
  // or -signal.
  int finish();
  // What it logged on standard error.
  std::string log() const;

 private:
  pid_t pid_ = -1;
  int in_ = -1;   // the server's standard input
  int out_ = -1;  // its standard output
  std::string log_path_;
  std::string buffer_;
  int next_id_ = 1;
  std::vector<json> kept_;  // notifications read while waiting for an answer
  int status_ = 0;
  bool finished_ = false;
};

// A file's URI from its path, as the server makes it.
std::string file_uri(const std::string& path);

}  // namespace hexlink::testing
