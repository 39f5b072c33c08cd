// The language server: JSON-RPC 2.0 messages in, answers and notifications
// out, over the framing of framing.h. It keeps the open documents as the
// editor sends them (the whole text, or the changes to a range of it), lays
// out the image of each as soon as no further message is waiting, publishes
// the diagnostics of every input of that image, and answers the requests
// from the layout of the image.
//
// No message ends the server but `exit`: a body that is not JSON is
// answered with ParseError, a message that is no request (or nests deeper
// than Json_depth_limit) with InvalidRequest, an unknown method with MethodNotFound, parameters it
// cannot take (a document that is not open among them) with InvalidParams,
// and a failure of its own with InternalError. What it logs goes to
// standard error, one line each.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/analysis.h"
#include "lsp/framing.h"
#include "lsp/project.h"

namespace hexlink::lsp {

// The protocol's error codes.
enum error_code : int32_t {
  Parse_error = -32700,
  Invalid_request = -32600,
  Method_not_found = -32601,
  Invalid_params = -32602,
  Internal_error = -32603,
  Server_not_initialized = -32002,
  Request_failed = -32803,
};

// The deepest nesting of arrays and objects a message may have: the
// protocol's messages nest a dozen levels at most, and a parsed message
// deeper than some thousands of levels would exhaust the stack when it is
// taken apart. A deeper one is refused before it is parsed.
inline constexpr size_t Json_depth_limit = 128;

// Whether a body nests its arrays and objects deeper than `limit`, counted
// outside its strings.
bool nests_deeper(std::string_view body, size_t limit);

class server {
 public:
  // `send` writes one message's body (framed by the caller's writer) and
  // returns false when it cannot; `log` writes one line to the log.
  using send_function = std::function<bool(const std::string& body)>;
  using log_function = std::function<void(const std::string& line)>;
  server(send_function send, log_function log);

  // Handles one message's body.
  void handle(std::string_view body);
  // A frame that held no message: answered with the error it deserves.
  void refuse_frame(const frame& f);
  // Lays out the images whose documents changed and publishes their
  // diagnostics: called when no message is waiting.
  void settle();
  // Whether `exit` came (or the output failed), and the status to end with:
  // 0 after a shutdown, 1 otherwise.
  bool exited() const { return exited_; }
  int exit_status() const { return shut_down_ ? 0 : 1; }

 private:
  struct document {
    std::string text;
    int64_t version = 0;
    std::string language;
  };

  void request(const json& id, const std::string& method, const json& params);
  void notification(const std::string& method, const json& params);
  void respond(const json& id, json result);
  void refuse(const json& id, int32_t code, const std::string& message);
  void notify(const std::string& method, json params);

  void did_open(const json& params);
  void did_change(const json& params);
  void did_close(const json& params);
  // A project file changed: every document planned again.
  void replan_all();

  // The image a document belongs to, planned from its project.
  image_plan plan_for(const std::string& uri);
  // The analysis of an open document's image, made now if it is due.
  const analysis& analysis_of(const std::string& uri, uint32_t& input);
  void analyse(const std::string& key);
  void publish(const std::string& key, const analysis* a);
  // The parameters' document, which must be open.
  std::string open_uri(const json& params) const;

  send_function send_;
  log_function log_;
  bool initialized_ = false;
  bool shut_down_ = false;
  bool exited_ = false;
  std::string root_;  // the workspace's folder, when the client names one
  std::map<std::string, document> documents_;
  std::map<std::string, std::string> key_of_;  // an open document's image
  std::map<std::string, image_plan> plans_;    // by key
  std::map<std::string, std::unique_ptr<analysis>> analyses_;
  std::set<std::string> due_;  // the images to lay out again
  // The URIs each image published diagnostics for, to clear them later.
  std::map<std::string, std::set<std::string>> published_;
  // Each project file's problems, by its URI.
  std::map<std::string, json> project_problems_;
};

// Runs a server on the descriptors until `exit` or the end of the input;
// returns the status to exit with.
int serve(int in, int out);

}  // namespace hexlink::lsp
