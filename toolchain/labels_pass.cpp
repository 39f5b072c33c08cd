#include "toolchain/labels_pass.h"

#include "toolchain/layout.h"

namespace hexlink {

labels_pass_result lay_out_labels(std::span<const input_file> files, const input_file& listing) {
  layout_result r = lay_out(files, std::span<const input_file>(&listing, 1), {});
  labels_pass_result result;
  result.diagnostics = std::move(r.diagnostics);
  result.failed = r.failed;
  if (!r.failed) result.labels = labels_file_text(r.labels);
  return result;
}

labels_pass_result lay_out_labels(std::span<const input_file> files, std::string_view listing,
                                  uint64_t listing_dropped) {
  const input_file in{std::string(Stdin_name), std::string(listing), listing_dropped};
  return lay_out_labels(files, in);
}

}  // namespace hexlink
