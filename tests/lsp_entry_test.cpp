// hexlink-lsp, the real binary, through a client of its own over standard
// input and output: the life of a session, the diagnostics of a document as
// it is opened and changed, every request about its labels, the images a
// project file forms, and every malformed or unwanted message, after each of
// which the server must still answer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/lsp_client.h"

namespace hexlink::testing {
namespace {

// The protocol's error codes.
constexpr int Parse_error = -32700, Invalid_request = -32600, Method_not_found = -32601,
              Invalid_params = -32602, Server_not_initialized = -32002, Request_failed = -32803;

// A boot sector's beginning: three labels, two segments, references of
// each kind. Its lines, from 0, are those the tests name.
const std::string Boot =
    "# a boot sector's start\n"      // 0
    "start:\n"                       // 1
    "  fa\n"                         // 2
    "  e8 print/disp16\n"            // 3
    "  eb fe\n"                      // 4
    "print:\n"                       // 5
    "  b4 0e    # teletype\n"        // 6
    "  c3\n"                         // 7
    "== data 7e00\n"                 // 8
    "msg:\n"                         // 9
    "  68 msg/imm16 print/imm16\n";  // 10

json at(const std::string& uri, int line, int character) {
  return {{"textDocument", {{"uri", uri}}},
          {"position", {{"line", line}, {"character", character}}}};
}

json span(int line, int from, int to) {
  return {{"start", {{"line", line}, {"character", from}}},
          {"end", {{"line", line}, {"character", to}}}};
}

// The uri stands beside the range because a definition or a reference may lie in another file than
// the one asked about, as the project tests expect.
json location(const std::string& uri, int line, int from, int to) {
  return {{"uri", uri}, {"range", span(line, from, to)}};
}

// A session with one document open, initialized.
struct session {
  // The order of these members matters: they are initialized from the top down, and both client
  // and uri need the directory. They are destroyed in reverse, so the client goes before the
  // directory it was started with.
  scratch_dir dir;
  lsp_client client{dir.path()};
  std::string uri = file_uri(dir / "boot.hex");
  json init;
  explicit session(const std::string& text = Boot) {
    // The text is both on disk and sent in the open, so the two agree when the session starts.
    // Later changes go through the client alone and leave the file as it was.
    write_file(dir / "boot.hex", text);
    init = client.initialize(dir.path());
    client.open(uri, text);
  }
  // For requests that must succeed. A null result passes, since contains looks for the key and not
  // for its value; that lets a test compare with nullptr where there is nothing to find. Where an
  // error is expected, a test calls client.request itself.
  json result(const std::string& method, const json& params) {
    json answer = client.request(method, params);
    EXPECT_TRUE(answer.contains("result")) << method << ": " << answer.dump();
    return answer.value("result", json());
  }
};

// The three states of a session are told apart by the answer to one and the same hover. Its
// document is open in none of them, so the codes expected here come from the state of the session,
// and not from the unknown document, which would give Invalid_params.
TEST(LspSession, InitializeShutdownAndExit) {
  scratch_dir dir;
  lsp_client client(dir.path());
  // Before initialize, a request is refused, and the server goes on.
  EXPECT_EQ(client.request("textDocument/hover", at("file:///x", 0, 0))["error"]["code"],
            Server_not_initialized);
  const json init = client.initialize(dir.path());
  const json& caps = init["result"]["capabilities"];
  EXPECT_EQ(caps["textDocumentSync"]["change"], 2);  // incremental
  EXPECT_EQ(caps["positionEncoding"], "utf-16");
  // Presence alone is checked, since a provider may be announced by a plain true or by an object
  // of options.
  for (const char* provider :
       {"definitionProvider", "referencesProvider", "hoverProvider", "documentHighlightProvider",
        "documentSymbolProvider", "workspaceSymbolProvider", "completionProvider", "renameProvider",
        "codeActionProvider", "semanticTokensProvider"}) {
    EXPECT_TRUE(caps.contains(provider)) << provider;
  }
  EXPECT_EQ(init["result"]["serverInfo"]["name"], "hexlink-lsp");
  EXPECT_TRUE(client.request("shutdown").contains("result"));
  // After shutdown only exit is taken.
  EXPECT_EQ(client.request("textDocument/hover", at("file:///x", 0, 0))["error"]["code"],
            Invalid_request);
  // A notification gets no answer, so the exit status is the one sign that exit was taken. It is 0
  // here because shutdown came before it.
  client.notify("exit", json::object());
  EXPECT_EQ(client.finish(), 0);
}

// The protocol asks for status 1 when exit comes without a shutdown before it. An input that stops
// with no exit at all is held to the same status, and must be named in the log as well.
TEST(LspSession, AnEndWithoutShutdownIsStatusOne) {
  {
    scratch_dir dir;
    lsp_client client(dir.path());
    client.initialize();
    client.notify("exit", json::object());
    EXPECT_EQ(client.finish(), 1);
  }
  {
    // The input ends, in the middle of a body.
    scratch_dir dir;
    lsp_client client(dir.path());
    client.initialize();
    // The header promises 100 bytes and 11 follow, so the server is still waiting for the rest of
    // the body when the input ends.
    client.send_raw("Content-Length: 100\r\n\r\n{\"jsonrpc\":");
    EXPECT_EQ(client.finish(), 1);
    EXPECT_NE(client.log().find("the input ended"), std::string::npos) << client.log();
  }
}

// The command line: --help, --stdio (which clients pass) and an unknown
// argument.
TEST(LspSession, TheCommandLine) {
  // The same options serve the three runs, and each run changes just what it needs; the empty
  // input set for --stdio stays in place for --tcp.
  run_options o;
  o.binary = HEXLINK_LSP_BINARY;
  o.args = {"--help"};
  const outcome help = run_hexlink(o);
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: hexlink-lsp [--stdio]\n")) << help.out;
  o.args = {"--stdio"};
  o.stdin_bytes = "";
  EXPECT_EQ(run_hexlink(o).status, 1);  // the input ended without an exit
  // A bad argument has a status of its own, 2, apart from the 1 of a session that ended badly, and
  // is refused before any message is read.
  o.args = {"--tcp"};
  const outcome unknown = run_hexlink(o);
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(
      unknown.err,
      "hexlink-lsp: unknown argument '--tcp'\nTry 'hexlink-lsp --help' for more information.\n");
}

// Every message that is not a good request gets its error, answered to its
// id when it has one, and the server answers the next request.
TEST(LspErrors, EachBadMessageIsAnsweredAndTheServerGoesOn) {
  // The padding line is 9013 bytes long and has no blank line after it, so it falls into the same
  // header block as the Content-Length of the shutdown request that follows. That request must not
  // be carried out: the hover sent after the case would then be refused as one after shutdown.
  const std::string too_long_header = "X-Padding: " + std::string(9000, 'x') + "\r\n";
  const std::string body = "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"shutdown\"}";
  session s;
  // The bytes are sent just as they stand, header included, so that a case can break the framing
  // as well as the body. The id is the one the error must carry: null where none could be taken
  // from the message, otherwise the message's own, be it a number or a string.
  struct bad {
    const char* what;
    std::string bytes;
    int code;
    json id;
  };
  // Content-Length counts bytes, and size() of a string gives just that. The cases that use this
  // have a correct frame, and their fault is in the body.
  const auto framed = [](const std::string& b) {
    return "Content-Length: " + std::to_string(b.size()) + "\r\n\r\n" + b;
  };
  // The two cases of 200,000 brackets belong together. Real nesting is refused with a null id
  // although the message has id 10. The same brackets inside a string are text, and that message
  // must get as far as its unknown method. Its string also holds an escaped quote before the
  // closing one, so a scan that took the first quote for the end would lose its place. The last
  // body is one byte over 16 MiB, and is sent in full.
  const std::vector<bad> cases = {
      {"not JSON", framed("{\"jsonrpc\": 2.0,"), Parse_error, nullptr},
      {"a batch", framed("[1, 2]"), Invalid_request, nullptr},
      {"no method", framed("{\"jsonrpc\":\"2.0\",\"id\":3}"), Invalid_request, 3},
      {"not JSON-RPC 2.0", framed("{\"id\":4,\"method\":\"shutdown\"}"), Invalid_request, 4},
      {"an unknown method", framed("{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"nope\"}"),
       Method_not_found, 5},
      {"no position",
       framed("{\"jsonrpc\":\"2.0\",\"id\":\"six\",\"method\":\"textDocument/hover\","
              "\"params\":{\"textDocument\":{\"uri\":\"file:///none.hex\"}}}"),
       Invalid_params, "six"},
      {"a document not open",
       framed(json{{"jsonrpc", "2.0"},
                   {"id", 8},
                   {"method", "textDocument/definition"},
                   {"params", at("file:///elsewhere.hex", 0, 0)}}
                  .dump()),
       Invalid_params, 8},
      {"a position of the wrong type",
       framed("{\"jsonrpc\":\"2.0\",\"id\":9,\"method\":\"textDocument/hover\",\"params\":"
              "{\"textDocument\":{\"uri\":\"" +
              s.uri + "\"},\"position\":{\"line\":\"x\",\"character\":0}}}"),
       Invalid_params, 9},
      {"a line below 0",
       framed(json{{"jsonrpc", "2.0"},
                   {"id", 12},
                   {"method", "textDocument/hover"},
                   {"params", at(s.uri, -1, 0)}}
                  .dump()),
       Invalid_params, 12},
      {"a column past any number's room",
       framed("{\"jsonrpc\":\"2.0\",\"id\":13,\"method\":\"textDocument/hover\",\"params\":"
              "{\"textDocument\":{\"uri\":\"" +
              s.uri + "\"},\"position\":{\"line\":0,\"character\":1e300}}}"),
       Invalid_params, 13},
      {"a header without Content-Length", "Content-Type: x\r\n\r\n", Parse_error, nullptr},
      {"a Content-Length that is no number", "Content-Length: 12a\r\n\r\n", Parse_error, nullptr},
      {"a header line without ':'", "Content-Length 12\r\n\r\n", Parse_error, nullptr},
      {"JSON nested 200,000 deep",
       framed("{\"jsonrpc\":\"2.0\",\"id\":10,\"method\":\"x\",\"params\":" +
              std::string(200000, '[') + std::string(200000, ']') + "}"),
       Invalid_request, nullptr},
      {"brackets within a string are no nesting",
       framed("{\"jsonrpc\":\"2.0\",\"id\":11,\"method\":\"x\",\"params\":{\"s\":\"" +
              std::string(200000, '[') + "\\\"\"}}"),
       Method_not_found, 11},
      {"a header past its limit", too_long_header + framed(body), Invalid_request, nullptr},
      {"a body past its limit", "Content-Length: 16777217\r\n\r\n" + std::string(16777217, ' '),
       Invalid_request, nullptr},
  };
  // One session takes the cases in turn. A message of which the server read too little or too much
  // would leave the stream out of step, and the hover at the end of its turn would fail under that
  // case's name.
  for (const bad& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(s.client.send_raw(c.bytes));
    std::optional<json> m;
    // An answer has no method member and a notification has one, so this passes over what the
    // server publishes by itself. With no message to be had, the assertion ends the test instead
    // of reading an empty optional.
    do {
      m = s.client.next();
      ASSERT_TRUE(m);
    } while (m->contains("method"));  // diagnostics, published meanwhile
    EXPECT_EQ((*m)["error"]["code"], c.code) << m->dump();
    EXPECT_EQ((*m)["id"], c.id) << m->dump();
    // Still alive.
    EXPECT_TRUE(s.client.request("textDocument/hover", at(s.uri, 3, 6)).contains("result"));
  }
  // The ordinary end still works after the whole run of bad messages, and status 0 shows that the
  // shutdown counted.
  EXPECT_TRUE(s.client.request("shutdown").contains("result"));
  s.client.notify("exit", json::object());
  EXPECT_EQ(s.client.finish(), 0);
}

// The three added lines bring one diagnostic each, expected in the order of the text: an error, a
// warning and a second error. Boot itself must add none, which the size of 3 checks.
TEST(LspDiagnostics, AFaultIsPublishedOnTheWordWithItsCodeAndFix) {
  const std::string text = Boot +
                           "  e8 prnt/disp16\n"  // 11: a typo
                           "loop: eb fe\n"       // 12: words dropped
                           "start:\n";           // 13: a second definition
  session s(text);
  const json published = s.client.diagnostics_for(s.uri);
  EXPECT_EQ(published["version"], 1);
  const json& d = published["diagnostics"];
  ASSERT_EQ(d.size(), 3u) << d.dump(2);
  // The range takes in the whole word, metadata included: prnt is columns 5 to 9 and /disp16 runs
  // on to 16.
  EXPECT_EQ(d[0]["range"], span(11, 5, 16));
  EXPECT_EQ(d[0]["severity"], 1);
  EXPECT_EQ(d[0]["code"], "undefined_label");
  EXPECT_EQ(d[0]["source"], "hexlink");
  EXPECT_NE(d[0]["message"].get<std::string>().find("did you mean 'print'"), std::string::npos);
  // Columns 6 to 11 are the words eb fe after the label, not the label. Severity 2 is the
  // protocol's warning, 1 its error.
  EXPECT_EQ(d[1]["range"], span(12, 6, 11));
  EXPECT_EQ(d[1]["severity"], 2);
  EXPECT_EQ(d[1]["code"], "-Wdropped-words");
  EXPECT_EQ(d[2]["code"], "duplicate_label");
  ASSERT_EQ(d[2]["relatedInformation"].size(), 1u);
  // This range ends at 6 and so includes the colon of start:, unlike the answer to a definition
  // request, which covers the name alone.
  EXPECT_EQ(d[2]["relatedInformation"][0]["location"], location(s.uri, 1, 0, 6));
  EXPECT_NE(d[2]["relatedInformation"][0]["message"].get<std::string>().find("first defined"),
            std::string::npos);

  // The suggestion as a quick fix: the name replaced, its metadata kept.
  const json actions =
      s.result("textDocument/codeAction", {{"textDocument", {{"uri", s.uri}}},
                                           {"range", span(11, 7, 7)},
                                           {"context", {{"diagnostics", json::array({d[0]})}}}});
  // The request had an empty range at column 7, inside the word: a cursor that touches the
  // diagnostic is enough. The edit replaces columns 5 to 9 and leaves /disp16 alone, so that the
  // line becomes e8 print/disp16.
  ASSERT_EQ(actions.size(), 1u) << actions.dump(2);
  EXPECT_EQ(actions[0]["kind"], "quickfix");
  EXPECT_EQ(actions[0]["title"], "Change to 'print'");
  EXPECT_EQ(actions[0]["diagnostics"][0], d[0]);
  EXPECT_EQ(actions[0]["edit"]["changes"][s.uri],
            json::array({{{"range", span(11, 5, 9)}, {"newText", "print"}}}));
  // The diagnostic is the one the server published, not the client's copy
  // with whatever it added.
  std::string nested;
  // Builds an object nested 100 deep, with a 1 at its core, to stand as the data member a client
  // might add to a diagnostic it sends back.
  for (int i = 0; i < 100; ++i) nested += "{\"a\":";
  nested += "1" + std::string(100, '}');
  // The message is put together as text. The last brace of the dumped diagnostic is cut off, data
  // is added, and the closing run then ends in turn the diagnostic, the array, the context, the
  // params and the message.
  const std::string body =
      "{\"jsonrpc\":\"2.0\",\"id\":\"deep\",\"method\":\"textDocument/codeAction\","
      "\"params\":{\"textDocument\":{\"uri\":\"" +
      s.uri + "\"},\"range\":" + span(11, 7, 7).dump() + ",\"context\":{\"diagnostics\":[" +
      d[0].dump().substr(0, d[0].dump().size() - 1) + ",\"data\":" + nested + "}]}}}";
  s.client.send_raw("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  const json deep = s.client.answer("deep");
  // The action must still be found despite the added member, and the diagnostic in it must equal
  // d[0], which has no data.
  ASSERT_EQ(deep["result"].size(), 1u) << deep.dump().substr(0, 300);
  EXPECT_EQ(deep["result"][0]["diagnostics"][0], d[0]);
  // No fix where the diagnostic has no suggestion.
  EXPECT_EQ(s.result("textDocument/codeAction", {{"textDocument", {{"uri", s.uri}}},
                                                 {"range", span(12, 7, 7)},
                                                 {"context", json::object()}}),
            json::array());
}

// Two faults that are cured by spelling alone. Here the new text is the corrected word as a whole,
// start/disp16, where the fix for a misspelt label replaced just the name.
TEST(LspDiagnostics, MetadataAndBytesSpeltWrongHaveTheirFix) {
  session s("start:\n  e8 start/dsp16\n  (0d)\n");
  const json d = s.client.diagnostics_for(s.uri)["diagnostics"];
  ASSERT_EQ(d.size(), 2u) << d.dump(2);
  const std::vector<std::pair<int, std::string>> fixes = {{1, "start/disp16"}, {2, "0d"}};
  for (const auto& [line, text] : fixes) {
    const json actions = s.result("textDocument/codeAction", {{"textDocument", {{"uri", s.uri}}},
                                                              {"range", span(line, 6, 6)}});
    ASSERT_EQ(actions.size(), 1u) << line << ": " << actions.dump(2);
    EXPECT_EQ(actions[0]["edit"]["changes"][s.uri][0]["newText"], text);
  }
  // A reference that carries none of the metadata is shown as one, written
  // as nothing.
  const json hover = s.result("textDocument/hover", at(s.uri, 1, 6));
  EXPECT_EQ(hover["contents"]["value"].get<std::string>().find("written as"), std::string::npos);
  const json tokens = s.result("textDocument/semanticTokens/range",
                               {{"textDocument", {{"uri", s.uri}}}, {"range", span(1, 0, 1)}});
  // Five numbers a token: lines and columns moved since the token before, length, type as an index
  // into the legend, and modifiers. The steps 2, 3 and 5 give columns 2, 5 and 10, for e8, start
  // and /dsp16; the metadata keeps a token of its own even when misspelt.
  EXPECT_EQ(tokens["data"], json::array({1, 2, 2, 0, 0, 0, 3, 5, 2, 0, 0, 5, 6, 6, 0}));
}

// Columns are UTF-16 code units: a 4-byte character counts two, a 3-byte one.
TEST(LspDiagnostics, ColumnsAreCountedInUtf16) {
  session s("  68 \xf0\x9d\x84\x9ex/imm16 nope/imm16\n  68 \xe2\x82\xac/imm8\n");
  const json d = s.client.diagnostics_for(s.uri)["diagnostics"];
  ASSERT_EQ(d.size(), 3u) << d.dump(2);
  EXPECT_EQ(d[0]["range"], span(0, 5, 14));
  EXPECT_EQ(d[1]["range"], span(0, 15, 25));
  EXPECT_EQ(d[2]["range"], span(1, 5, 11));
  // A change given in UTF-16 columns lands on the right bytes: 'nope'
  // becomes 'zz', past the 4-byte character.
  s.client.notify(
      "textDocument/didChange",
      {{"textDocument", {{"uri", s.uri}, {"version", 2}}},
       {"contentChanges", json::array({{{"range", span(0, 15, 19)}, {"text", "zz"}}})}});
  // The hover reads the changed text back. Had columns 15 to 19 been taken as bytes, the change
  // would have overwritten the end of the first word and the start of nope, and no label zz would
  // be there.
  const json hover = s.result("textDocument/hover", at(s.uri, 0, 16));
  EXPECT_NE(hover["contents"]["value"].get<std::string>().find("**zz**"), std::string::npos)
      << hover.dump();
}

TEST(LspDiagnostics, IncrementalAndFullChangesArePublishedWithTheirVersion) {
  session s;
  // The publication for the opening is taken first, so that the next one read is the answer to the
  // change.
  EXPECT_EQ(s.client.diagnostics_for(s.uri)["diagnostics"], json::array());
  // Two changes in one notification, each on the text the one before left:
  // 'print' at line 3 becomes 'prnt', then a line is added across a newline.
  s.client.notify("textDocument/didChange",
                  {{"textDocument", {{"uri", s.uri}, {"version", 2}}},
                   {"contentChanges", json::array({{{"range", span(3, 7, 8)}, {"text", ""}},
                                                   {{"range",
                                                     {{"start", {{"line", 4}, {"character", 7}}},
                                                      {"end", {{"line", 5}, {"character", 0}}}}},
                                                    {"text", "\n  eb msg/disp8\n"}}})}});
  json published = s.client.diagnostics_for(s.uri);
  EXPECT_EQ(published["version"], 2);
  ASSERT_EQ(published["diagnostics"].size(), 2u) << published.dump(2);
  EXPECT_EQ(published["diagnostics"][0]["range"], span(3, 5, 16));
  EXPECT_EQ(published["diagnostics"][0]["code"], "undefined_label");
  EXPECT_EQ(published["diagnostics"][1]["range"], span(5, 5, 14));  // msg lies too far for disp8
  EXPECT_EQ(published["diagnostics"][1]["code"], "disp8_out_of_range");
  // The whole text anew.
  s.client.notify("textDocument/didChange", {{"textDocument", {{"uri", s.uri}, {"version", 3}}},
                                             {"contentChanges", json::array({{{"text", Boot}}})}});
  // A change without a range replaces the whole document. The text is Boot again, so both faults
  // must be gone, and the empty list says so.
  published = s.client.diagnostics_for(s.uri);
  EXPECT_EQ(published["version"], 3);
  EXPECT_EQ(published["diagnostics"], json::array());
  // Closed: its diagnostics cleared, and requests about it refused.
  s.client.notify("textDocument/didClose", {{"textDocument", {{"uri", s.uri}}}});
  // Closing publishes an empty list, without which an editor would go on showing the old marks.
  // The hover is then refused although the file is still on disk, since with no project the server
  // answers for open documents.
  EXPECT_EQ(s.client.diagnostics_for(s.uri)["diagnostics"], json::array());
  EXPECT_EQ(s.client.request("textDocument/hover", at(s.uri, 3, 6))["error"]["code"],
            Invalid_params);
}

// The three requests rest on the same lookup of the label under the cursor, so they are asked from
// different places: inside a reference, on a definition, and where there is no label.
TEST(LspRequests, DefinitionReferencesAndHighlights) {
  session s;
  // From a reference, from the definition itself, and from nowhere.
  EXPECT_EQ(s.result("textDocument/definition", at(s.uri, 3, 7)), location(s.uri, 5, 0, 5));
  EXPECT_EQ(s.result("textDocument/definition", at(s.uri, 10, 6)), location(s.uri, 9, 0, 3));
  // No label is no error here: the result is null. A rename from the same place is refused with an
  // error instead.
  EXPECT_EQ(s.result("textDocument/definition", at(s.uri, 2, 2)), nullptr);  // a byte
  EXPECT_EQ(s.result("textDocument/definition", at(s.uri, 0, 4)), nullptr);  // a comment

  json params = at(s.uri, 5, 2);
  params["context"] = {{"includeDeclaration", true}};
  EXPECT_EQ(s.result("textDocument/references", params),
            json::array({location(s.uri, 5, 0, 5), location(s.uri, 3, 5, 10),
                         location(s.uri, 10, 15, 20)}));
  params["context"]["includeDeclaration"] = false;
  EXPECT_EQ(s.result("textDocument/references", params).size(), 2u);

  // Asked from a reference this time, with the same three places expected. Kind 3 is the
  // protocol's write, used for the definition, and kind 2 its read.
  EXPECT_EQ(s.result("textDocument/documentHighlight", at(s.uri, 10, 16)),
            json::array({{{"range", span(5, 0, 5)}, {"kind", 3}},
                         {{"range", span(3, 5, 10)}, {"kind", 2}},
                         {{"range", span(10, 15, 20)}, {"kind", 2}}}));
}

TEST(LspRequests, HoverGivesTheAddressTheSegmentAndTheBytes) {
  session s;
  const std::string on_reference =
      s.result("textDocument/hover", at(s.uri, 3, 7))["contents"]["value"];
  // The bytes can be checked by hand: the call at 0x7c01 is three bytes long and ends at 0x7c04,
  // print is at 0x7c06, and the difference of 2 is stored low byte first as 02 00.
  for (const char* part : {"**print** at `0x00007c06`", "segment", "defined at boot.hex:6",
                           "disp16, relative", "line 4 at `0x00007c01`: `e8 02 00`"}) {
    EXPECT_NE(on_reference.find(part), std::string::npos) << part << " in " << on_reference;
  }
  const std::string in_data = s.result("textDocument/hover", at(s.uri, 9, 1))["contents"]["value"];
  EXPECT_NE(in_data.find("**msg** at `0x00007e00`, in segment `data`"), std::string::npos)
      << in_data;
  // A byte: the line, and the instruction it begins, as the listing file
  // spells it.
  const json on_byte = s.result("textDocument/hover", at(s.uri, 6, 3));
  EXPECT_EQ(on_byte["contents"]["value"],
            "line 7 at `0x00007c06`: `b4 0e`\n\n`0x00007c06`: `mov ah, 0xe`");
  // The range is the one byte under the cursor, b4, though the text tells of the whole line and
  // its instruction.
  EXPECT_EQ(on_byte["range"], span(6, 2, 4));
}

TEST(LspRequests, SymbolsOfTheDocumentAndTheWorkspace) {
  session s;
  const json symbols =
      s.result("textDocument/documentSymbol", {{"textDocument", {{"uri", s.uri}}}});
  // Three at the top although Boot has three labels and a segment: start and print come before the
  // segment line and stand alone, while msg comes after it and is a child of data.
  ASSERT_EQ(symbols.size(), 3u) << symbols.dump(2);
  EXPECT_EQ(symbols[0]["name"], "start");
  EXPECT_EQ(symbols[0]["detail"], "0x00007c00");
  EXPECT_EQ(symbols[1]["name"], "print");
  EXPECT_EQ(symbols[2]["name"], "data");
  EXPECT_EQ(symbols[2]["kind"], 3);
  // The segment's range runs from its header to the end of the last line, which is 26 characters
  // long. It has to enclose its children, while a label's selectionRange is just the name without
  // its colon.
  EXPECT_EQ(symbols[2]["range"], json({{"start", {{"line", 8}, {"character", 0}}},
                                       {"end", {{"line", 10}, {"character", 26}}}}));
  ASSERT_EQ(symbols[2]["children"].size(), 1u);
  EXPECT_EQ(symbols[2]["children"][0]["name"], "msg");
  EXPECT_EQ(symbols[2]["children"][0]["selectionRange"], span(9, 0, 3));

  // The query matches inside a name and without regard to case: RIN finds print.
  const json found = s.result("workspace/symbol", {{"query", "RIN"}});
  ASSERT_EQ(found.size(), 1u) << found.dump(2);
  EXPECT_EQ(found[0]["name"], "print");
  EXPECT_EQ(found[0]["location"], location(s.uri, 5, 0, 5));
}

TEST(LspRequests, CompletionOfLabelsAndOfMetadata) {
  session s(Boot + "  e8 pr\n  e8 print/d\n");
  // The cursor is right after pr, and print is the one label that begins so. The edit covers the
  // typed letters, columns 5 to 7, so accepting it doesn't leave pr in front of the name.
  const json labels = s.result("textDocument/completion", at(s.uri, 11, 7));
  ASSERT_EQ(labels["items"].size(), 1u) << labels.dump(2);
  EXPECT_EQ(labels["items"][0]["label"], "print");
  EXPECT_EQ(labels["items"][0]["textEdit"]["range"], span(11, 5, 7));
  const json metadata = s.result("textDocument/completion", at(s.uri, 12, 12));
  std::vector<std::string> names;
  for (const json& item : metadata["items"]) names.push_back(item["label"]);
  // After the slash the six kinds are offered whatever has been typed: the d doesn't remove the
  // imm kinds. The edit's range begins after the slash, at 11, so that the slash and the name
  // stay.
  EXPECT_EQ(names,
            (std::vector<std::string>{"imm8", "imm16", "imm32", "disp8", "disp16", "disp32"}));
  EXPECT_EQ(metadata["items"][0]["textEdit"]["range"], span(12, 11, 12));
}

TEST(LspRequests, RenameEditsEveryPlaceOrIsRefused) {
  session s;
  json params = at(s.uri, 3, 7);
  params["newName"] = "show";
  const json edits = s.result("textDocument/rename", params)["changes"][s.uri];
  // The edits cover the name alone in each place, so the colon of the definition and the metadata
  // of the references stay as they are.
  EXPECT_EQ(edits, json::array({{{"range", span(5, 0, 5)}, {"newText", "show"}},
                                {{"range", span(3, 5, 10)}, {"newText", "show"}},
                                {{"range", span(10, 15, 20)}, {"newText", "show"}}}));
  EXPECT_EQ(s.result("textDocument/prepareRename", at(s.uri, 5, 1)),
            json({{"range", span(5, 0, 5)}, {"placeholder", "print"}}));
  // Each of these names would change what the text means: one defined twice, one cut at the slash
  // where metadata begins, one read as two words, one turned into a comment, one with a second
  // colon, and one that is nothing. The second string is a part of the message, which must tell
  // the user the reason.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"start", "label 'start' is already defined at boot.hex:2"},
      {"a/b", "holds a '/'"},
      {"two words", "one word"},
      {"#x", "comment"},
      {"x:", "':'"},
      {"", "empty name"},
  };
  for (const auto& [name, why] : refused) {
    params["newName"] = name;
    const json answer = s.client.request("textDocument/rename", params);
    EXPECT_EQ(answer["error"]["code"], Request_failed) << name;
    EXPECT_NE(answer["error"]["message"].get<std::string>().find(why), std::string::npos)
        << name << ": " << answer.dump();
  }
  // A byte is no label.
  EXPECT_EQ(s.client.request("textDocument/prepareRename", at(s.uri, 2, 2))["error"]["code"],
            Request_failed);
}

// The tokens decoded: line, column, length, type and modifiers, each
// absolute.
std::vector<std::tuple<int, int, int, std::string, int>> decoded(const json& data,
                                                                 const json& legend) {
  std::vector<std::tuple<int, int, int, std::string, int>> out;
  int line = 0, column = 0;
  // Takes whole groups of five; a shorter tail would be left out instead of read past the end.
  for (size_t i = 0; i + 5 <= data.size(); i += 5) {
    const int delta_line = data[i], delta_column = data[i + 1];
    // A column is relative to the token before only on the same line, and counts from 0 once the
    // line changes. So 1,2 followed by 0,3 gives columns 2 and 5 of one line.
    column = delta_line == 0 ? column + delta_column : delta_column;
    line += delta_line;
    out.emplace_back(line, column, data[i + 2].get<int>(),
                     legend["tokenTypes"][data[i + 3].get<size_t>()].get<std::string>(),
                     data[i + 4].get<int>());
  }
  return out;
}

TEST(LspRequests, SemanticTokensTellTheWordsApart) {
  session s;
  const json legend = s.init["result"]["capabilities"]["semanticTokensProvider"]["legend"];
  EXPECT_EQ(legend["tokenModifiers"], json::array({"declaration", "definition"}));
  // Modifiers are a set of bits in the order of the legend: declaration is 1 and definition 2,
  // together 3.
  const int defined = 3;  // declaration and definition
  using token = std::tuple<int, int, int, std::string, int>;
  const std::vector<token> expected = {
      {0, 0, 23, "comment", 0},  {1, 0, 5, "function", defined}, {2, 2, 2, "number", 0},
      {3, 2, 2, "number", 0},    {3, 5, 5, "function", 0},       {3, 10, 7, "type", 0},
      {4, 2, 2, "number", 0},    {4, 5, 2, "number", 0},         {5, 0, 5, "function", defined},
      {6, 2, 2, "number", 0},    {6, 5, 2, "number", 0},         {6, 11, 10, "comment", 0},
      {7, 2, 2, "number", 0},    {8, 0, 2, "keyword", 0},        {8, 3, 4, "namespace", 0},
      {8, 8, 4, "number", 0},    {9, 0, 3, "function", defined}, {10, 2, 2, "number", 0},
      {10, 5, 3, "variable", 0}, {10, 8, 6, "type", 0},          {10, 15, 5, "variable", 0},
      {10, 20, 6, "type", 0},
  };
  const json full =
      s.result("textDocument/semanticTokens/full", {{"textDocument", {{"uri", s.uri}}}});
  EXPECT_EQ(decoded(full["data"], legend), expected);
  const json lines = s.result("textDocument/semanticTokens/range",
                              {{"textDocument", {{"uri", s.uri}}}, {"range", span(3, 0, 4)}});
  EXPECT_EQ(decoded(lines["data"], legend),
            (std::vector<token>(expected.begin() + 3, expected.begin() + 6)));
}

// A project file: the image of two listings and a labels file, with an
// option of its report. What the document that is open refers to is found
// in the files that are not, read from disk.
struct project_session {
  // As in session, the directory comes first because the client and the addresses after it are
  // made from it.
  scratch_dir dir;
  lsp_client client{dir.path()};
  std::string a = file_uri(dir / "src/a.hex");
  std::string b = file_uri(dir / "src/b.hex");
  std::string bios = file_uri(dir / "bios.labels");
  std::string project = file_uri(dir / "hexlink.project");
  explicit project_session(const std::string& extra = "") {
    std::filesystem::create_directories(dir / "src");
    write_file(dir / "hexlink.project",
               "# the boot sector\n"
               "image boot\n"
               "labels bios.labels\n"
               "listing src/a.hex\n"
               "listing src/b.hex\n"
               "option -Wno-dropped-words\n" +
                   extra);
    write_file(dir / "bios.labels", "video 0xb8000\n");
    // The two listings need each other and the labels file: a refers to finish in b and to video
    // in bios.labels. Its last line drops words, which the project's option silences, and b has a
    // reference that nothing defines.
    write_file(dir / "src/a.hex", "start:\n  e8 finish/disp16\n  66 68 video/imm32\nloop: eb fe\n");
    write_file(dir / "src/b.hex", "finish:\n  c3\n  68 nowhere/imm8\n");
    client.initialize(dir.path());
    // Just a is opened. The rest of the image reaches the server through the project file alone.
    client.open(a, read_file(dir / "src/a.hex"));
  }
};

TEST(LspProject, ItsFilesFormOneImage) {
  project_session s;
  // The option silences a's dropped words; b's fault is published too,
  // named as the project names it.
  EXPECT_EQ(s.client.diagnostics_for(s.a)["diagnostics"], json::array());
  const json b = s.client.diagnostics_for(s.b)["diagnostics"];
  ASSERT_EQ(b.size(), 1u) << b.dump(2);
  EXPECT_EQ(b[0]["range"], span(2, 5, 17));
  // The labels file and the project file get a list of their own even when there is nothing wrong
  // with them.
  EXPECT_EQ(s.client.diagnostics_for(s.bios)["diagnostics"], json::array());
  EXPECT_EQ(s.client.diagnostics_for(s.project)["diagnostics"], json::array());

  EXPECT_EQ(s.client.request("textDocument/definition", at(s.a, 1, 6))["result"],
            location(s.b, 0, 0, 6));
  // A label may be defined by a line of a labels file, and the definition is then the name in that
  // line, columns 0 to 5 of video 0xb8000.
  EXPECT_EQ(s.client.request("textDocument/definition", at(s.a, 2, 9))["result"],
            location(s.bios, 0, 0, 5));
  const std::string hover =
      s.client.request("textDocument/hover", at(s.a, 2, 9))["result"]["contents"]["value"];
  EXPECT_NE(hover.find("**video** at `0x000b8000`"), std::string::npos) << hover;
  EXPECT_NE(hover.find("defined at bios.labels:1"), std::string::npos) << hover;
  // A rename reaches the files that are not open.
  json params = at(s.a, 1, 6);
  params["newName"] = "done";
  const json changes = s.client.request("textDocument/rename", params)["result"]["changes"];
  // The changes are grouped by file: the definition in b, which isn't open, and the reference in
  // a, which is. An edit of a alone would leave the call without its label.
  EXPECT_EQ(changes[s.b], json::array({{{"range", span(0, 0, 6)}, {"newText", "done"}}}));
  EXPECT_EQ(changes[s.a], json::array({{{"range", span(1, 5, 11)}, {"newText", "done"}}}));
}

// A file changed on disk, and the project file changed in the editor: the
// images are laid out again from them.
TEST(LspProject, ChangesOfItsFilesAndOfItselfAreLaidOutAgain) {
  project_session s;
  ASSERT_EQ(s.client.diagnostics_for(s.b)["diagnostics"].size(), 1u);
  // The line with the undefined reference is dropped. Since b isn't open, the server hears of it
  // through the notification that follows, where type 2 means changed.
  write_file(s.dir / "src/b.hex", "finish:\n  c3\n");
  s.client.notify("workspace/didChangeWatchedFiles",
                  {{"changes", json::array({{{"uri", s.b}, {"type", 2}}})}});
  EXPECT_EQ(s.client.diagnostics_for(s.b)["diagnostics"], json::array());
  // The project, open: without its option, a's dropped words are warned of.
  const std::string project = read_file(s.dir / "hexlink.project");
  s.client.open(s.project, project, "hexlink-project");
  // The text is cut at the word option, which first occurs in the last line, so the option goes
  // and the files named before it stay. The change is made in the editor and not on disk, so the
  // server has to take the open text over the file.
  s.client.notify(
      "textDocument/didChange",
      {{"textDocument", {{"uri", s.project}, {"version", 2}}},
       {"contentChanges", json::array({{{"text", project.substr(0, project.find("option"))}}})}});
  json a;
  // Empty lists for a may still be waiting from the earlier layouts, so publications are read
  // until one has something in it.
  do a = s.client.diagnostics_for(s.a);
  while (a["diagnostics"].empty());
  EXPECT_EQ(a["diagnostics"][0]["code"], "-Wdropped-words");
  // The project file itself is no listing to ask about.
  EXPECT_EQ(s.client.request("textDocument/hover", at(s.project, 0, 0))["error"]["code"],
            Invalid_params);
}

TEST(LspProject, ItsProblemsArePublishedOnIt) {
  // The three added lines are 6, 7 and 8 of the project file, and each has its own problem. They
  // must arrive together in one list, so a bad line must not stop the reading of those after it.
  project_session s("frobnicate yes\noption -Wno-such-thing\nlisting missing.hex\n");
  const json problems = s.client.diagnostics_for(s.project)["diagnostics"];
  ASSERT_EQ(problems.size(), 3u) << problems.dump(2);
  EXPECT_EQ(problems[0]["range"]["start"]["line"], 6);
  EXPECT_NE(problems[0]["message"].get<std::string>().find("unknown directive 'frobnicate'"),
            std::string::npos);
  EXPECT_NE(problems[1]["message"].get<std::string>().find("-Wno-such-thing"), std::string::npos);
  EXPECT_EQ(problems[2]["range"]["start"]["line"], 8);
  EXPECT_NE(problems[2]["message"].get<std::string>().find("cannot read 'missing.hex'"),
            std::string::npos);
}

TEST(LspProject, WithoutOneEachDocumentIsAlone) {
  scratch_dir dir;
  lsp_client client(dir.path());
  client.initialize(dir.path());
  // The definition that a lacks is in a file right beside it. With no project to join the two,
  // b.hex isn't consulted, and finish stays undefined.
  write_file(dir / "b.hex", "finish:\n  c3\n");
  const std::string a = file_uri(dir / "a.hex");
  client.open(a, "start:\n  e8 finish/disp16\n");
  const json d = client.diagnostics_for(a)["diagnostics"];
  ASSERT_EQ(d.size(), 1u) << d.dump(2);
  EXPECT_EQ(d[0]["code"], "undefined_label");
  // A labels file alone is checked as one.
  const std::string labels = file_uri(dir / "bios.labels");
  // The address differs from the one in the project's labels file by its capital B alone. That one
  // is accepted and this one is a bad_address, marked over the whole number, columns 6 to 13.
  client.open(labels, "video 0xB8000\n");
  const json l = client.diagnostics_for(labels)["diagnostics"];
  ASSERT_EQ(l.size(), 1u) << l.dump(2);
  EXPECT_EQ(l[0]["code"], "bad_address");
  EXPECT_EQ(l[0]["range"], span(0, 6, 13));
}

}  // namespace
}  // namespace hexlink::testing
