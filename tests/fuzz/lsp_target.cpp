// The fuzz target of the language server's message reader: the input is
// the bytes a client sends, framed JSON-RPC (or anything else).
//
// Each execution:
//  1. reads the input through message_reader (lsp/framing.h), handed to it
//     in pieces of changing sizes, as a pipe hands them, and requires the
//     frames that an independent model of the framing cuts from the whole
//     input at once (model_frames, below): the same kinds, the same bodies;
//  2. hands each frame to a server (lsp/server.h), laying out the documents
//     opened after every message, and requires of what it sends: every
//     message JSON-RPC 2.0, exactly one answer to each request, with its
//     id, none to a notification, one error with a null id to a frame or a
//     body that is no message (ParseError for a body that is not JSON,
//     InvalidRequest for one nested past Json_depth_limit), and nothing
//     after `exit`.
// Any difference, a crash, a sanitizer report, or a run still going after
// Run_seconds is a finding. The model's rules are those of framing.h's
// comment: lines end with "\n", a "\r" before it dropped; a section ends at
// its first empty line after one that is not; a line longer than
// Header_line_room is passed over; a section longer than Header_limit, or
// a body longer than Body_limit, is read past.
//
//   hexlink_lsp_fuzz_target FILE     one input from FILE (the fuzzer passes @@)
//   HEXLINK_FUZZ_VERBOSE=1           also print the frames when they agree
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lsp/framing.h"
#include "lsp/server.h"
#include "tests/fuzz/harness.h"

namespace {

using hexlink::fuzz::fuzz_input;
using hexlink::fuzz::report;
using hexlink::fuzz::shown;
using hexlink::lsp::frame;
using json = nlohmann::json;

constexpr unsigned Run_seconds = 20;

const char* Phase = "starting";

// The frames of the whole input, by the rules alone.
std::vector<frame> model_frames(std::string_view in) {
  std::vector<frame> out;
  size_t pos = 0;
  for (;;) {
    frame f;
    bool any = false, seen = false, bad = false, ended = false;
    uint64_t length = 0;
    size_t section = 0;
    for (;;) {
      const size_t newline = in.find('\n', pos);
      if (newline == std::string_view::npos) {
        ended = true;
        break;
      }
      std::string_view line = in.substr(pos, newline - pos);
      const size_t raw = line.size();
      pos = newline + 1;
      if (!line.empty() && line.back() == '\r' && raw <= hexlink::lsp::Header_line_room)
        line.remove_suffix(1);
      if (line.empty()) {
        if (any) break;
        continue;
      }
      any = true;
      section += raw + 1;
      if (raw > hexlink::lsp::Header_line_room) continue;
      const size_t colon = line.find(':');
      if (colon == std::string_view::npos) {
        bad = true;
        continue;
      }
      std::string name(line.substr(0, colon));
      name.erase(0, name.find_first_not_of(" \t"));
      name.erase(name.find_last_not_of(" \t") + 1);
      std::transform(name.begin(), name.end(), name.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (name != "content-length") continue;
      std::string value(line.substr(colon + 1));
      value.erase(0, value.find_first_not_of(" \t"));
      value.erase(value.find_last_not_of(" \t") + 1);
      const bool digits = !value.empty() && value.size() <= 19 && !seen &&
                          value.find_first_not_of("0123456789") == std::string::npos;
      seen = true;
      if (!digits) {
        bad = true;
        continue;
      }
      length = std::stoull(value);
    }
    if (ended) {
      out.push_back(f);  // kind::end
      return out;
    }
    const auto skip = [&](uint64_t n) {
      if (in.size() - pos < n) return false;
      pos += n;
      return true;
    };
    if (section > hexlink::lsp::Header_limit) {
      f.what = frame::kind::oversized;
      if (seen && !bad && !skip(length)) f.what = frame::kind::end;
    } else if (bad || !seen) {
      f.what = frame::kind::malformed;
    } else if (length > hexlink::lsp::Body_limit) {
      f.what = frame::kind::oversized;
      if (!skip(length)) f.what = frame::kind::end;
    } else if (in.size() - pos < length) {
      f.what = frame::kind::end;
    } else {
      f.what = frame::kind::message;
      f.body = std::string(in.substr(pos, length));
      pos += length;
    }
    out.push_back(f);
    if (f.what == frame::kind::end) return out;
  }
}

// The answers a message's body must get: how many, and of a single one
// its id and, for an error the body itself causes, its code.
struct expected_answers {
  size_t count;
  json id;
  std::optional<int> code;
};
// The deepest nesting of arrays and objects outside the body's strings.
size_t nesting(const std::string& body) {
  size_t depth = 0, deepest = 0;
  bool quoted = false, escaped = false;
  for (char c : body) {
    if (quoted) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        quoted = false;
      }
      continue;
    }
    if (c == '"') quoted = true;
    if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
    if ((c == ']' || c == '}') && depth > 0) --depth;
  }
  return deepest;
}

expected_answers expected_for(const std::string& body) {
  if (nesting(body) > hexlink::lsp::Json_depth_limit) return {1, nullptr, -32600};
  const json m = json::parse(body, nullptr, false);
  if (m.is_discarded()) return {1, nullptr, -32700};
  if (!m.is_object()) return {1, nullptr, -32600};
  const auto id = m.find("id");
  if (id != m.end() && !id->is_string() && !id->is_number_integer()) return {1, nullptr, -32600};
  const auto method = m.find("method");
  if (m.value("jsonrpc", json()) != "2.0" || method == m.end() || !method->is_string()) {
    if (id != m.end() && (m.contains("result") || m.contains("error"))) return {0, nullptr, {}};
    return {1, id == m.end() ? json() : *id, -32600};
  }
  if (id == m.end()) return {0, nullptr, {}};
  return {1, *id, {}};
}

[[noreturn]] void finding(const std::string& what) {
  report("FINDING: %s (while %s)\n", what.c_str(), Phase);
  std::abort();
}

void on_alarm(int) {
  report("FINDING: the run still goes after %u seconds (while %s)\n", Run_seconds, Phase);
  std::abort();
}

}  // namespace

extern "C" [[noreturn]] void __wrap__exit(int status) {
  report("FINDING: the run ended through the runtime's exit with status %d while %s\n", status,
         Phase);
  std::abort();
}

int main(int argc, char** argv) {
  hexlink::fuzz::take_reports_aside();
  const std::string data = fuzz_input(argc, argv);
  signal(SIGALRM, on_alarm);
  alarm(Run_seconds);

  // 1. The reader, fed in pieces of 1 to 97 bytes, against the model.
  Phase = "reading the frames";
  size_t at = 0, turn = 0;
  hexlink::lsp::message_reader reader([&](char* to, size_t size) -> long {
    const size_t piece = std::min({size, data.size() - at, 1 + (turn++ * 37) % 97});
    std::copy_n(data.data() + at, piece, to);
    at += piece;
    return static_cast<long>(piece);
  });
  std::vector<frame> frames;
  do frames.push_back(reader.next());
  while (frames.back().what != frame::kind::end);
  const std::vector<frame> expected = model_frames(data);
  if (frames.size() != expected.size())
    finding("the reader cut " + std::to_string(frames.size()) + " frames, the model " +
            std::to_string(expected.size()));
  for (size_t i = 0; i < frames.size(); ++i) {
    if (frames[i].what != expected[i].what || frames[i].body != expected[i].body)
      finding("frame " + std::to_string(i) + " is kind " +
              std::to_string(static_cast<int>(frames[i].what)) + " \"" + shown(frames[i].body) +
              "\", the model's kind " + std::to_string(static_cast<int>(expected[i].what)) + " \"" +
              shown(expected[i].body) + "\"");
  }
  if (std::getenv("HEXLINK_FUZZ_VERBOSE")) report("%zu frames agree\n", frames.size());

  // 2. The server, on every frame.
  Phase = "serving the frames";
  std::vector<json> sent;
  hexlink::lsp::server server(
      [&](const std::string& body) {
        json m = json::parse(body, nullptr, false);
        if (m.is_discarded() || !m.is_object() || m.value("jsonrpc", json()) != "2.0")
          finding("the server sent \"" + shown(body) + "\", no JSON-RPC 2.0 message");
        sent.push_back(std::move(m));
        return true;
      },
      [](const std::string&) {});
  for (const frame& f : frames) {
    if (f.what == frame::kind::end) break;
    sent.clear();
    expected_answers want{1, nullptr, {}};
    if (f.what == frame::kind::message) {
      want = expected_for(f.body);
      server.handle(f.body);
    } else {
      server.refuse_frame(f);
    }
    if (server.exited()) {
      if (!sent.empty()) finding("the server answered exit");
      break;
    }
    server.settle();
    std::vector<json> answers;
    for (json& m : sent) {
      if (!m.contains("method")) answers.push_back(std::move(m));
    }
    if (answers.size() != want.count)
      finding(std::to_string(answers.size()) + " answers to \"" + shown(f.body) + "\", not " +
              std::to_string(want.count));
    if (want.count == 1) {
      if (answers[0]["id"] != want.id)
        finding("the answer to \"" + shown(f.body) + "\" has id " + answers[0]["id"].dump());
      if (want.code && answers[0].value("error", json()).value("code", 0) != *want.code)
        finding("the answer to \"" + shown(f.body) + "\" is " + shown(answers[0].dump()));
      if (!answers[0].contains("result") && !answers[0].contains("error"))
        finding("the answer " + shown(answers[0].dump()) + " has neither result nor error");
    }
  }
  return 0;
}
