// One image laid out for the editor: its inputs (open documents as the
// editor holds them, the other files as they are on disk), the layout that
// lay_out (toolchain/layout.h) makes of them, and what the requests ask of
// it: the diagnostics of each input, their quick fixes, the labels by name
// and the words that refer to one.
//
// An analysis is made anew for each change of one of its documents: the
// toolchain lays out the 5 MiB listing of the benchmarks in a few tens of
// milliseconds (bench/README.md), and the words that the navigation needs
// are found again from the text when they are asked for, never held, so
// that what an analysis holds is its inputs and the layout's records.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "lsp/line_words.h"
#include "lsp/text_positions.h"
#include "toolchain/input_file.h"
#include "toolchain/layout.h"

namespace hexlink::lsp {

using json = nlohmann::json;

// An input of an image, as the server plans it.
struct planned_input {
  std::string uri;
  std::string path;   // empty for a document that is no file
  std::string shown;  // its name in diagnostics
  bool labels_file = false;
  uint32_t project_line = 0;  // the project's line that names it
};

struct image_plan {
  std::string key;                    // the project file and the image's number, or the document
  std::string project_uri;            // the project file's, when a project names the image
  std::vector<planned_input> inputs;  // the labels files first, then the listings
  diagnostic_options options;
};

// Where a text comes from: the editor's text of an open document, or none
// (the file is read from disk).
using text_source = std::function<const std::string*(const std::string& uri)>;

// A quick fix of a diagnostic: a word's bytes replaced.
struct quick_fix {
  uint32_t input;
  size_t diagnostic;  // its diagnostic, among the input's published ones
  range at;           // the diagnostic's range
  range replaced;     // what the fix replaces
  std::string title;  // "Change to 'print'"
  std::string text;   // what it writes there
};

// A word of an input that a navigation request is about.
struct word_place {
  uint32_t input;
  uint32_t line;  // from 0
  line_word word;
  std::string_view line_text;
};

class analysis {
 public:
  // Lays the image out; an input that cannot be read is left out, and its
  // problem told by `problems` (the project's line, the text).
  explicit analysis(image_plan plan, const text_source& open_text);
  analysis(const analysis&) = delete;
  analysis& operator=(const analysis&) = delete;

  const image_plan& plan() const { return plan_; }
  const layout_result& result() const { return result_; }
  // The inputs by number, as the layout numbers them.
  size_t inputs() const { return inputs_.size(); }
  const planned_input& input(uint32_t i) const { return inputs_[i]; }
  std::string_view text(uint32_t i) const;
  bool is_labels_file(uint32_t i) const { return i < labels_files_; }
  // The input a URI names, if any.
  std::optional<uint32_t> input_of(const std::string& uri) const;

  // The diagnostics of each input, as the protocol publishes them.
  const std::vector<json>& diagnostics() const { return diagnostics_; }
  const std::vector<quick_fix>& fixes() const { return fixes_; }
  // The inputs that could not be read: the project's line, and why.
  const std::vector<std::pair<uint32_t, std::string>>& unread() const { return unread_; }

  // The first label of this name.
  const label* find_label(std::string_view name) const;
  // The word at a place of an input.
  std::optional<word_place> word_at_position(uint32_t input, const position& p) const;
  // The name a word is about, when it names a label: a definition's or a
  // reference's name.
  static std::optional<std::string_view> name_of(const word_place& w);
  // Every reference to `name` in the image's listings, with the place of
  // its name.
  std::vector<word_place> references_to(std::string_view name) const;
  // The place of a label's name at its definition.
  std::optional<word_place> definition_of(const label& l) const;
  // The words of line `line` (from 0) of an input.
  void words_of_line(uint32_t input, uint32_t line, std::vector<line_word>& out,
                     std::string_view& line_text) const;
  // The range of a word's name, or of the whole word.
  static range name_range(const word_place& w);
  static range word_range(const word_place& w);

 private:
  void publish_diagnostics();

  image_plan plan_;
  std::vector<planned_input> inputs_;  // as laid out: those that could be read
  uint32_t labels_files_ = 0;
  std::vector<input_file> labels_file_inputs_;
  std::vector<input_file> listing_inputs_;
  layout_result result_;
  std::vector<json> diagnostics_;
  std::vector<quick_fix> fixes_;
  std::vector<std::pair<uint32_t, std::string>> unread_;
  mutable std::unordered_map<std::string_view, uint32_t> by_name_;
};

// A range and a location as the protocol writes them.
json range_json(const range& r);
json location_json(const std::string& uri, const range& r);

// The name of a finding, as a diagnostic's code gives it for an error:
// "undefined_label".
std::string_view finding_name(finding kind);

}  // namespace hexlink::lsp
