/*
 * Runs the whole layout for one listing and keeps only its diagnostics, its failure flag and the
 * text of the labels file. The overload for plain text wraps it as an input and calls the other.
 */
#include "toolchain/labels_pass.h"

#include <memory>

#include "toolchain/layout.h"

namespace hexlink {

labels_pass_result lay_out_labels(std::span<const input_file> files, const input_file& listing,
                                  const diagnostic_options& options) {
  layout_request request;
  request.diagnostics = options;
  request.listing_command = "the listing goes on standard input: hexlink-labels < ";
  layout_result r = lay_out(files, std::span<const input_file>(&listing, 1), request);
  labels_pass_result result;
  result.diagnostics = std::move(r.diagnostics);
  result.failed = r.failed;
  // A failed layout still carries labels, so the flag must be tested to keep `labels` empty.
  if (!r.failed) result.labels = labels_file_text(r.labels);
  return result;
}

labels_pass_result lay_out_labels(std::span<const input_file> files, std::string_view listing,
                                  uint64_t listing_dropped, const diagnostic_options& options) {
  // A view of the caller's text, not a copy: the diagnostics' source lines
  // are views of it.
  input_file in{std::string(Stdin_name), {}, listing_dropped};
  // Sharing ownership with an empty pointer gives one that owns nothing and frees nothing.
  in.file_bytes = std::shared_ptr<const char[]>(std::shared_ptr<const char[]>(), listing.data());
  in.read_size = listing.size();
  return lay_out_labels(files, in, options);
}

}  // namespace hexlink
