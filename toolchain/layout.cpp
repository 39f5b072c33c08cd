#include "toolchain/layout.h"

#include "toolchain/byte_words.h"
#include "toolchain/decode_code.h"
#include "toolchain/define_labels.h"
#include "toolchain/diagnostic_report.h"
#include "toolchain/finding_sink.h"
#include "toolchain/place_parts.h"
#include "toolchain/read_labels.h"
#include "toolchain/read_parts.h"
#include "toolchain/resolve_references.h"
#include "toolchain/suggestions.h"

namespace hexlink {

namespace {

layout_inputs inputs_of(std::span<const input_file> labels_files,
                        std::span<const input_file> listings) {
  layout_inputs in;
  in.labels_files = static_cast<uint32_t>(labels_files.size());
  for (const auto* files : {&labels_files, &listings}) {
    for (const input_file& f : *files) {
      in.names.push_back(f.name);
      in.texts.push_back(f.text());
    }
  }
  return in;
}

// The bytes a listing adds to the listings as one: each but the last ends
// with a newline, its own or one that the join puts there.
uint64_t joined_size(const input_file& f, bool last) {
  const std::string_view bytes = f.text();
  uint64_t size = bytes.size() + f.dropped;
  if (!last && !bytes.empty() && bytes.back() != '\n' && !f.held_in_part()) size += 1;
  return size;
}

// The last phase: the report sorted and cut to its limit, the suggestions
// of the errors it shows, and what the layout made.
layout_result report_layout(const layout_inputs& inputs, const layout_request& request,
                            diagnostic_report& report, placed_listings&& placed,
                            defined_labels&& defined,
                            std::vector<instruction_span>&& instructions) {
  layout_result result;
  result.failed = report.failed();
  result.diagnostics = report.take();
  move_first_definitions(inputs, defined, result.diagnostics);
  suggest_labels(inputs, defined.labels, result.diagnostics);
  result.names = inputs.names;
  result.end_address = placed.address;
  if (const std::optional<found>& f = placed.signature_fill) {
    result.signature_fill.push_back(diagnostic_of(inputs, *f));
    result.signature_fill.push_back(diagnostic_of(inputs, {f->at, advice_of(f->text), f->args}));
  }
  result.segments = std::move(placed.segments);
  result.lines = std::move(placed.lines);
  // The labels and the image of a layout with errors too, for what shows
  // the inputs as they stand (the language server); the programs write
  // nothing then.
  result.instructions = std::move(instructions);
  if (request.lines) {
    result.written_references.reserve(placed.reference_count);
    for (const listing_references& part : placed.references)
      for (const reference& r : part.references)
        result.written_references.push_back(
            {r.at, static_cast<uint8_t>(r.counted), static_cast<bool>(r.relative)});
  }
  result.labels = std::move(defined.labels);
  if (request.image) result.image = std::move(placed.image);
  return result;
}

// What the phases make on the way, in one block that outlives lay_out when
// it is kept (layout_end).
struct layout_records_made {
  explicit layout_records_made(const diagnostic_options& options) : report(options) {}
  layout_inputs inputs;
  diagnostic_report report;
  std::vector<std::vector<definition>> labels_file_definitions;
  std::vector<std::vector<listing_part>> parts;  // each listing's
  placed_listings placed;
  defined_labels defined;
  std::vector<uint8_t> referenced;
};

}  // namespace

layout_result lay_out(std::span<const input_file> labels_files,
                      std::span<const input_file> listings, const layout_request& request,
                      layout_end end) {
  auto made = std::make_shared<layout_records_made>(request.diagnostics);
  made->inputs = inputs_of(labels_files, listings);
  const layout_inputs& inputs = made->inputs;
  diagnostic_report& report = made->report;

  std::vector<std::vector<definition>>& labels_file_definitions = made->labels_file_definitions;
  for (uint32_t i = 0; i < inputs.labels_files; ++i) {
    labels_file_definitions.push_back(
        read_labels_file(inputs, i, labels_files[i], request.listing_command, report));
  }
  // Every labels file read: its names and addresses known, nothing defined.

  uint64_t total = 0;
  bool known = true;  // the size of every listing (input_file.h)
  for (size_t i = 0; i < listings.size(); ++i) {
    total += joined_size(listings[i], i + 1 == listings.size());
    known = known && listings[i].size_known;
  }
  placed_listings& placed = made->placed;
  uint64_t base = 0;
  for (size_t i = 0; i < listings.size(); ++i) {
    const auto file = static_cast<uint32_t>(inputs.labels_files + i);
    std::vector<listing_part>& parts = made->parts.emplace_back(
        read_parts(inputs, file, listings[i], base, total, known, request));
    // Every line of the listing measured and checked, its addresses counted
    // from the start of its runs; nothing placed.
    place_parts(inputs, file, listings[i], std::move(parts), request, placed, report);
    // From here on every address of the listing is final.
    if (end == layout_end::records_freed) parts = {};
    base += joined_size(listings[i], false);
  }

  defined_labels& defined = made->defined =
      define_labels(inputs, labels_file_definitions, placed.definitions, report);
  // No label is added after this.

  std::vector<uint8_t>& referenced = made->referenced;
  resolve_references(inputs, placed, defined,
                     request.holds_bytes() ? placed.image.held_bytes() : nullptr, report,
                     request.referenced ? &referenced : nullptr);
  // Every reference's bytes written, and every problem of the inputs found.

  std::vector<instruction_span> instructions;
  if (request.decode && !report.has_own_errors()) {
    decode_code(inputs, placed, placed.image, report,
                request.instructions ? &instructions : nullptr);
  }
  // Every reference in the code checked against its instruction.

  layout_result result = report_layout(inputs, request, report, std::move(placed),
                                       std::move(defined), std::move(instructions));
  if (!result.failed) result.referenced = std::move(referenced);
  if (end == layout_end::records_kept) result.records = std::move(made);
  return result;
}

std::string labels_file_text(const std::vector<label>& labels) {
  size_t size = 0;
  for (const label& l : labels) size += l.name.size() + 12;
  std::string text;
  text.reserve(size);
  for (const label& l : labels) {
    text += l.name;
    char tail[12] = {' ', '0', 'x'};
    for (int i = 0; i < 8; ++i) tail[3 + i] = Hex_digits[(l.address >> (28 - 4 * i)) & 0xf];
    tail[11] = '\n';
    text.append(tail, sizeof tail);
  }
  return text;
}

}  // namespace hexlink
