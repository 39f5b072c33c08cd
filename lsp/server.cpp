/*
 * Answers a client's JSON-RPC messages about its open documents, each laid out together with the
 * other inputs of its image. Frames are read by serve, whose bodies go to handle, then to request
 * or notification; exceptions thrown there become error answers or log lines. An edit changes the
 * text in documents_ and marks its image's key in due_; the layout is made again when a request
 * needs it or when no input is waiting. The maps plans_, analyses_, due_ and published_ share the
 * keys that key_of_ gives to documents, so a change of key must reach all of them.
 */
#include "lsp/server.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <new>

#include "lsp/features.h"

namespace hexlink::lsp {

namespace {

// A document that the project names a labels file, or alone, one whose name
// says so: "labels", or ending in ".labels".
bool named_as_labels(std::string_view name, std::string_view language) {
  // Without a '/', rfind gives npos, and npos + 1 is 0: the whole name is the base.
  const std::string_view base = name.substr(name.rfind('/') + 1);
  return language == "hexlink-labels" || base == "labels" || base.ends_with(".labels");
}

// A line or a column: an integer of 0 to 2^32 - 1 (a number of another
// kind, a fraction or one out of range, is no place; converting it would
// be undefined).
uint32_t place_number(const json& j) {
  // Signed and unsigned numbers are compared each in its own type, since -1 read as uint64_t would
  // wrap to a huge value. 4294967295 is taken, 4294967296 refused.
  if (!j.is_number_integer() ||
      (j.is_number_unsigned() ? j.get<uint64_t>() > UINT32_MAX
                              : j.get<int64_t>() < 0 || j.get<int64_t>() > UINT32_MAX))
    throw request_refused(Invalid_params, "a line or a column is no integer of 0 to 2^32 - 1");
  return static_cast<uint32_t>(j.get<uint64_t>());
}

position position_of(const json& p) {
  return {place_number(p.at("line")), place_number(p.at("character"))};
}

position position_of_params(const json& params) {
  return position_of(params.at("position"));
}

range range_of(const json& r) {
  return {position_of(r.at("start")), position_of(r.at("end"))};
}

// A document's version: an integer, or the one before and one more.
int64_t version_of(const json& document, int64_t before) {
  const auto v = document.find("version");
  if (v == document.end() || !v->is_number_integer()) return before + 1;
  // A version past INT64_MAX does not fit and counts as missing. As did_open passes -1 for the one
  // before, a document opened without a version gets 0.
  return v->is_number_unsigned() && v->get<uint64_t>() > INT64_MAX ? before + 1 : v->get<int64_t>();
}

// What is promised here has to match what request answers: a provider without its method there
// would earn the client Method_not_found. A change of 2 asks for edits as ranges, which did_change
// applies.
json capabilities() {
  return {
      {"positionEncoding", "utf-16"},
      {"textDocumentSync",
       {{"openClose", true}, {"change", 2}, {"save", {{"includeText", false}}}}},
      {"definitionProvider", true},
      {"referencesProvider", true},
      {"documentHighlightProvider", true},
      {"hoverProvider", true},
      {"documentSymbolProvider", true},
      {"workspaceSymbolProvider", true},
      {"completionProvider", {{"triggerCharacters", {"/"}}}},
      {"renameProvider", {{"prepareProvider", true}}},
      {"codeActionProvider", {{"codeActionKinds", {"quickfix"}}}},
      {"semanticTokensProvider",
       {{"legend", semantic_tokens_legend()}, {"full", true}, {"range", true}}},
  };
}

}  // namespace

server::server(send_function send, log_function log)
    : send_(std::move(send)), log_(std::move(log)) {}

void server::respond(const json& id, json result) {
  // Text taken from documents may hold bytes that are not UTF-8. The replace handler writes U+FFFD
  // for them, where the default one would throw.
  if (!send_(json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}}.dump(
          -1, ' ', false, json::error_handler_t::replace))) {
    // A failed send ends the session, since no later answer could be delivered either.
    exited_ = true;
  }
}

void server::refuse(const json& id, int32_t code, const std::string& message) {
  log_("error " + std::to_string(code) + ": " + message);
  if (!send_(json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}}
                 .dump(-1, ' ', false, json::error_handler_t::replace))) {
    exited_ = true;
  }
}

void server::notify(const std::string& method, json params) {
  if (!send_(json{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}}.dump(
          -1, ' ', false, json::error_handler_t::replace))) {
    exited_ = true;
  }
}

void server::refuse_frame(const frame& f) {
  // No id could be read from such a frame, so the answer carries null, as JSON-RPC asks.
  refuse(nullptr, f.what == frame::kind::malformed ? Parse_error : Invalid_request, f.problem);
}

// Counts open brackets outside strings in one pass without recursion, so it can run before the
// parser sees the text. It does not judge the syntax: a stray closing bracket at depth 0 is
// ignored and left for the parser to reject. With a limit of 2, "[[[" is refused at its third
// bracket.
bool nests_deeper(std::string_view body, size_t limit) {
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (in_string) {
      // Skips the escaped character, so that \" does not end the string. At the end of the body
      // this may step past it, which the loop's condition allows for.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

void server::handle(std::string_view body) {
  if (nests_deeper(body, Json_depth_limit)) {
    refuse(nullptr, Invalid_request,
           "the message nests deeper than " + std::to_string(Json_depth_limit) + " levels");
    return;
  }
  // With exceptions turned off, bad JSON comes back as a discarded value, tested next.
  json message = json::parse(body, nullptr, false);
  if (message.is_discarded()) {
    refuse(nullptr, Parse_error, "the message is not JSON");
    return;
  }
  if (!message.is_object()) {
    refuse(nullptr, Invalid_request,
           message.is_array() ? "batches of messages are not taken" : "the message is no object");
    return;
  }
  const auto id_it = message.find("id");
  const bool has_id = id_it != message.end();
  json id = has_id ? *id_it : json();
  // An id that is present but null, or a fraction, is refused as well; the answer then carries
  // null instead of that id.
  if (has_id && !id.is_string() && !id.is_number_integer()) {
    refuse(nullptr, Invalid_request, "a request's id is a number or a string");
    return;
  }
  const auto method_it = message.find("method");
  // A missing jsonrpc reads as null, which differs from "2.0" and so is refused without a test of
  // its own.
  if (message.value("jsonrpc", json()) != "2.0" || method_it == message.end() ||
      !method_it->is_string()) {
    // An answer to a request of ours (we send none) is passed over.
    if (has_id && (message.contains("result") || message.contains("error"))) return;
    refuse(id, Invalid_request, "the message is neither a request nor a notification");
    return;
  }
  const std::string method = *method_it;
  // Missing parameters become an empty object, so a method that needs one fails in at() with a
  // json::exception, which is answered as Invalid_params below.
  json params = message.value("params", json::object());
  try {
    if (has_id) {
      request(id, method, params);
    } else {
      notification(method, params);
    }
  } catch (const request_refused& e) {
    // A notification gets no answer in the protocol, so its failure goes to the log alone. The
    // same split is made in the handlers below; std::exception stands last because it would catch
    // the others too.
    if (has_id) {
      refuse(id, e.code, e.what());
    } else {
      log_(method + ": " + e.what());
    }
  } catch (const json::exception& e) {
    if (has_id) {
      refuse(id, Invalid_params, std::string("the parameters of ") + method + ": " + e.what());
    } else {
      log_("the parameters of " + method + ": " + e.what());
    }
  } catch (const std::bad_alloc&) {
    if (has_id) refuse(id, Internal_error, "out of memory");
    log_("out of memory in " + method);
  } catch (const std::exception& e) {
    if (has_id) refuse(id, Internal_error, e.what());
    log_(method + ": " + e.what());
  }
}

// The order of the tests follows the session: before initialize other requests are refused, and
// after shutdown those past initialize are. The few methods that concern no single document are
// handled first; the rest go through one table, which gives them the same lookup of document and
// analysis.
void server::request(const json& id, const std::string& method, const json& params) {
  if (method == "initialize") {
    initialized_ = true;
    // A rootUri that is null or missing gives way to rootPath. The folder kept here is how far up
    // plan_for looks for a project file.
    if (params.contains("rootUri") && params["rootUri"].is_string()) {
      root_ = path_of_uri(params["rootUri"].get<std::string>());
    } else if (params.contains("rootPath") && params["rootPath"].is_string()) {
      root_ = params["rootPath"].get<std::string>();
    }
    respond(id, {{"capabilities", capabilities()},
                 {"serverInfo", {{"name", "hexlink-lsp"}, {"version", HEXLINK_VERSION}}}});
    return;
  }
  if (!initialized_) {
    refuse(id, Server_not_initialized, "the server has not been initialized");
    return;
  }
  if (shut_down_) {
    refuse(id, Invalid_request, "the server is shut down; only exit is taken");
    return;
  }
  if (method == "shutdown") {
    shut_down_ = true;
    respond(id, nullptr);
    return;
  }
  if (method == "workspace/symbol") {
    // The search spans the images, so pending changes in any of them are laid out first. This has
    // to come before the pointers are gathered, because a new layout destroys the old analysis.
    settle();
    std::vector<const analysis*> all;
    for (const auto& [key, a] : analyses_) all.push_back(a.get());
    respond(id, workspace_symbols(all, params.value("query", std::string())));
    return;
  }
  using handler = json (*)(const analysis&, uint32_t, const json&);
  // Built on the first use and kept. The lambdas capture nothing, which is what lets them convert
  // to the plain function pointers the table holds.
  static const std::map<std::string, handler, std::less<>> handlers = {
      {"textDocument/definition",
       [](const analysis& a, uint32_t i, const json& p) {
         return definition(a, i, position_of_params(p));
       }},
      {"textDocument/references",
       [](const analysis& a, uint32_t i, const json& p) {
         const bool with = p.contains("context") && p["context"].value("includeDeclaration", false);
         return references(a, i, position_of_params(p), with);
       }},
      {"textDocument/documentHighlight",
       [](const analysis& a, uint32_t i, const json& p) {
         return document_highlight(a, i, position_of_params(p));
       }},
      {"textDocument/hover", [](const analysis& a, uint32_t i,
                                const json& p) { return hover(a, i, position_of_params(p)); }},
      {"textDocument/documentSymbol",
       [](const analysis& a, uint32_t i, const json&) { return document_symbols(a, i); }},
      {"textDocument/completion",
       [](const analysis& a, uint32_t i, const json& p) {
         return completion(a, i, position_of_params(p));
       }},
      {"textDocument/prepareRename",
       [](const analysis& a, uint32_t i, const json& p) {
         return prepare_rename(a, i, position_of_params(p));
       }},
      {"textDocument/rename",
       [](const analysis& a, uint32_t i, const json& p) {
         return rename(a, i, position_of_params(p), p.at("newName").get<std::string>());
       }},
      {"textDocument/semanticTokens/full",
       [](const analysis& a, uint32_t i, const json&) {
         // The largest line number as the last line takes in the whole document.
         return semantic_tokens(a, i, 0, UINT32_MAX);
       }},
      {"textDocument/semanticTokens/range",
       [](const analysis& a, uint32_t i, const json& p) {
         const range r = range_of(p.at("range"));
         // The range's columns are not used: the answer covers whole lines, the last one included.
         return semantic_tokens(a, i, r.start.line, r.end.line);
       }},
      {"textDocument/codeAction",
       [](const analysis& a, uint32_t i, const json& p) {
         return code_actions(a, i, range_of(p.at("range")));
       }},
  };
  const auto it = handlers.find(method);
  if (it == handlers.end()) {
    refuse(id, Method_not_found, "no method '" + method + "'");
    return;
  }
  // Read after the method was found, so an unknown method is reported as such even when its
  // parameters are bad too.
  const std::string uri = open_uri(params);
  uint32_t input = 0;
  const analysis& a = analysis_of(uri, input);
  respond(id, it->second(a, input, params));
}

void server::notification(const std::string& method, const json& params) {
  if (method == "exit") {
    exited_ = true;
    return;
  }
  // Edits before initialize or after shutdown are dropped without a word; exit was taken above,
  // whatever the state.
  if (!initialized_ || shut_down_) return;
  if (method == "textDocument/didOpen") return did_open(params);
  if (method == "textDocument/didChange") return did_change(params);
  if (method == "textDocument/didClose") return did_close(params);
  if (method == "textDocument/didSave" || method == "workspace/didChangeWatchedFiles") {
    // A file on disk changed: the images that read it from there, again.
    replan_all();
    return;
  }
  // The protocol lets a server ignore notifications that begin with "$/", so they are not logged
  // as unknown.
  if (method == "initialized" || method.starts_with("$/")) return;
  log_("no notification '" + method + "'; passed over");
}

std::string server::open_uri(const json& params) const {
  const std::string uri = params.at("textDocument").at("uri").get<std::string>();
  if (!documents_.contains(uri)) throw request_refused(Invalid_params, "'" + uri + "' is not open");
  return uri;
}

void server::did_open(const json& params) {
  const json& doc = params.at("textDocument");
  const std::string uri = doc.at("uri").get<std::string>();
  document d{doc.at("text").get<std::string>(), version_of(doc, -1),
             doc.value("languageId", std::string())};
  // Stored before any planning, as plan_for looks the document up in documents_ and throws when it
  // is not there.
  documents_[uri] = std::move(d);
  // A project file can regroup the other documents, so they are planned again; it gets no key or
  // image of its own.
  if (uri.ends_with("/" + std::string(Project_file_name))) return replan_all();
  image_plan plan = plan_for(uri);
  key_of_[uri] = plan.key;
  // Marked, not laid out: a run of messages that arrive together costs one layout at its end.
  due_.insert(plan.key);
  plans_[plan.key] = std::move(plan);
}

void server::did_change(const json& params) {
  const std::string uri = params.at("textDocument").at("uri").get<std::string>();
  const auto it = documents_.find(uri);
  if (it == documents_.end()) {
    log_("a change of '" + uri + "', which is not open; passed over");
    return;
  }
  document& d = it->second;
  // The changes apply in order, each to the text the one before left, so the second one's
  // positions count in the already changed text. One without a range replaces the whole text.
  for (const json& change : params.at("contentChanges")) {
    const std::string& text = change.at("text").get_ref<const std::string&>();
    if (!change.contains("range")) {
      d.text = text;
      continue;
    }
    const range r = range_of(change["range"]);
    size_t begin = offset_of(d.text, r.start);
    size_t end = offset_of(d.text, r.end);
    // A range given backwards is turned round, as end - begin would otherwise wrap to a huge
    // length.
    if (end < begin) std::swap(begin, end);
    d.text.replace(begin, end - begin, text);
  }
  d.version = version_of(params["textDocument"], d.version);
  if (uri.ends_with("/" + std::string(Project_file_name))) return replan_all();
  if (const auto k = key_of_.find(uri); k != key_of_.end()) due_.insert(k->second);
}

void server::did_close(const json& params) {
  const std::string uri = params.at("textDocument").at("uri").get<std::string>();
  // Removed before any planning, so that a closed project file is read from disk again by
  // plan_for.
  documents_.erase(uri);
  const auto k = key_of_.find(uri);
  if (uri.ends_with("/" + std::string(Project_file_name))) return replan_all();
  if (k == key_of_.end()) return;
  const std::string key = k->second;
  // Taken out before the loop, which then finds the key only through other open documents of the
  // same image.
  key_of_.erase(k);
  for (const auto& [other, other_key] : key_of_) {
    if (other_key == key) {
      due_.insert(key);  // its text is read from disk from now on
      return;
    }
  }
  // The image's last open document: its diagnostics cleared.
  analyses_.erase(key);
  plans_.erase(key);
  due_.erase(key);
  publish(key, nullptr);
}

// Plans the open documents again from the current project files. Documents can move between
// images, so the old keys are remembered, the maps rebuilt, and what belongs to a key that no plan
// uses any more is dropped. For example, when a project stops naming the one open document of an
// image, that document moves to a key of its own and the old key's diagnostics are cleared.
void server::replan_all() {
  std::map<std::string, std::string> keys = key_of_;
  for (const auto& [uri, d] : documents_) {
    if (!uri.ends_with("/" + std::string(Project_file_name)) && !keys.contains(uri)) keys[uri] = "";
  }
  std::set<std::string> old_keys;
  for (const auto& [key, plan] : plans_) old_keys.insert(key);
  key_of_.clear();
  plans_.clear();
  // Emptied so that plan_for reads and logs the projects' problems anew.
  project_problems_.clear();
  for (const auto& [uri, old] : keys) {
    (void)old;
    image_plan plan = plan_for(uri);
    key_of_[uri] = plan.key;
    due_.insert(plan.key);
    const std::string key = plan.key;
    plans_[key] = std::move(plan);
  }
  for (const std::string& key : old_keys) {
    if (!plans_.contains(key)) {
      analyses_.erase(key);
      due_.erase(key);
      // With no analysis, this sends empty lists for the documents last published under the key.
      publish(key, nullptr);
    }
  }
}

// Chooses the image of an open document: the first one in the nearest project file that names its
// path, or else an image of that document alone. The plan's key is what ties the document to its
// layout, so it must come out the same for documents of one image.
image_plan server::plan_for(const std::string& uri) {
  const std::string path = path_of_uri(uri);
  const document& doc = documents_.at(uri);
  if (!path.empty()) {
    if (const std::optional<std::string> project_path = find_project(folder_of(path), root_)) {
      const std::string project_uri = uri_of_path(*project_path);
      std::string text;
      if (const auto open = documents_.find(project_uri); open != documents_.end()) {
        // The editor's text goes before the file on disk, so unsaved changes to a project already
        // count.
        text = open->second.text;
      } else {
        input_file in;
        in.name = *project_path;
        // A project file that cannot be read leaves the text empty: it then has no images, and the
        // document is laid out alone.
        if (read_input_file(Listing_held, in) == 0) text = std::string(in.text());
      }
      const project p = read_project(*project_path, text);
      // Recorded once for a project until replan_all empties the map, so several documents of one
      // project do not log its problems again.
      if (!project_problems_.contains(project_uri)) {
        json problems = json::array();
        for (const project_problem& problem : p.problems) {
          // The log counts lines from 1, as editors show them; the range below keeps the
          // protocol's count from 0.
          log_(*project_path + ":" + std::to_string(problem.line + 1) + ": " + problem.text);
          problems.push_back({{"range", range_json({{problem.line, 0}, {problem.line, 0}})},
                              {"severity", 1},
                              {"source", "hexlink"},
                              {"message", problem.text}});
        }
        project_problems_[project_uri] = std::move(problems);
      }
      for (size_t k = 0; k < p.images.size(); ++k) {
        const project_image& image = p.images[k];
        bool named = false;
        for (const auto* list : {&image.labels_files, &image.listings}) {
          for (const project_input& in : *list) named = named || in.path == path;
        }
        if (!named) continue;
        image_plan plan;
        // The position k keeps two images of the same name apart: "#0/boot" and "#1/boot".
        plan.key = *project_path + "#" + std::to_string(k) + "/" + image.name;
        plan.project_uri = project_uri;
        plan.options = image.options;
        // Labels files come before listings, whatever their order in the project; the address of
        // the list then tells which kind an input is.
        for (const auto* list : {&image.labels_files, &image.listings}) {
          for (const project_input& in : *list) {
            plan.inputs.push_back(
                {uri_of_path(in.path), in.path, in.shown, list == &image.labels_files, in.line});
          }
        }
        return plan;
      }
    }
  }
  image_plan plan;
  plan.key = "document " + uri;
  const std::string name = path.empty() ? uri : path;
  // A name that ends in '/' leaves this empty, and the whole name is shown instead.
  const std::string shown = name.substr(name.rfind('/') + 1);
  plan.inputs.push_back(
      {uri, path, shown.empty() ? name : shown, named_as_labels(name, doc.language), 0});
  return plan;
}

// Gives the document's analysis with pending edits counted in, and its number among the inputs.
// The reference points into analyses_, so it holds until that image is next laid out or dropped.
const analysis& server::analysis_of(const std::string& uri, uint32_t& input) {
  const auto k = key_of_.find(uri);
  if (k == key_of_.end())
    throw request_refused(Invalid_params, "'" + uri + "' is a project file, not a listing");
  const std::string& key = k->second;
  // The second test covers a layout that threw: its mark is gone by then but no analysis was
  // stored, so the next request tries again.
  if (due_.contains(key) || !analyses_.contains(key)) {
    due_.erase(key);
    analyse(key);
  }
  const analysis& a = *analyses_.at(key);
  const std::optional<uint32_t> i = a.input_of(uri);
  if (!i) throw request_refused(Request_failed, "'" + uri + "' could not be laid out");
  input = *i;
  return a;
}

void server::analyse(const std::string& key) {
  const auto plan = plans_.find(key);
  if (plan == plans_.end()) return;
  const auto start = std::chrono::steady_clock::now();
  analyses_.erase(key);  // its memory given back before the new one is made
  auto a = std::make_unique<analysis>(plan->second, [this](const std::string& uri) {
    const auto it = documents_.find(uri);
    // Null stands for a document that is not open. The pointer goes into documents_, so it is good
    // until that text is changed or closed.
    return it == documents_.end() ? nullptr : &it->second.text;
  });
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  log_("laid out " + key + " in " + std::to_string(took.count() / 1000.0) + " ms");
  publish(key, a.get());
  analyses_[key] = std::move(a);
}

// Sends the diagnostics of an image's inputs, then empty lists to documents that had some under
// this key last time and are no longer part of it. A null analysis therefore clears everything the
// key has published.
void server::publish(const std::string& key, const analysis* a) {
  std::set<std::string>& before = published_[key];
  std::set<std::string> now;
  if (a != nullptr) {
    for (uint32_t i = 0; i < a->inputs(); ++i) {
      const std::string& uri = a->input(i).uri;
      // Sent even when the list is empty, since that is what removes an input's earlier
      // diagnostics from the editor.
      json params = {{"uri", uri}, {"diagnostics", a->diagnostics()[i]}};
      if (const auto d = documents_.find(uri); d != documents_.end())
        params["version"] = d->second.version;
      notify("textDocument/publishDiagnostics", std::move(params));
      now.insert(uri);
    }
    // The project's own problems, with the inputs it names that cannot be read.
    if (!a->plan().project_uri.empty()) {
      // A copy, so that the unread inputs added below do not pile up in project_problems_ with
      // each layout.
      json problems = project_problems_[a->plan().project_uri];
      for (const auto& [line, text] : a->unread()) {
        log_(text);
        problems.push_back({{"range", range_json({{line, 0}, {line, 0}})},
                            {"severity", 1},
                            {"source", "hexlink"},
                            {"message", text}});
      }
      notify("textDocument/publishDiagnostics",
             {{"uri", a->plan().project_uri}, {"diagnostics", problems}});
      now.insert(a->plan().project_uri);
    }
  }
  // If the last round covered a and b and this one covers a, b gets an empty list here.
  for (const std::string& uri : before) {
    if (!now.contains(uri))
      notify("textDocument/publishDiagnostics", {{"uri", uri}, {"diagnostics", json::array()}});
  }
  if (a == nullptr) {
    // Ends the life of the set that before refers to, so it must stay after the loop that reads
    // it.
    published_.erase(key);
  } else {
    before = std::move(now);
  }
}

void server::settle() {
  while (!due_.empty()) {
    // Copied, because erasing the entry would leave a reference dangling.
    const std::string key = *due_.begin();
    due_.erase(due_.begin());
    analyse(key);
  }
}

// Runs the session over two file descriptors until exit, a failed send or the end of the input.
// Messages are handled one at a time on this thread, so the server's state needs no lock.
int serve(int in, int out) {
  const auto write_all = [out](const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      // One write may take just a part of the bytes, so the rest is sent from where it stopped; a
      // call interrupted by a signal is made again.
      const ssize_t n = ::write(out, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  };
  const auto log = [](const std::string& line) {
    const std::string text = "hexlink-lsp: " + line + "\n";
    (void)!::write(2, text.data(), text.size());
  };
  server s([&](const std::string& body) { return write_all(framed(body)); }, log);
  message_reader reader([in](char* to, size_t size) -> long {
    for (;;) {
      const ssize_t n = ::read(in, to, size);
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  });
  while (!s.exited()) {
    // Nothing waiting: the changes so far laid out before the next read.
    if (!reader.buffered()) {
      // A timeout of 0 asks without waiting, and a result of 0 means no input yet: the layouts are
      // made in that pause. It is asked when the reader's buffer is empty, since poll cannot see
      // bytes already taken into it.
      pollfd p{in, POLLIN, 0};
      if (::poll(&p, 1, 0) == 0) s.settle();
    }
    const frame f = reader.next();
    if (f.what == frame::kind::end) {
      log("the input ended without an exit");
      // An input that ends without an exit notification counts as a failure, so the status is 1
      // here.
      return 1;
    }
    if (f.what != frame::kind::message) {
      // The reader can go on after such a frame, so the client is told and the session continues.
      s.refuse_frame(f);
      continue;
    }
    s.handle(f.body);
  }
  return s.exit_status();
}

}  // namespace hexlink::lsp
