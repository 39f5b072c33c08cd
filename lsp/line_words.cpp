/*
 * Splits one line of a listing or of a labels file into words with roles, their offsets counted
 * from the line's start. For a listing, scan_word tells a word's kind and a small state machine
 * tells what its place on the line makes of it; whether some references are relative is settled
 * after the loop, from the line's first two words. A labels line needs no more than the number of
 * words before. The lists that come out are what word_at searches.
 */
#include "lsp/line_words.h"

#include "resolve/emit_output.h"
#include "text/scanners.h"

namespace hexlink::lsp {

namespace {

const uint8_t* bytes_of(std::string_view text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

// The next word of the line from `p`: its start and its scan, or the end
// of the line.
struct next {
  const uint8_t* start;
  scanned_word word;
};
next next_word_from(const uint8_t* p, const uint8_t* end, const uint8_t* begin) {
  while (p < end && is_whitespace(*p)) ++p;
  if (p == end) return {p, {word_kind::end_of_line, p, 0}};
  return {p, scan_word(p, end, begin)};
}

}  // namespace

void listing_line_words(std::string_view text, size_t begin, size_t end,
                        std::vector<line_word>& out) {
  out.clear();
  const uint8_t* const base = bytes_of(text);
  const uint8_t* const line = base + begin;
  const uint8_t* const stop = base + end;
  const auto at = [&](const uint8_t* p) { return static_cast<uint32_t>(p - line); };
  // The states of a line: its words as they come; after a definition or a
  // header's start, dropped; after "==", the name and then the start.
  enum class state { words, dropped, name, start } now = state::words;
  slice first{}, second{};
  std::vector<size_t> disp32s;  // references whose relativeness the line's first words decide
  for (const uint8_t* p = line;;) {
    const next n = next_word_from(p, stop, base);
    if (n.word.kind == word_kind::end_of_line) break;
    p = n.word.end;
    line_word w{word_role::byte, at(n.start), at(n.word.end), 0, 0};
    if (first.start == nullptr) {
      first = {n.start, n.word.end};
    } else if (second.start == nullptr) {
      second = {n.start, n.word.end};
    }
    // Tested before the state, because a comment ends the line in any of them. Where a segment's
    // name or start is due it takes that role instead: in "== #x", "#x" is the segment's name.
    if (n.word.kind == word_kind::comment) {
      w.role = word_role::comment;
      if (now == state::name || now == state::start)
        w.role = now == state::name ? word_role::segment_name : word_role::segment_start;
      out.push_back(w);
      break;
    }
    switch (now) {
      case state::dropped:
        w.role = word_role::dropped;
        break;
      case state::name:
        w.role = word_role::segment_name;
        now = state::start;
        break;
      case state::start:
        w.role = word_role::segment_start;
        now = state::dropped;
        break;
      case state::words:
        switch (n.word.kind) {
          case word_kind::label_definition:
            w.role = word_role::definition;
            w.name_begin = w.begin;
            // Leaves out the ':': "main:" at 0 to 5 has its name at 0 to 4.
            w.name_end = w.end - 1;
            now = state::dropped;
            break;
          case word_kind::segment_header:
            w.role = word_role::header;
            now = state::name;
            break;
          case word_kind::byte:
            w.role = word_role::byte;
            break;
          default: {
            w.role = word_role::reference;
            const slice name = datum_of(slice{n.start, n.word.end});
            w.name_begin = at(name.start);
            w.name_end = at(name.end);
            w.written = field_of(n.word.carried);
            // Leaves the inner switch alone: the word is still added below, with relative false.
            if (w.written == field::none) break;  // it writes nothing: reported, not measured
            const measured_from from = measured_from_of(w.written);
            w.relative = from == measured_from::line_end;
            // The index this word will have once it is pushed below; it waits there until the
            // whole line has been scanned.
            if (from == measured_from::line_end_on_call_or_jump) disp32s.push_back(out.size());
            break;
          }
        }
        break;
    }
    out.push_back(w);
  }
  if (!disp32s.empty()) {
    const bool relative = is_relative_call_or_jump(first, second);
    for (size_t i : disp32s) out[i].relative = relative;
  }
}

void labels_line_words(std::string_view text, size_t begin, size_t end,
                       std::vector<line_word>& out) {
  out.clear();
  const uint8_t* const base = bytes_of(text);
  const uint8_t* const line = base + begin;
  const uint8_t* const stop = base + end;
  const auto at = [&](const uint8_t* p) { return static_cast<uint32_t>(p - line); };
  size_t count = 0;
  for (const uint8_t* p = line;;) {
    while (p < stop && is_whitespace(*p)) ++p;
    if (p == stop) break;
    const uint8_t* q = p;
    // A '#' begins a comment as the first or the second word; from the third on, a word that
    // starts with it is dropped like its neighbours.
    if (*p == '#' && count < 2) {
      out.push_back({word_role::comment, at(p), at(stop), 0, 0});
      break;
    }
    while (q < stop && !is_whitespace(*q)) ++q;
    line_word w{word_role::dropped, at(p), at(q), 0, 0};
    if (count == 0) {
      w.role = word_role::definition;
      w.name_begin = w.begin;
      w.name_end = w.end;
    } else if (count == 1) {
      w.role = word_role::address;
    }
    out.push_back(w);
    ++count;
    p = q;
  }
}

const line_word* word_at(const std::vector<line_word>& words, uint32_t at) {
  for (const line_word& w : words) {
    // The end counts as inside, so a cursor just behind a word still finds it: with words at 0 to
    // 2 and 3 to 5, offset 2 gives the first and 3 the second. Where two words touch, the earlier
    // one wins.
    if (at >= w.begin && at <= w.end) return &w;
  }
  return nullptr;
}

}  // namespace hexlink::lsp
