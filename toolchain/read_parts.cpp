#include "toolchain/read_parts.h"

#include <algorithm>
#include <cstring>

#include "resolve/emit_output.h"
#include "text/hex_parsing.h"
#include "toolchain/code_marks.h"
#include "toolchain/finding_sink.h"
#include "toolchain/label_checks.h"
#include "toolchain/line_checks.h"
#include "toolchain/line_reader.h"
#include "toolchain/line_walk.h"
#include "toolchain/name_index.h"
#include "toolchain/parallel.h"
#include "toolchain/phase_marks.h"

namespace hexlink {

namespace {

// Whether a word begins as a number does, with a decimal digit after any
// '-': "7e00", "0x7e00", but not "cafe", which reads as a name.
bool starts_like_a_number(std::string_view word) {
  const size_t first = !word.empty() && word[0] == '-' ? 1 : 0;
  return first < word.size() && word[first] >= '0' && word[first] <= '9';
}

// The names of a part's definitions, for the finding of a second one of a
// name: open addressing over a power-of-two array of slots, each the number
// of a definition from 1 (0: the slot is free), probed from the hash the
// definition keeps, at most half taken. The names are compared where they
// lie, in the listing, so a name costs its slots alone: 8 bytes at most.
class definition_names {
 public:
  // The first of `held` to define the name of held[i]: one entered before,
  // or, when none was, i, which is entered.
  uint32_t first_of(const std::vector<definition>& held, uint32_t i) {
    if (2 * (size_t{count_} + 1) > slots_.size()) grow(held);
    const definition& d = held[i];
    size_t k = d.hash & mask();
    for (; slots_[k] != 0; k = (k + 1) & mask()) {
      const definition& e = held[slots_[k] - 1];
      if (e.hash == d.hash && e.name == d.name) return slots_[k] - 1;
    }
    slots_[k] = i + 1;
    ++count_;
    return i;
  }

 private:
  size_t mask() const { return slots_.size() - 1; }
  void grow(const std::vector<definition>& held) {
    std::vector<uint32_t> old(std::max<size_t>(2 * slots_.size(), 1024));
    old.swap(slots_);
    for (const uint32_t s : old) {
      if (s == 0) continue;
      size_t k = held[s - 1].hash & mask();
      while (slots_[k] != 0) k = (k + 1) & mask();
      slots_[k] = s;
    }
  }

  std::vector<uint32_t> slots_;
  uint32_t count_ = 0;
};

// What reads the lines of one part: it writes only into the part, so that
// parts are read on threads at once.
class part_reader {
 public:
  part_reader(const layout_inputs& inputs, uint32_t file, const input_file& in,
              const layout_request& request, listing_part& part)
      : file_(file),
        in_(in),
        request_(request),
        hint_output_(request.hint_output_option && file > inputs.labels_files),
        listing_begin_(reinterpret_cast<const uint8_t*>(in.text().data())),
        listing_end_(listing_begin_ + in.text().size()),
        part_(part),
        sink_(inputs, part.report) {}

  // The lines of the part, each as hexlink reads a line.
  void read(uint64_t total, bool known) {
    // Room for as many references as a listing like the bench's holds, and
    // for its bytes (a byte word and its space, three bytes of text each), so
    // that neither is copied as it grows.
    part_.records.references.reserve(part_.text.size() / 16);
    if (request_.holds_bytes()) part_.records.bytes.reserve(part_.text.size() / 3);
    // The lines numbered from the part's start: how many come before it is
    // known once every part is read, and place_parts moves them down.
    line_reader lines(part_.text, part_.base);
    // A listing holds no NUL byte: the part is asked once, its lines only
    // when it holds one.
    const bool nul = std::memchr(part_.text.data(), 0, part_.text.size()) != nullptr;
    text_line text;
    while (lines.next(text)) {
      const uint32_t n = lines.number();
      const locus line{file_, n, 0, 0, text.begin};
      sink_.add(check_listing_size(text, total, known, line));
      if (in_.held_in_part() && lines.cut(text)) break;
      if (nul && holds_nul(text)) {
        // No listing: the part's first such line is reported, and the
        // placing keeps the first of the run.
        if (!part_.binary_line) part_.binary_line = binary_line(in_.name, hint_output_, line);
        if (request_.lines) {
          const size_t at = part_.records.bytes.size();
          part_.records.lines.push_back({file_, n, text_of(text.begin, text.begin + text.content()),
                                         part_.address, 0, at, at});
        }
        continue;
      }
      sink_.add(check_line_length(text, text.content(), true, line));
      read_line(n, text);
    }
    // Only the listing's last line may lack its newline, or be cut: every
    // part but the last ends with one, and holds as many lines as newlines.
    part_.line_count = lines.number();
  }

 private:
  void read_line(uint32_t n, const text_line& text);
  bool check_word(uint32_t n, const text_line& text, slice word, word_kind kind, int32_t value);
  void add_reference(slice word, uint32_t metadata, bool after_mistake);
  void segment_header_line(const uint8_t* rest, const uint8_t* end, const locus& at);
  void hold_definition(std::string_view name, const locus& at);

  uint32_t file_;
  const input_file& in_;
  const layout_request& request_;
  bool hint_output_;  // a binary listing after the first may be the output meant
  const uint8_t* listing_begin_;
  const uint8_t* listing_end_;  // the last byte the walk may read is before it
  listing_part& part_;
  finding_sink sink_;
  // Those of the part's definitions (part_records::definitions): a name's
  // first in the part is held, a later one reported (hold_definition).
  definition_names names_;
};

// One line: its words measured and checked, its bytes and references made,
// and what closes it (a definition, a header) taken.
void part_reader::read_line(uint32_t n, const text_line& text) {
  part_records& records = part_.records;
  if (request_.lines) {
    records.lines.push_back({file_, n, text_of(text.begin, text.begin + text.content()),
                             part_.address, 0, records.bytes.size(), 0});
  }
  // As emission does: the line measured first, so that the address is the
  // one past the line, where relative fields are measured from. Its
  // references and its definition are placed once the size is known.
  const size_t first_reference = records.references.size();
  const size_t first_byte = records.bytes.size();
  // The first two words' bytes, each stored as its two pointers: a slice
  // stored whole here was stored by the walk as two words and loaded as one,
  // which stalled on its store's forwarding (perf: a tenth of the walk's
  // samples on that load).
  const uint8_t* first_starts[2] = {};
  const uint8_t* first_ends[2] = {};
  int32_t word_count = 0;
  slice closing{};  // a definition or a header, which ends what the line emits
  word_kind closing_kind = word_kind::end_of_line;
  const uint8_t* past = text.begin;
  bool semicolon = false;
  const auto size = static_cast<uint32_t>(walk_line(
      text.begin, text.end, listing_end_, past,
      [&](const slice& word, word_kind kind, uint32_t metadata, bool may_open_mistake) {
        if (word_count < 2) {
          first_starts[word_count] = word.start;
          first_ends[word_count] = word.end;
        }
        ++word_count;
        switch (kind) {
          case word_kind::byte: {
            const int32_t value = byte_value(word);
            if (request_.holds_bytes())
              records.bytes.push_back(static_cast<uint8_t>(value < 0 ? 0 : value));
            // Two hex digits open no mistake and are a byte: only a word
            // that is not is checked.
            if (value < 0 && !semicolon) [[unlikely]]
              semicolon = check_word(n, text, word, kind, value);
            break;
          }
          case word_kind::reference: {
            if (!semicolon && may_open_mistake && line_mistake_of(word, kind) != line_mistake::none)
                [[unlikely]]
              semicolon = check_word(n, text, word, kind, 0);
            add_reference(word, metadata, semicolon);
            break;
          }
          default:
            closing = word;
            closing_kind = kind;
            if (kind == word_kind::comment) {
              if (const std::optional<code_kind> mark = code_mark_at(word.start, text.end))
                records.code_marks.push_back({part_.address, *mark, file_, n});
            }
            break;
        }
      }));
  const uint32_t end_of_line = part_.address + size;
  const slice first_word{first_starts[0], first_ends[0]};
  const slice second_word = word_count > 1 ? slice{first_starts[1], first_ends[1]} : slice{};
  bool call_or_jump_known = false;
  bool call_or_jump = false;
  for (size_t i = first_reference; i < records.references.size(); ++i) {
    reference& r = records.references[i];
    r.end_of_line = end_of_line;
    // The line's bytes before it are those held before its room.
    r.before = request_.holds_bytes() ? static_cast<uint32_t>(std::min<size_t>(
                                            r.at - first_byte, reference::Before_saturated))
                                      : reference::Before_saturated;
    if (r.written_as() == field::none) continue;
    const measured_from from = measured_from_of(r.written_as());
    if (from == measured_from::line_end_on_call_or_jump && !call_or_jump_known) {
      call_or_jump = is_relative_call_or_jump(first_word, second_word);
      call_or_jump_known = true;
    }
    r.relative = from == measured_from::line_end ||
                 (from == measured_from::line_end_on_call_or_jump && call_or_jump);
  }
  const locus line{file_, n, 0, 0, text.begin};
  part_.address = end_of_line;
  if (request_.lines) records.lines.back().bytes_end = records.bytes.size();
  const locus at = slice_empty(closing) ? line : word_locus(file_, n, text.begin, closing);
  if (closing_kind == word_kind::label_definition) {
    // A definition ends what its line emits: whatever follows it, but a
    // comment, is dropped.
    const std::string_view word = text_of(closing);
    const std::string_view name = word.substr(0, word.size() - 1);
    if (std::optional<found> f = check_definition_named(name, at)) {
      sink_.add(*f);
    } else if (std::optional<found> g = check_name_reachable(name, at)) {
      sink_.add(*g);
    } else {
      sink_.add(check_name_length(name, at));
      hold_definition(name, at);
    }
    sink_.add(check_definition_line(closing, past, text.end, at));
  } else if (closing_kind == word_kind::segment_header) {
    segment_header_line(past, text.end, at);
  }
}

// The checks of a byte or reference word on line `n` (`value`: a byte
// word's), before any mistake on its line: whether it opens one. Apart from
// the walk, which asks only of a word that may fail them.
[[gnu::noinline]] bool part_reader::check_word(uint32_t n, const text_line& text, slice word,
                                               word_kind kind, int32_t value) {
  const locus at = word_locus(file_, n, text.begin, word);
  if (std::optional<found> f = check_line_mistake(word, kind, text, at)) {
    sink_.add(*f);
    return true;
  }
  if (kind == word_kind::byte) sink_.add(check_byte(word, value, request_.image, at));
  return false;
}

// The word "==" has just been read: the segment's name, then its start. The
// words that follow are checked here; what the start does to the running
// address is left to the placing, and what follows is counted from a new
// run.
void part_reader::segment_header_line(const uint8_t* rest, const uint8_t* end, const locus& at) {
  const uint8_t* const line_begin = at.line_begin;
  const slice name_word = next_word_in(rest, end, line_begin);
  const slice start_word = next_word_in(rest, end, line_begin);
  segment_header h{};
  h.name = text_of(name_word);
  h.file = at.file;
  h.line = at.line;
  h.start_as_name = slice_empty(start_word) && !slice_empty(name_word) && is_hex_int(name_word) &&
                    starts_like_a_number(h.name);
  // Only a word that is there has a place: an empty one points nowhere.
  if (h.start_as_name) h.name_at = word_locus(at.file, at.line, line_begin, name_word);
  h.address = part_.address;
  h.next = end;
  h.upto = part_.records.mark();
  if (!slice_empty(start_word)) {
    h.start_at = word_locus(at.file, at.line, line_begin, start_word);
    sink_.add(check_header_words(h.name, rest, end, at));
    if (std::optional<found> f = check_segment_start(h.name, start_word, h.start_at)) {
      sink_.add(*f);
    } else {
      h.has_start = true;
      h.start = static_cast<uint32_t>(parse_hex_int_from_slice(start_word));
    }
  }
  part_.headers.push_back(h);
  part_.address = 0;
}

// A definition of the part held for define_labels, which enters the
// labels; one of a name the part defines already is reported here instead,
// as define_labels reports it, and not held: the part's first definition of
// the name comes before it, and it never enters the table (a listing may
// define one name millions of times).
void part_reader::hold_definition(std::string_view name, const locus& at) {
  std::vector<definition>& held = part_.records.definitions;
  held.push_back({name, name_index::hash_of(name), at, part_.address, true});
  const auto last = static_cast<uint32_t>(held.size() - 1);
  const uint32_t first = names_.first_of(held, last);
  if (first == last) return;
  const definition again = held.back();
  held.pop_back();
  sink_.add(check_duplicate_in_part(again, held[first]));
}

// References are checked when every label is known.
void part_reader::add_reference(slice word, uint32_t metadata, bool after_mistake) {
  // Counted as the line's measurement counted it, written as emission writes
  // it: both from the metadata the scan found.
  const int32_t counted = counted_width(metadata);
  part_records& records = part_.records;
  // Its line's size and the bytes before it are set once the line is measured.
  records.references.push_back({.offset = static_cast<uint32_t>(word.start - listing_begin_),
                                .before = 0,
                                .size = static_cast<uint32_t>(slice_length(word)),
                                .field_bits = static_cast<uint32_t>(field_of(metadata)),
                                .counted = static_cast<uint32_t>(counted),
                                .relative = 0,
                                .after_mistake = after_mistake ? 1u : 0u,
                                .at = static_cast<uint32_t>(records.bytes.size()),
                                .end_of_line = 0});
  // Its room, zero until it is resolved: held a byte at a time, as a byte
  // word's is, rather than by a call of memset for at most four.
  if (request_.holds_bytes())
    for (int32_t k = 0; k < counted; ++k) records.bytes.push_back(0);
}

}  // namespace

std::vector<std::string_view> lines_in_parts(std::string_view text, size_t least, size_t most) {
  const size_t n = std::clamp<size_t>(text.size() / std::max<size_t>(least, 1), 1, most);
  std::vector<std::string_view> parts;
  size_t from = 0;
  for (size_t k = 1; k < n && from < text.size(); ++k) {
    const size_t newline = text.find('\n', std::max(from, text.size() / n * k));
    if (newline == std::string_view::npos) break;
    parts.push_back(text.substr(from, newline + 1 - from));
    from = newline + 1;
  }
  if (from < text.size() || parts.empty()) parts.push_back(text.substr(from));
  return parts;
}

std::vector<listing_part> read_parts(const layout_inputs& inputs, uint32_t file,
                                     const input_file& in, uint64_t base, uint64_t total,
                                     bool known, const layout_request& request) {
  const std::string_view bytes = in.text();
  // Many more parts than threads, taken in turn by the threads as each is
  // done (bench/README.md has the runs that chose their size).
  std::vector<listing_part> parts;
  for (const std::string_view text : lines_in_parts(bytes, request.part_bytes, SIZE_MAX)) {
    parts.emplace_back(text, request.diagnostics);
    parts.back().base = base + static_cast<uint64_t>(text.data() - bytes.data());
  }
  in_parallel(parts.size(), [&](size_t k) {
    part_reader(inputs, file, in, request, parts[k]).read(total, known);
  });
  for (size_t k = 1; k < parts.size(); ++k)
    parts[k].lines_before = parts[k - 1].lines_before + parts[k - 1].line_count;
  mark_phase("read");
  return parts;
}

}  // namespace hexlink
