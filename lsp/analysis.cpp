/*
 * Lays out the image that a plan describes and turns the result into what a language server sends:
 * JSON diagnostics for each input, quick fixes, and lookups between positions, names and labels.
 * The constructor loads the inputs, lays them out and publishes the diagnostics, in that order,
 * since each step reads what the one before stored. One input index serves throughout: labels
 * files come first, listings start at labels_files_, and a label's file uses the same numbering.
 * The lookups split lines of the held text into words on demand and hand out views, so an analysis
 * must outlive its answers.
 */
#include "lsp/analysis.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "toolchain/suggestions.h"

namespace hexlink::lsp {

namespace {

// Indexed by a finding's numeric value, so the enumeration must keep the order of findings.def.
constexpr std::string_view Finding_names[] = {
#define HEXLINK_FINDING(name, level, option) #name,
#include "toolchain/findings.def"
#undef HEXLINK_FINDING
};

// A document's text as the toolchain would hold it: a listing beyond its
// room kept to one byte past it, the rest counted (input_file.h).
input_file input_of_text(const std::string& name, const std::string& text, bool labels_file) {
  input_file in;
  in.name = name;
  const uint64_t held = labels_file ? Labels_file_read : Listing_held;
  if (text.size() > held) {
    in.bytes = text.substr(0, held);
    in.dropped = text.size() - held;
  } else {
    in.bytes = text;
  }
  return in;
}

json position_json(const position& p) {
  return {{"line", p.line}, {"character", p.character}};
}

}  // namespace

json range_json(const range& r) {
  return {{"start", position_json(r.start)}, {"end", position_json(r.end)}};
}

json location_json(const std::string& uri, const range& r) {
  return {{"uri", uri}, {"range", range_json(r)}};
}

std::string_view finding_name(finding kind) {
  return Finding_names[static_cast<size_t>(kind)];
}

// Text that open_text has for a URI takes the place of the file on disk. The parameter is moved
// from at once, so the body reads plan_ instead.
analysis::analysis(image_plan plan, const text_source& open_text) : plan_(std::move(plan)) {
  size_t labels = 0;
  for (const planned_input& p : plan_.inputs) labels += p.labels_file ? 1 : 0;
  labels_file_inputs_.reserve(labels);
  listing_inputs_.reserve(plan_.inputs.size() - labels);
  std::vector<planned_input> listings;
  for (const planned_input& p : plan_.inputs) {
    input_file in;
    if (const std::string* text = open_text(p.uri)) {
      in = input_of_text(p.shown, *text, p.labels_file);
    } else {
      // The path serves only for reading; the shown name replaces it afterwards, because
      // publish_diagnostics finds an input by the name its diagnostics carry.
      in.name = p.path;
      // The readers give a negative errno on failure; an empty path is treated as a missing file
      // without trying to read it.
      const int32_t r = p.path.empty()  ? -ENOENT
                        : p.labels_file ? read_labels_file(in)
                                        : read_input_file(Listing_held, in);
      // An unreadable input leaves a message and takes no index, so positions in inputs_ can
      // differ from those in plan_.inputs.
      if (r < 0) {
        unread_.emplace_back(p.project_line, "cannot read '" + p.shown + "': " + std::strerror(-r));
        continue;
      }
      in.name = p.shown;
    }
    // Listings wait in a separate vector so that inputs_ matches the labels files followed by the
    // listings. A plan of listing A, labels file L, listing B becomes L, A, B, with labels_files_
    // 1.
    if (p.labels_file) {
      labels_file_inputs_.push_back(std::move(in));
      inputs_.push_back(p);
    } else {
      listing_inputs_.push_back(std::move(in));
      listings.push_back(p);
    }
  }
  // Taken before the listings are appended, while inputs_ holds labels files alone.
  labels_files_ = static_cast<uint32_t>(inputs_.size());
  inputs_.insert(inputs_.end(), listings.begin(), listings.end());

  layout_request request;
  request.image = true;
  request.lines = true;
  request.segments = true;
  request.instructions = true;
  request.diagnostics = plan_.options;
  result_ = lay_out(labels_file_inputs_, listing_inputs_, request);
  publish_diagnostics();
}

std::string_view analysis::text(uint32_t i) const {
  return i < labels_files_ ? labels_file_inputs_[i].text()
                           : listing_inputs_[i - labels_files_].text();
}

// When two inputs share a URI, the first one is found.
std::optional<uint32_t> analysis::input_of(const std::string& uri) const {
  for (uint32_t i = 0; i < inputs_.size(); ++i) {
    if (inputs_[i].uri == uri) return i;
  }
  return std::nullopt;
}

void analysis::publish_diagnostics() {
  diagnostics_.assign(inputs_.size(), json::array());
  std::unordered_map<std::string_view, uint32_t> by_shown;
  for (uint32_t i = 0; i < result_.names.size(); ++i) by_shown.emplace(result_.names[i], i);
  // Built at the first undefined label that has a word, and then reused for the later ones.
  std::optional<suggestions> nearest;
  // Points into an array that push_back may reallocate; it stays valid because it is set again
  // after each push.
  json* last = nullptr;  // the diagnostic a note belongs to
  const diagnostic_list& list = result_.diagnostics;
  for (size_t i = 0; i < list.size(); ++i) {
    const diagnostic d = list[i];
    // A diagnostic whose file matches no name goes to the last input; with no inputs at all, the
    // check below skips it.
    uint32_t input = inputs_.empty() ? 0 : static_cast<uint32_t>(inputs_.size() - 1);
    if (const auto it = by_shown.find(d.file); it != by_shown.end()) input = it->second;
    if (input >= inputs_.size()) continue;
    // Toolchain lines and columns count from 1, the protocol's from 0. Column 0 marks the whole
    // source line; column 5 with width 3 covers bytes 4 up to 7, cut to the line's length.
    const uint32_t line = d.line > 0 ? d.line - 1 : 0;
    size_t begin = 0, end = d.source.size();
    if (d.column > 0) {
      begin = std::min<size_t>(d.column - 1, d.source.size());
      end = std::min<size_t>(begin + d.width, d.source.size());
    }
    const range at = range_on_line(line, d.source, begin, end);
    std::string text = d.text;
    // A note becomes related information of the diagnostic before it, under its own input's URI,
    // and gets no entry of its own.
    if (d.level == severity::note) {
      if (last == nullptr) continue;
      (*last)["relatedInformation"].push_back(
          {{"location", {{"uri", inputs_[input].uri}, {"range", range_json(at)}}},
           {"message", text}});
      continue;
    }
    const std::string_view option = option_of(d.kind);
    json j = {
        {"range", range_json(at)},
        {"severity", d.level == severity::error ? 1 : 2},
        {"code", option.empty() ? std::string(finding_name(d.kind)) : "-W" + std::string(option)},
        {"source", "hexlink"},
        {"message", text}};
    diagnostics_[input].push_back(std::move(j));
    last = &diagnostics_[input].back();

    // The suggestion of the text, as a quick fix.
    const std::string_view word = list.word(i);
    // Records the index of the diagnostic just pushed, so it may only be called after that push.
    const auto fix = [&](range replaced, std::string title, std::string with) {
      fixes_.push_back(
          {input, diagnostics_[input].size() - 1, at, replaced, std::move(title), std::move(with)});
    };
    if (d.kind == finding::undefined_label && !word.empty()) {
      if (!nearest) nearest.emplace(result_.labels);
      // The name as a reference takes it: past any '/' it begins with, to the next.
      std::string_view name = word.substr(std::min(word.size(), word.find_first_not_of('/')));
      name = name.substr(0, name.find('/'));
      // Both views share storage, so the difference is the number of slashes skipped. For
      // "//foo/bar" at byte 4 the name spans bytes 6 to 9, and the fix leaves the slashes and
      // "bar" alone.
      const size_t name_begin = begin + (name.data() - word.data());
      const range name_at = range_on_line(line, d.source, name_begin, name_begin + name.size());
      for (uint32_t k : nearest->nearest(name)) {
        const std::string meant(result_.labels[k].name);
        fix(name_at, "Change to '" + meant + "'", meant);
      }
    } else if (d.kind == finding::missing_metadata && !word.empty()) {
      if (std::string meant = metadata_meant(word); !meant.empty())
        fix(at, "Change to '" + meant + "'", meant);
    } else if ((d.kind == finding::malformed_byte || d.kind == finding::not_a_byte ||
                d.kind == finding::copied_not_a_byte) &&
               !word.empty()) {
      if (std::string byte = byte_spelt_by(word); !byte.empty())
        fix(at, "Change to '" + byte + "'", byte);
    }
  }
}

const label* analysis::find_label(std::string_view name) const {
  // The first lookup fills the map; emplace keeps the first of several labels with the same name.
  if (by_name_.empty() && !result_.labels.empty()) {
    by_name_.reserve(result_.labels.size());
    for (uint32_t i = 0; i < result_.labels.size(); ++i)
      by_name_.emplace(result_.labels[i].name, i);
  }
  const auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : &result_.labels[it->second];
}

void analysis::words_of_line(uint32_t input, uint32_t line, std::vector<line_word>& out,
                             std::string_view& line_text) const {
  const std::string_view t = text(input);
  const text_line l = line_of(t, line);
  line_text = l.bytes;
  if (is_labels_file(input)) {
    labels_line_words(t, l.begin, l.begin + l.bytes.size(), out);
  } else {
    listing_line_words(t, l.begin, l.begin + l.bytes.size(), out);
  }
}

// The position's character is counted in protocol units, so it is converted to a byte offset
// before it is compared with the words.
std::optional<word_place> analysis::word_at_position(uint32_t input, const position& p) const {
  std::vector<line_word> words;
  std::string_view line_text;
  words_of_line(input, p.line, words, line_text);
  const line_word* w = word_at(words, static_cast<uint32_t>(byte_at_units(line_text, p.character)));
  if (w == nullptr) return std::nullopt;
  return word_place{input, p.line, *w, line_text};
}

std::optional<std::string_view> analysis::name_of(const word_place& w) {
  if (w.word.role != word_role::definition && w.word.role != word_role::reference)
    return std::nullopt;
  const std::string_view name =
      w.line_text.substr(w.word.name_begin, w.word.name_end - w.word.name_begin);
  if (name.empty()) return std::nullopt;
  return name;
}

std::vector<word_place> analysis::references_to(std::string_view name) const {
  std::vector<word_place> out;
  if (name.empty()) return out;
  std::vector<line_word> words;
  // Starts past the labels files: only listings are searched. A plain text search finds candidate
  // lines, and only those are split into words.
  for (uint32_t input = labels_files_; input < inputs_.size(); ++input) {
    const std::string_view t = text(input);
    uint32_t line = 0;
    size_t counted = 0;  // the newlines before it are counted in `line`
    for (size_t hit = t.find(name); hit != std::string_view::npos;) {
      line += static_cast<uint32_t>(std::count(t.begin() + static_cast<ptrdiff_t>(counted),
                                               t.begin() + static_cast<ptrdiff_t>(hit), '\n'));
      // At hit 0, hit - 1 would wrap round and make rfind search the whole text.
      const size_t newline_before = hit == 0 ? std::string_view::npos : t.rfind('\n', hit - 1);
      const size_t begin = newline_before == std::string_view::npos ? 0 : newline_before + 1;
      size_t end = t.find('\n', hit);
      if (end == std::string_view::npos) end = t.size();
      listing_line_words(t, begin, end, words);
      const std::string_view line_text = t.substr(begin, end - begin);
      // A hit may lie inside a longer name or outside any reference, so role and exact name
      // decide. This pass collects every reference on the line, and the search resumes on the next
      // line, so none is reported twice.
      for (const line_word& w : words) {
        if (w.role == word_role::reference &&
            line_text.substr(w.name_begin, w.name_end - w.name_begin) == name) {
          out.push_back({input, line, w, line_text});
        }
      }
      counted = hit;
      if (end == t.size()) break;
      line += 1;  // the newline at `end`
      counted = end + 1;
      hit = t.find(name, end + 1);
    }
  }
  return out;
}

// Gives nothing for a label without a line or with a file outside the inputs.
std::optional<word_place> analysis::definition_of(const label& l) const {
  if (l.file >= inputs_.size() || l.line == 0) return std::nullopt;
  // Line numbers can index the held text only if no lines were left out of it, which an empty
  // line_numbers shows for a labels file.
  const bool whole = !is_labels_file(l.file) || (l.file < labels_file_inputs_.size() &&
                                                 labels_file_inputs_[l.file].line_numbers.empty());
  if (whole) {
    std::vector<line_word> words;
    std::string_view line_text;
    words_of_line(l.file, l.line - 1, words, line_text);
    for (const line_word& w : words) {
      // The label's column is a byte offset from 0 here, unlike a diagnostic's column.
      if (w.begin == l.column && w.role == word_role::definition)
        return word_place{l.file, l.line - 1, w, line_text};
    }
  }
  // A labels file held without its blank and comment lines: the name's
  // place from the label alone, its columns counted as bytes.
  const auto column = static_cast<uint32_t>(l.column);
  line_word w{word_role::definition, column, column + static_cast<uint32_t>(l.name.size()), column,
              column + static_cast<uint32_t>(l.name.size())};
  // The empty line text tells name_range and word_range to use the byte columns as they are, there
  // being no line to convert them against.
  return word_place{l.file, l.line - 1, w, {}};
}

range analysis::name_range(const word_place& w) {
  if (w.line_text.empty()) return {{w.line, w.word.name_begin}, {w.line, w.word.name_end}};
  return range_on_line(w.line, w.line_text, w.word.name_begin, w.word.name_end);
}

// Covers the whole word, where name_range covers only the name within it.
range analysis::word_range(const word_place& w) {
  if (w.line_text.empty()) return {{w.line, w.word.begin}, {w.line, w.word.end}};
  return range_on_line(w.line, w.line_text, w.word.begin, w.word.end);
}

}  // namespace hexlink::lsp
