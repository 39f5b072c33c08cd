#include "toolchain/define_labels.h"

#include <algorithm>

#include "memory/arena.h"
#include "toolchain/finding_sink.h"
#include "toolchain/label_checks.h"

namespace hexlink {

defined_labels define_labels(const layout_inputs& inputs,
                             const std::vector<std::vector<definition>>& labels_files,
                             const std::vector<std::vector<definition>>& listings,
                             diagnostic_report& report) {
  finding_sink sink(inputs, report);
  defined_labels out;
  size_t count = 0, name_bytes = 0;
  for (const auto* all : {&labels_files, &listings})
    for (const std::vector<definition>& part : *all) {
      count += part.size();
      for (const definition& d : part) name_bytes += d.name.size();
    }
  // Room for the labels of a listing that hexlink takes, and no more: a
  // listing of millions of definitions of one name (each an error) would
  // otherwise reserve 40 bytes of labels and 24 of index for every one.
  out.index.reserve(std::min<size_t>(count, Label_rows + 1),
                    std::min<size_t>(name_bytes, Heap_size));
  out.labels.reserve(std::min<size_t>(count, Label_rows + 1));
  uint64_t name_heap = 0;
  auto define = [&](const definition& d) {
    bool added = false;
    const uint32_t number = out.index.add(d.name, d.hash, added);
    if (!added) {
      sink.add(check_duplicate(d, out.labels[number], inputs.labels_files));
      return;
    }
    out.labels.push_back({d.name, d.address, d.address_known, d.at.file, d.at.line, d.at.column});
    sink.add(check_label_count(d, out.labels.size()));
    const uint64_t before = name_heap;
    name_heap += label_name_cost(d.name.size());
    sink.add(check_name_heap(d, before, name_heap));
  };
  // The names and slots of those ahead asked for: each definition otherwise
  // waits for both (bench/README.md has the figures).
  constexpr size_t Ahead = 8;
  for (const auto* all : {&labels_files, &listings})
    for (const std::vector<definition>& part : *all) {
      for (size_t i = 0; i < part.size(); ++i) {
        if (i + Ahead < part.size()) {
          out.index.prefetch_slot(part[i + Ahead].hash);
          __builtin_prefetch(part[i + Ahead].name.data());
        }
        define(part[i]);
      }
    }
  return out;
}

}  // namespace hexlink
