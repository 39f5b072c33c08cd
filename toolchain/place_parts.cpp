#include "toolchain/place_parts.h"

#include <cstring>

#include "toolchain/finding_sink.h"
#include "toolchain/image_checks.h"
#include "toolchain/line_checks.h"
#include "toolchain/line_reader.h"
#include "toolchain/parallel.h"
#include "toolchain/phase_marks.h"

namespace hexlink {

namespace {

// A run of a part, placed: its records between two marks, the running
// address where it begins, and where its bytes go among the image's.
struct placed_run {
  listing_part* part;
  part_records::marks begin;
  part_records::marks end;
  uint32_t address;
  size_t held_at;
};

class part_placer {
 public:
  part_placer(const layout_inputs& inputs, uint32_t file, const input_file& in,
              const layout_request& request, placed_listings& placed, diagnostic_report& report)
      : file_(file),
        in_(in),
        request_(request),
        placed_(placed),
        report_(report),
        sink_(inputs, report) {}
  void place(listing_part& part, std::vector<placed_run>& runs);

 private:
  uint64_t place_header(const segment_header& h);
  void check_wraps(std::string_view run, uint32_t lines_before);

  uint32_t file_;
  const input_file& in_;
  const layout_request& request_;
  placed_listings& placed_;
  diagnostic_report& report_;
  finding_sink sink_;
};

// A header placed at the running address: a start above it moves it there,
// and the image gets zero bytes up to it; one at or below leaves it. Gives
// the fill.
uint64_t part_placer::place_header(const segment_header& h) {
  const uint32_t address = placed_.address;
  sink_.add(check_start_as_name(h, address));
  sink_.add(check_segment_overlap(h, address));
  const uint32_t start = h.has_start ? h.start : address;
  const uint64_t fill = start > address ? start - address : 0;
  if (!placed_.image_size_reported) {
    if (std::optional<found> f = check_image_growth(h, address, fill, placed_.image_size)) {
      placed_.image_size_reported = true;
      sink_.add(*f);
    }
  }
  if (!placed_.signature_fill)
    placed_.signature_fill = check_signature_fill(h, address, fill, placed_.image_size);
  placed_.image_size += fill;
  if (request_.holds_bytes()) placed_.image.append_fill(fill);
  if (request_.segments) {
    if (!placed_.segments.empty()) placed_.segments.back().end = address;
    const uint32_t overlap = h.has_start && h.start < address ? address - h.start : 0;
    placed_.segments.push_back({h.name, h.file, h.line, address + static_cast<uint32_t>(fill),
                                address + static_cast<uint32_t>(fill), fill, overlap});
  }
  placed_.address += static_cast<uint32_t>(fill);
  return fill;
}

// The lines of a run, read again once the running address at its start is
// known, when their bytes reach 0xffffffff. `run` begins after
// `lines_before` lines of the listing, at the running address.
void part_placer::check_wraps(std::string_view run, uint32_t lines_before) {
  line_reader lines(run, 0, lines_before);
  text_line text;
  uint32_t address = placed_.address;
  while (lines.next(text)) {
    if (in_.held_in_part() && lines.cut(text)) break;
    uint32_t size = 0;
    sink_.add(check_address_wrap(text, address, {file_, lines.number(), 0, 0, text.begin}, size));
    address += size;
  }
}

// A part read, placed after what is placed already: its diagnostics taken
// into the report, its lines moved down to their numbers in the listing,
// then each run from the running address where it begins, with the fill of
// each header between them; the room of its bytes after the image's, its
// references, definitions, code widths and lines after the others'. What
// a run holds is moved to its place later (move_runs), on threads at once.
void part_placer::place(listing_part& part, std::vector<placed_run>& runs) {
  const uint32_t shift = part.lines_before;
  report_.absorb(std::move(part.report), shift);
  // A binary file is one mistake, however many of its lines hold a NUL.
  if (part.binary_line && !placed_.binary_reported) {
    placed_.binary_reported = true;
    found binary = *part.binary_line;
    binary.at.line += shift;
    sink_.add(binary);
  }
  part_records& records = part.records;
  const size_t lines_before = placed_.lines.size();
  if (request_.lines) {
    placed_.lines.insert(placed_.lines.end(), records.lines.begin(), records.lines.end());
    for (size_t i = lines_before; i < placed_.lines.size(); ++i) placed_.lines[i].line += shift;
  }
  // What the part made from `begin` up to `end`, its place recorded; the
  // run's text starts at `text`, after `numbered` lines.
  part_records::marks begin{};
  const auto* text = reinterpret_cast<const uint8_t*>(part.text.data());
  uint32_t numbered = part.lines_before;
  auto place_run = [&](const part_records::marks& end, uint32_t run_address,
                       const uint8_t* text_end) {
    const uint32_t address = placed_.address;
    const size_t held_at =
        request_.holds_bytes() ? placed_.image.append_unset(end.bytes - begin.bytes) : 0;
    runs.push_back({&part, begin, end, address, held_at});
    for (size_t i = begin.code_marks; i < end.code_marks; ++i) {
      placed_.code_marks.push_back(records.code_marks[i]);
      placed_.code_marks.back().address += address;
    }
    for (size_t i = lines_before + begin.lines; i < lines_before + end.lines; ++i) {
      line_record& l = placed_.lines[i];
      l.address += address;
      l.bytes_begin += held_at - begin.bytes;
      l.bytes_end += held_at - begin.bytes;
    }
    // A run is shorter than 4 GiB: its addresses pass 0xffffffff once at
    // most, and only when its end reaches 2^32.
    if (uint64_t{address} + run_address >= uint64_t{1} << 32)
      check_wraps(text_of(text, text_end), numbered);
    placed_.address += run_address;
    placed_.image_size += run_address;
    begin = end;
  };
  for (segment_header& h : part.headers) {
    h.line += shift;
    h.name_at.line += shift;
    h.start_at.line += shift;
    place_run(h.upto, h.address, h.next);
    const uint64_t fill = place_header(h);
    if (request_.lines) placed_.lines[lines_before + h.upto.lines - 1].fill = fill;
    text = h.next;
    numbered = h.line;
  }
  place_run(records.mark(), part.address,
            reinterpret_cast<const uint8_t*>(part.text.data() + part.text.size()));
  placed_.reference_count += records.references.size();
}

// The runs' bytes copied to their room in the image, and their references'
// and definitions' addresses made final, each part on a thread.
void move_runs(const std::vector<placed_run>& runs, uint8_t* image) {
  // The runs of a part follow each other: the first of each part, and the end.
  std::vector<size_t> first_run;
  for (size_t r = 0; r < runs.size(); ++r)
    if (r == 0 || runs[r].part != runs[r - 1].part) first_run.push_back(r);
  first_run.push_back(runs.size());
  in_parallel(first_run.size() - 1, [&](size_t k) {
    listing_part& part = *runs[first_run[k]].part;
    part_records& records = part.records;
    const uint32_t shift = part.lines_before;
    for (size_t r = first_run[k]; r < first_run[k + 1]; ++r) {
      const placed_run& run = runs[r];
      if (image != nullptr && run.end.bytes > run.begin.bytes)
        std::memcpy(image + run.held_at, records.bytes.data() + run.begin.bytes,
                    run.end.bytes - run.begin.bytes);
      const auto moved = static_cast<uint32_t>(run.held_at - run.begin.bytes);
      for (size_t i = run.begin.references; i < run.end.references; ++i) {
        records.references[i].end_of_line += run.address;
        records.references[i].at += moved;
      }
      for (size_t i = run.begin.definitions; i < run.end.definitions; ++i) {
        definition& d = records.definitions[i];
        d.address += run.address;
        d.at.line += shift;
      }
    }
    // Its bytes are in the image now.
    std::vector<uint8_t>().swap(records.bytes);
  });
}

}  // namespace

void place_parts(const layout_inputs& inputs, uint32_t file, const input_file& in,
                 std::vector<listing_part>&& parts, const layout_request& request,
                 placed_listings& placed, diagnostic_report& report) {
  if (request.segments && placed.segments.empty())
    placed.segments.push_back({{}, file, 0, placed.address, placed.address, 0});
  size_t held = placed.image.held();
  for (const listing_part& part : parts) held += part.records.bytes.size();
  if (request.holds_bytes()) placed.image.reserve(held);
  part_placer placer(inputs, file, in, request, placed, report);
  std::vector<placed_run> runs;
  for (listing_part& part : parts) placer.place(part, runs);
  if (request.segments) placed.segments.back().end = placed.address;
  move_runs(runs, request.holds_bytes() ? placed.image.held_bytes() : nullptr);
  size_t first = placed.reference_count;
  for (const listing_part& part : parts) first -= part.records.references.size();
  for (listing_part& part : parts) {
    const size_t count = part.records.references.size();
    placed.references.push_back({file, reinterpret_cast<const uint8_t*>(in.text().data()), first,
                                 std::move(part.records.references)});
    first += count;
    placed.definitions.push_back(std::move(part.records.definitions));
  }
  mark_phase("place");
}

}  // namespace hexlink
