/*
 * Answers the editor's requests about a laid-out image, turning what an analysis holds into the
 * JSON that the protocol expects. Requests about a label start from a cursor position: named_at
 * finds the word there, its name and its first definition, and the analysis then gives the places
 * to report, highlight or edit. Symbols, completion and semantic tokens instead walk the layout's
 * labels and segments or the text itself. The analysis is only read, and no answer depends on an
 * earlier one. Positions and ranges count lines from 0 and UTF-16 units, while the layout's
 * records count lines from 1, so many steps here convert between the two.
 */
#include "lsp/features.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "toolchain/label_checks.h"
#include "toolchain/objdump_syntax.h"

namespace hexlink::lsp {

namespace {

// The protocol's error codes that a request may get here.
constexpr int32_t Request_failed = -32803;

// The protocol's kinds of symbols and completion items.
constexpr int Symbol_namespace = 3, Symbol_function = 12, Symbol_constant = 14;
constexpr int Item_function = 3, Item_keyword = 14, Item_constant = 21;
constexpr int Highlight_read = 2, Highlight_write = 3;

// The semantic tokens' types and modifiers, in the legend's order.
enum token_type : uint32_t {
  t_number,
  t_function,
  t_variable,
  t_comment,
  t_keyword,
  t_namespace,
  t_type
};
// A token is sent as an index into this table, so entry k must name the enumerator of value k:
// t_comment is 3, and "comment" is the fourth entry. A type added or moved in one must be added or
// moved in the other.
constexpr const char* Token_types[] = {"number",  "function",  "variable", "comment",
                                       "keyword", "namespace", "type"};
// A token's modifiers are sent as a set of bits, where bit k stands for entry k of
// Token_modifiers: 1 is a declaration, 2 a definition, and 3 is both.
constexpr uint32_t Mod_declaration = 1, Mod_definition = 2;
constexpr const char* Token_modifiers[] = {"declaration", "definition"};

// Folds only the ASCII letters, whatever the locale. Other bytes, those of UTF-8 sequences among
// them, stay as they are, so the result has the length of `s`.
std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

// The label a place is about: the name of the word there, and its label
// when one is defined.
struct named {
  word_place at;
  std::string_view name;
  // Null when the image defines no such name; the first definition when it has several.
  const label* defined;
};
// Gives nothing when there is no word at the position or when the word names no label. A name that
// is used but never defined still gives a result, with `defined` null, so callers test the two
// cases apart.
std::optional<named> named_at(const analysis& a, uint32_t input, const position& p) {
  const std::optional<word_place> w = a.word_at_position(input, p);
  if (!w) return std::nullopt;
  const std::optional<std::string_view> name = analysis::name_of(*w);
  if (!name) return std::nullopt;
  return named{*w, *name, a.find_label(*name)};
}

std::string place_of(const analysis& a, const label& l) {
  return a.input(l.file).shown + ":" + std::to_string(l.line);
}

// The segment that holds an address: the last whose bytes begin at or
// before it and end after it.
const segment* segment_of(const layout_result& r, uint32_t address) {
  const segment* found = nullptr;
  // The search doesn't stop at the first match: where segments overlap, the last one in the list
  // wins.
  for (const segment& s : r.segments) {
    if (s.start <= address && (address < s.end || s.start == s.end)) found = &s;
  }
  return found;
}

// The record of line `line` (from 1) of input `file`.
const line_record* line_record_of(const layout_result& r, uint32_t file, uint32_t line) {
  // The search needs the records sorted by input, then by line, which is how the pairs compare.
  const auto it = std::lower_bound(r.lines.begin(), r.lines.end(), std::pair{file, line},
                                   [](const line_record& l, auto key) {
                                     return std::pair{l.file, l.line} < key;
                                   });
  if (it == r.lines.end() || it->file != file || it->line != line) return nullptr;
  return &*it;
}

// The number (from 0) of a text's last line that holds a byte.
uint32_t last_line(std::string_view text) {
  // A final newline ends the last line and starts no new one: "a\nb\n" gives 1, as "a\nb" does. An
  // empty text gives 0.
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return static_cast<uint32_t>(std::count(text.begin(), text.end(), '\n'));
}

std::string segment_text(const segment& s) {
  std::string text = "segment ";
  if (s.name.empty()) {
    text += "(before the first header)";
  } else {
    text += '`';
    text += s.name;
    text += '`';
  }
  return text + " (" + hex32(s.start) + ".." + hex32(s.end) + ")";
}

}  // namespace

json semantic_tokens_legend() {
  return {{"tokenTypes", Token_types}, {"tokenModifiers", Token_modifiers}};
}

// Goes from the word to its name, from the name to its first label, and from the label to where
// its name stands in the text. Null answers the request when any of these steps finds nothing.
json definition(const analysis& a, uint32_t input, const position& p) {
  const std::optional<named> n = named_at(a, input, p);
  if (!n || n->defined == nullptr) return nullptr;
  const std::optional<word_place> d = a.definition_of(*n->defined);
  if (!d) return nullptr;
  return location_json(a.input(d->input).uri, analysis::name_range(*d));
}

json references(const analysis& a, uint32_t input, const position& p, bool with_definition) {
  // A default json is null, so the array is made explicitly: finding nothing must answer with an
  // empty list.
  json out = json::array();
  const std::optional<named> n = named_at(a, input, p);
  // A name without a definition goes on from here, so the uses of an undefined label can still be
  // listed.
  if (!n) return out;
  if (with_definition && n->defined != nullptr) {
    if (const std::optional<word_place> d = a.definition_of(*n->defined))
      out.push_back(location_json(a.input(d->input).uri, analysis::name_range(*d)));
  }
  for (const word_place& w : a.references_to(n->name))
    out.push_back(location_json(a.input(w.input).uri, analysis::name_range(w)));
  return out;
}

json document_highlight(const analysis& a, uint32_t input, const position& p) {
  json out = json::array();
  const std::optional<named> n = named_at(a, input, p);
  if (!n) return out;
  if (n->defined != nullptr) {
    // The definition may stand in another input of the image, and a highlight carries no URI, so
    // places outside the requested document must be dropped. The loop over the references filters
    // for the same reason.
    if (const std::optional<word_place> d = a.definition_of(*n->defined); d && d->input == input)
      out.push_back({{"range", range_json(analysis::name_range(*d))}, {"kind", Highlight_write}});
  }
  for (const word_place& w : a.references_to(n->name)) {
    if (w.input == input)
      out.push_back({{"range", range_json(analysis::name_range(w))}, {"kind", Highlight_read}});
  }
  return out;
}

// Builds one markdown text from two independent parts: the label that the word names, then the
// record of the line. Either may be missing, as on a byte that names no label or in a labels file,
// and null is returned only when both are.
json hover(const analysis& a, uint32_t input, const position& p) {
  // The instructions as the listing file spells them.
  static const objdump_syntax syntax;
  const layout_result& r = a.result();
  const std::optional<word_place> w = a.word_at_position(input, p);
  std::string text;
  if (w) {
    if (const std::optional<std::string_view> name = analysis::name_of(*w)) {
      const label* l = a.find_label(*name);
      text += "**" + std::string(*name) + "**";
      if (l == nullptr) {
        text += ": defined nowhere in this image";
      } else if (!l->address_known) {
        text += ": its address is not known";
      } else {
        text += " at `" + hex32(l->address) + "`";
        if (const segment* s = segment_of(r, l->address)) text += ", in " + segment_text(*s);
        text += "; defined at " + place_of(a, *l);
      }
      if (w->word.role == word_role::reference && w->word.written != field::none)
        text += "\n\nwritten as " + std::string(Field_names[static_cast<int>(w->word.written)]) +
                (w->word.relative ? ", relative to the end of its line" : ", absolute");
    }
  }
  // The line's address and bytes, and its instructions once decoded.
  if (!a.is_labels_file(input)) {
    if (const line_record* line = line_record_of(r, input, p.line + 1)) {
      if (!text.empty()) text += "\n\n";
      text += "line " + std::to_string(p.line + 1) + " at `" + hex32(line->address) + "`";
      const size_t size = line->bytes_end - line->bytes_begin;
      // The line's bytes are read straight from the image's held bytes, so its end must lie within
      // them. Otherwise only the address, and any fill, is told.
      if (size > 0 && line->bytes_end <= r.image.held()) {
        const uint8_t* bytes = r.image.held_bytes() + line->bytes_begin;
        text += ": `";
        static constexpr char Hex[] = "0123456789abcdef";
        for (size_t i = 0; i < size; ++i) {
          if (i > 0) text += ' ';
          text += Hex[bytes[i] >> 4];
          text += Hex[bytes[i] & 0xf];
        }
        text += "`";
        if (r.failed) text += " (the references unresolved while the image has errors)";
        // The instructions that begin on the line.
        const auto first =
            std::lower_bound(r.instructions.begin(), r.instructions.end(), line->address,
                             [](const instruction_span& s, uint32_t at) { return s.address < at; });
        // lower_bound leaves no address below the line's, so the difference can't wrap, and
        // comparing it with `size` keeps to instructions that begin within the line's bytes.
        for (auto it = first; it != r.instructions.end() && it->address - line->address < size;
             ++it) {
          const size_t offset = it->address - line->address;
          // An instruction may run past the end of its line, so its length is cut to the bytes the
          // line has left: one of 5 bytes at offset 1 of a 4-byte line is passed as 3. When no
          // text comes back, nothing is added for it.
          const std::optional<std::string> code = syntax(
              bytes + offset, std::min<size_t>(it->length, size - offset), it->bits, it->address);
          if (code) text += "\n\n`" + hex32(it->address) + "`: `" + *code + "`";
        }
      }
      if (line->fill > 0) text += "; then " + bytes_count(line->fill) + " of fill";
    }
  }
  if (text.empty()) return nullptr;
  json out = {{"contents", {{"kind", "markdown"}, {"value", text}}}};
  // The range marks the word that the text is about; a hover on no word tells only of the line and
  // leaves this optional member out.
  if (w) out["range"] = range_json(analysis::word_range(*w));
  return out;
}

// Merges two lists that are in order of line, the document's segments and its labels, into a tree:
// each label goes under the segment last begun before it, or at the top level when no named
// segment has begun.
json document_symbols(const analysis& a, uint32_t input) {
  const layout_result& r = a.result();
  json out = json::array();
  const auto label_symbol = [&](const label& l) -> json {
    const std::optional<word_place> d = a.definition_of(l);
    // Without a place for its name, the label keeps its entry with an empty range at the start of
    // its line, since the protocol requires both ranges.
    const range at = d ? analysis::name_range(*d) : range{{l.line - 1, 0}, {l.line - 1, 0}};
    return {{"name", std::string(l.name)},
            {"detail", l.address_known ? hex32(l.address) : std::string("no address")},
            {"kind", a.is_labels_file(input) ? Symbol_constant : Symbol_function},
            {"range", range_json(at)},
            {"selectionRange", range_json(at)}};
  };
  // The segments of the document, each to the line before the next.
  std::vector<const segment*> segments;
  // The unnamed segment holds what comes before the first header. It has no header to point at, so
  // it gets no entry and its labels stay at the top level.
  for (const segment& s : r.segments) {
    if (s.file == input && !s.name.empty()) segments.push_back(&s);
  }
  const std::string_view t = a.text(input);
  // A segment, from its header to the line before the next header or to the
  // document's last line.
  const auto segment_symbol = [&](size_t k) -> json {
    const segment& s = *segments[k];
    const uint32_t last =
        std::max(s.line - 1, k + 1 < segments.size() ? segments[k + 1]->line - 2 : last_line(t));
    // The protocol requires the selection range to lie within the whole range, so both begin at
    // the header's first column.
    const range header = {{s.line - 1, 0}, {s.line - 1, 2}};
    const range whole = {{s.line - 1, 0}, {last, utf16_length(line_of(t, last).bytes)}};
    return {{"name", std::string(s.name)},
            {"detail", hex32(s.start)},
            {"kind", Symbol_namespace},
            {"range", range_json(whole)},
            {"selectionRange", range_json(header)},
            {"children", json::array()}};
  };
  size_t next = 0;         // the labels are in order of definition, as are the segments
  json* within = nullptr;  // the children of the segment last added to `out`
  for (const label& l : r.labels) {
    if (l.file != input) continue;
    // A loop rather than a single test, so that segments without labels are added too, in their
    // place. A label on the header's own line counts as inside the segment.
    while (next < segments.size() && segments[next]->line <= l.line) {
      out.push_back(segment_symbol(next++));
      // Adding to `out` may move its elements, so the pointer is taken again after each segment.
      // Until the next one, labels go into the children and `out` itself doesn't grow, which keeps
      // the pointer valid.
      within = &out.back()["children"];
    }
    (within ? *within : out).push_back(label_symbol(l));
  }
  while (next < segments.size()) out.push_back(segment_symbol(next++));
  return out;
}

json workspace_symbols(const std::vector<const analysis*>& analyses, const std::string& query) {
  json out = json::array();
  const std::string wanted = lowered(query);
  for (const analysis* a : analyses) {
    for (const label& l : a->result().labels) {
      // Matches the query anywhere in the name, ignoring ASCII case; an empty query matches each
      // label.
      if (!wanted.empty() && lowered(l.name).find(wanted) == std::string::npos) continue;
      // The limit is shared by the images: reaching it ends the whole search, not just that of the
      // current image.
      if (out.size() == Symbol_limit) return out;
      const std::optional<word_place> d = a->definition_of(l);
      if (!d) continue;
      // The container is what follows the key's last '/': "a/b/c" gives "c". Without a '/', rfind
      // gives npos, and npos + 1 wraps to 0, which keeps the whole key.
      out.push_back({{"name", std::string(l.name)},
                     {"kind", a->is_labels_file(l.file) ? Symbol_constant : Symbol_function},
                     {"location", location_json(a->input(l.file).uri, analysis::name_range(*d))},
                     {"containerName", a->plan().key.substr(a->plan().key.rfind('/') + 1)}});
    }
  }
  return out;
}

// Completes the part of the word that stands before the cursor. Each item carries its own edit,
// which replaces just that part, so the client needn't guess where a word begins and the text
// after the cursor stays.
json completion(const analysis& a, uint32_t input, const position& p) {
  const text_line line = line_of(a.text(input), p.line);
  const size_t at = byte_at_units(line.bytes, p.character);
  size_t begin = at;
  while (begin > 0 && !is_whitespace(static_cast<uint8_t>(line.bytes[begin - 1]))) --begin;
  const std::string_view word = line.bytes.substr(begin, at - begin);
  json items = json::array();
  bool incomplete = false;
  // Finds the first '/' that follows some other character, as leading slashes count as part of the
  // name: in "/a/r" it is the one at 2. A word of slashes alone is searched from its end, finds
  // none, and is completed as a label.
  const size_t slash = word.find('/', word.find_first_not_of('/') == std::string_view::npos
                                          ? word.size()
                                          : word.find_first_not_of('/'));
  if (!a.is_labels_file(input) && slash != std::string_view::npos) {
    // After a '/': the metadata, replacing what follows the last '/'.
    const size_t last = word.rfind('/');
    // In "ab/c/d" the last '/' is at 4, so the edit replaces from 5 bytes into the word: the name
    // and the earlier metadata stay. The field names are offered whatever has been typed there,
    // and picking among them is left to the client.
    const range replaced = range_on_line(p.line, line.bytes, begin + last + 1, at);
    for (int i = 0; i < Field_count; ++i) {
      const std::string name(Field_names[i]);
      items.push_back({{"label", name},
                       {"kind", Item_keyword},
                       {"detail", std::to_string(Field_widths[i]) + " bytes"},
                       {"textEdit", {{"range", range_json(replaced)}, {"newText", name}}}});
    }
  } else if (word.empty() || word.front() != '#') {
    const std::string prefix = lowered(word);
    const range replaced = range_on_line(p.line, line.bytes, begin, at);
    for (const label& l : a.result().labels) {
      if (!lowered(l.name).starts_with(prefix)) continue;
      // Tested only once a further label matches, so exactly Completion_limit matches still make a
      // complete list. An incomplete one tells the client to ask again as the user types on.
      if (items.size() == Completion_limit) {
        incomplete = true;
        break;
      }
      const std::string name(l.name);
      items.push_back({{"label", name},
                       {"kind", a.is_labels_file(l.file) ? Item_constant : Item_function},
                       {"detail", l.address_known ? hex32(l.address) : std::string()},
                       {"textEdit", {{"range", range_json(replaced)}, {"newText", name}}}});
    }
  }
  return {{"isIncomplete", incomplete}, {"items", items}};
}

// Returns why `name` can't be a label's new name, or an empty string when nothing speaks against
// it. The first reason found is the one told.
std::string rename_refused(const analysis& a, const std::string& name) {
  // The checks want a place for their finding, but only its text and arguments are used here, so
  // an empty one will do.
  const locus nowhere{0, 0, 0, 0, nullptr};
  for (const auto& check : {check_definition_named, check_name_reachable, check_name_length}) {
    if (const std::optional<found> f = check(name, nowhere)) return message_text(f->text, f->args);
  }
  for (char c : name) {
    // Plain char may be signed, and a byte of a UTF-8 sequence would then be negative and pass for
    // a control below 0x20.
    const auto b = static_cast<uint8_t>(c);
    if (is_whitespace(b) || b < 0x20 || b == 0x7f)
      return "a label's name is one word: '" + escaped(name) + "' holds a space or a control";
  }
  // front() and back() are undefined on an empty string, so an empty name must have been refused
  // before this point.
  if (name.front() == '#') return "a name that begins with '#' is read as a comment";
  if (name.front() == ';')
    return "a name that begins with ';' is read as a comment of another assembler";
  if (name.back() == ':') return "a name that ends with ':' would be defined as '" + name + ":'";
  if (const label* l = a.find_label(name))
    return "label '" + name + "' is already defined at " + place_of(a, *l);
  return {};
}

// Refuses in the same two cases as rename, so the user hears of them before typing a new name. The
// range is that of the name under the cursor, which may be a reference rather than the definition.
json prepare_rename(const analysis& a, uint32_t input, const position& p) {
  const std::optional<named> n = named_at(a, input, p);
  if (!n) throw request_refused(Request_failed, "there is no label here to rename");
  if (n->defined == nullptr)
    throw request_refused(Request_failed,
                          "label '" + std::string(n->name) + "' is defined nowhere");
  return {{"range", range_json(analysis::name_range(n->at))},
          {"placeholder", std::string(n->name)}};
}

json rename(const analysis& a, uint32_t input, const position& p, const std::string& new_name) {
  const std::optional<named> n = named_at(a, input, p);
  if (!n) throw request_refused(Request_failed, "there is no label here to rename");
  if (n->defined == nullptr)
    throw request_refused(Request_failed,
                          "label '" + std::string(n->name) + "' is defined nowhere");
  // This must come before rename_refused, which would find the label itself and refuse its name as
  // already defined. An empty set of changes is a rename that does nothing.
  if (new_name == n->name) return {{"changes", json::object()}};
  if (std::string why = rename_refused(a, new_name); !why.empty())
    throw request_refused(Request_failed, "cannot rename '" + std::string(n->name) + "' to '" +
                                              escaped(new_name) + "': " + why);
  json changes = json::object();
  const auto edit = [&](const word_place& w) {
    // The edits are grouped by document: indexing by a new URI makes a null entry, which push_back
    // turns into an array.
    changes[a.input(w.input).uri].push_back(
        {{"range", range_json(analysis::name_range(w))}, {"newText", new_name}});
  };
  // Every definition of the name (a second one is reported, and renamed with it).
  for (const label& l : a.result().labels) {
    if (l.name == n->name) {
      if (const std::optional<word_place> d = a.definition_of(l)) edit(*d);
    }
  }
  for (const word_place& w : a.references_to(n->name)) edit(w);
  return {{"changes", changes}};
}

json semantic_tokens(const analysis& a, uint32_t input, uint32_t first, uint32_t last) {
  const std::string_view t = a.text(input);
  std::vector<uint32_t> data;
  std::vector<line_word> words;
  // Zero whatever `first` is, as the first token's line is counted from the start of the document.
  uint32_t previous_line = 0, previous_start = 0;
  const bool labels = a.is_labels_file(input);
  const text_line start = line_of(t, first);
  size_t begin = start.begin;
  // `begin` may equal the text's size: after a final newline, one more pass handles the empty last
  // line.
  for (uint32_t line = first; line <= last && begin <= t.size(); ++line) {
    const void* newline = std::memchr(t.data() + begin, '\n', t.size() - begin);
    const size_t end =
        newline ? static_cast<size_t>(static_cast<const char*>(newline) - t.data()) : t.size();
    const std::string_view line_text = t.substr(begin, end - begin);
    if (labels) {
      labels_line_words(t, begin, end, words);
    } else {
      listing_line_words(t, begin, end, words);
    }
    uint32_t units = 0;  // UTF-16 units up to `at`
    size_t at = 0;
    // Takes byte offsets within the line and counts the units only from where the last token
    // ended, so a line is measured once. Calls must therefore go from left to right without
    // overlap: with `from` below `at`, the subtraction would wrap.
    const auto token = [&](size_t from, size_t to, uint32_t type, uint32_t modifiers) {
      // An empty span makes no token, so callers needn't test for missing parts. `data` holds five
      // numbers a token, hence the division; past the limit, further tokens are dropped.
      if (to <= from || data.size() / 5 >= Semantic_token_limit) return;
      units += utf16_length(line_text.substr(at, from - at));
      const uint32_t length = utf16_length(line_text.substr(from, to - from));
      data.insert(data.end(),
                  {line - previous_line, line == previous_line ? units - previous_start : units,
                   length, type, modifiers});
      previous_line = line;
      previous_start = units;
      units += length;
      at = to;
    };
    for (const line_word& w : words) {
      switch (w.role) {
        case word_role::byte:
          token(w.begin, w.end, t_number, 0);
          break;
        case word_role::definition:
          token(w.name_begin, w.name_end, labels ? t_variable : t_function,
                Mod_declaration | Mod_definition);
          break;
        case word_role::reference:
          // The type shows how the reference is written: a relative one is coloured as a function,
          // an absolute one as a variable. What follows the name, up to the word's end, gets a
          // token of its own, or none when nothing follows.
          token(w.name_begin, w.name_end, w.relative ? t_function : t_variable, 0);
          token(w.name_end, w.end, t_type, 0);
          break;
        case word_role::comment:
          token(w.begin, w.end, t_comment, 0);
          break;
        case word_role::header:
          token(w.begin, w.end, t_keyword, 0);
          break;
        case word_role::segment_name:
          token(w.begin, w.end, t_namespace, 0);
          break;
        case word_role::segment_start:
        case word_role::address:
          token(w.begin, w.end, t_number, 0);
          break;
        case word_role::dropped:
          break;
      }
    }
    // No newline was found, so this was the last line; going on would put `begin` past the end of
    // the text.
    if (end == t.size()) break;
    begin = end + 1;
  }
  return {{"data", data}};
}

json code_actions(const analysis& a, uint32_t input, const range& r) {
  json out = json::array();
  const auto before = [](const position& x, const position& y) {
    return x.line < y.line || (x.line == y.line && x.character < y.character);
  };
  // Only the first fix in the answer is marked as preferred, so a client that applies the
  // preferred one has a single choice.
  bool first = true;
  for (const quick_fix& f : a.fixes()) {
    // Ranges that merely touch count as overlapping, so a cursor right after a word still gets its
    // fix: with a diagnostic from 4 to 9, an empty range at 9 is accepted and one at 10 is not.
    if (f.input != input || before(f.at.end, r.start) || before(r.end, f.at.start)) continue;
    // The library reads a braced list of pairs that begin with strings as an object. That gives
    // the map from URI to edits, while the list of edits needs json::array to be sure of being an
    // array.
    json action = {
        {"title", f.title},
        {"kind", "quickfix"},
        {"isPreferred", first},
        {"edit",
         {{"changes",
           {{a.input(input).uri,
             json::array({{{"range", range_json(f.replaced)}, {"newText", f.text}}})}}}}}};
    // The diagnostic it fixes, as the server published it: what the
    // request's context holds is never sent back (a client's JSON may nest
    // deeper than writing it out could follow).
    action["diagnostics"] = json::array({a.diagnostics()[input][f.diagnostic]});
    out.push_back(std::move(action));
    first = false;
  }
  return out;
}

}  // namespace hexlink::lsp
