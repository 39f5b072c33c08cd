// hexlink_micro: micro-benchmarks of the paths that every line and every label
// reference of a conversion go through. They only print figures.
//
//   next_word     cutting one line into words, as emission does
//   num_bytes     measuring one line
//   get_slice     the linear search of the label table, 100 and 32768 rows,
//                 for the first, the middle and the last row
//   label_table   the same lookups through the label table's index, as
//                 emission makes them (the name hashed, then found)
//   label_names   32,768 names chosen to collide under the label-name hash
//                 before it was keyed, against 32,768 usual ones: the label
//                 table indexing and finding each, and the toolchain's
//                 name_index adding and finding each
//   emit_hex      writing 1, 2 or 4 bytes as hex through an 8-byte buffer (the
//                 size of Stdout's) into a stream
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "io/buffered_file.h"
#include "io/hex_output.h"
#include "io/stream.h"
#include "memory/arena.h"
#include "memory/table.h"
#include "programs/entry.h"
#include "resolve/label_table.h"
#include "resolve/labels_file.h"
#include "resolve/line_measurement.h"
#include "resolve/pipeline.h"
#include "tests/support/colliding_names.h"
#include "text/slice.h"
#include "text/words.h"
#include "toolchain/name_index.h"

namespace hexlink::bench {
namespace {

// Lines as a listing holds them: a relative call, an absolute store with an
// immediate and a trailing comment, plain bytes, a comment, a label.
const char* const Lines[] = {
    "e8 print-string/disp32\n",
    "c7 05 Screen-buffer/disp32 00 80 0b 00  # the text-mode video memory\n",
    "8b 45 08\n",
    "# clear the screen before the first character is written\n",
    "$print-string:loop:\n",
};
const char* const Line_names[] = {"call", "store+comment", "bytes", "comment", "label"};

constexpr int32_t Line_size = 0x200;

// A line stream holding one of the lines.
void fill_line(stream_block<Line_size>& line, const char* text) {
  clear_stream(*line);
  const auto n = static_cast<int32_t>(std::strlen(text));
  std::memcpy(line->data(), text, static_cast<size_t>(n));
  line->write = n;
}

void BM_next_word(benchmark::State& state) {
  static stream_block<Line_size> line;
  const char* text = Lines[state.range(0)];
  fill_line(line, text);
  slice word;
  for (auto _ : state) {
    rewind_stream(*line);
    do {
      next_word(*line, word);
      benchmark::DoNotOptimize(word);
    } while (!slice_empty(word));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::strlen(text)));
  state.SetLabel(Line_names[state.range(0)]);
}
BENCHMARK(BM_next_word)->DenseRange(0, 4);

void BM_num_bytes(benchmark::State& state) {
  static stream_block<Line_size> line;
  const char* text = Lines[state.range(0)];
  fill_line(line, text);
  for (auto _ : state) benchmark::DoNotOptimize(num_bytes(*line));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::strlen(text)));
  state.SetLabel(Line_names[state.range(0)]);
}
BENCHMARK(BM_num_bytes)->DenseRange(0, 4);

// Label names of the usual shapes and lengths (5 to 20 bytes), all distinct.
std::string label_name(uint32_t i) {
  static const char* const words[] = {"print", "string", "loop",   "screen", "buffer", "read",
                                      "write", "disk",   "sector", "key",    "cursor", "table"};
  std::string name = words[i % 12];
  if (i % 3 == 0) name = "$" + name + ":loop";
  if (i % 5 == 1) name += std::string("-") + words[(i / 12) % 12];
  return name + "-" + std::to_string(i);
}

// A label table of `rows` rows, filled as loading the labels file fills it.
struct Label_table {
  std::vector<uint8_t> storage;
  std::vector<std::string> names;

  explicit Label_table(uint32_t rows)
      : storage(sizeof(stream) + static_cast<size_t>(Label_table_size)) {
    stream& t = table();
    new (&t) stream{0, 0, Label_table_size};
    for (uint32_t i = 0; i < rows; ++i) {
      names.push_back(label_name(i));
      const auto* p = reinterpret_cast<const uint8_t*>(names.back().data());
      slice key{p, p + names.back().size()};
      store32(insert_slice_or_abort(t, key, Label_row_size, Heap), 0x7c00 + i);
    }
  }
  stream& table() { return *reinterpret_cast<stream*>(storage.data()); }
};

Label_table& table_of(uint32_t rows) {
  static Label_table small(100);
  static Label_table large(32768);
  return rows == 100 ? small : large;
}

void BM_get_slice(benchmark::State& state) {
  const auto rows = static_cast<uint32_t>(state.range(0));
  Label_table& t = table_of(rows);
  // The row searched for: the first, the middle or the last.
  const uint32_t row = state.range(1) == 0 ? 0 : state.range(1) == 1 ? rows / 2 : rows - 1;
  // The key lies outside the table, as a word of the listing does.
  const std::string key_text = t.names[row];
  const auto* p = reinterpret_cast<const uint8_t*>(key_text.data());
  const slice key{p, p + key_text.size()};
  for (auto _ : state) {
    benchmark::DoNotOptimize(get_slice(t.table(), key, Label_row_size, "label table"_s));
  }
  // Items are rows visited, so the rate is the cost of one row.
  state.SetItemsProcessed(state.iterations() * (row + 1));
  state.SetLabel(state.range(1) == 0   ? "first row"
                 : state.range(1) == 1 ? "middle row"
                                       : "last row");
}
BENCHMARK(BM_get_slice)->ArgsProduct({{100, 32768}, {0, 1, 2}})->ArgNames({"rows", "position"});

// The label table over each table's rows, indexed whole as load_labels
// leaves it.
label_table& index_of(uint32_t rows) {
  static label_table small;
  static label_table large;
  label_table& index = rows == 100 ? small : large;
  // A search for an absent name (every name has five bytes or more) sees
  // every row.
  if (index.rows_seen() < static_cast<int32_t>(rows)) {
    index.reset(table_of(rows).table());
    const auto* p = reinterpret_cast<const uint8_t*>("x");
    const slice absent{p, p + 1};
    index.find(absent, index.hash(absent));
  }
  return index;
}

void BM_label_table(benchmark::State& state) {
  const auto rows = static_cast<uint32_t>(state.range(0));
  Label_table& t = table_of(rows);
  const label_table& index = index_of(rows);
  const uint32_t row = state.range(1) == 0 ? 0 : state.range(1) == 1 ? rows / 2 : rows - 1;
  const std::string key_text = t.names[row];
  const auto* p = reinterpret_cast<const uint8_t*>(key_text.data());
  const slice key{p, p + key_text.size()};
  for (auto _ : state) {
    benchmark::DoNotOptimize(index.find(key, index.hash(key)));
  }
  state.SetLabel(state.range(1) == 0   ? "first row"
                 : state.range(1) == 1 ? "middle row"
                                       : "last row");
}
BENCHMARK(BM_label_table)->ArgsProduct({{100, 32768}, {0, 1, 2}})->ArgNames({"rows", "position"});

// 32,768 names in the rows of a label table, appended without a search (they
// are distinct): the usual ones of label_name, or ones that collide under the
// hash before it was keyed (tests/support/colliding_names.h).
struct Name_set {
  std::vector<uint8_t> storage;
  std::vector<std::string> names;

  explicit Name_set(std::vector<std::string> set)
      : storage(sizeof(stream) + static_cast<size_t>(Label_table_size)), names(std::move(set)) {
    stream& t = table();
    new (&t) stream{0, 0, Label_table_size};
    for (size_t i = 0; i < names.size(); ++i) {
      const auto* p = reinterpret_cast<const uint8_t*>(names[i].data());
      const slice key{p, p + names[i].size()};
      store32(append_slice_row(t, key, Label_row_size, Heap), 0x7c00 + static_cast<uint32_t>(i));
    }
  }
  stream& table() { return *reinterpret_cast<stream*>(storage.data()); }
};

Name_set& name_set(int64_t colliding) {
  static Name_set usual([] {
    std::vector<std::string> v;
    for (uint32_t i = 0; i < 32768; ++i) v.push_back(label_name(i));
    return v;
  }());
  static Name_set chosen(testing::colliding_names(32768));
  return colliding != 0 ? chosen : usual;
}

// The label table indexing its rows as lookups come to them, as emission
// meets them: each name looked up once, in row order, so each lookup indexes
// one row more and finds it. Items are names.
void BM_label_names_table(benchmark::State& state) {
  Name_set& set = name_set(state.range(0));
  static label_table index;
  for (auto _ : state) {
    index.reset(set.table());
    for (const std::string& name : set.names) {
      const auto* p = reinterpret_cast<const uint8_t*>(name.data());
      const slice key{p, p + name.size()};
      benchmark::DoNotOptimize(index.find(key, index.hash(key)));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(set.names.size()));
  state.SetLabel(state.range(0) != 0 ? "colliding names" : "usual names");
}
BENCHMARK(BM_label_names_table)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("colliding")
    ->Unit(benchmark::kMillisecond);

// The toolchain's index: every name added, as the definitions are, then
// every one found, as the references are. Items are names.
void BM_label_names_index(benchmark::State& state) {
  const Name_set& set = name_set(state.range(0));
  for (auto _ : state) {
    name_index index;
    index.reserve(set.names.size(), set.names.size() * 16);
    bool added = false;
    for (const std::string& name : set.names) {
      benchmark::DoNotOptimize(index.add(name, name_index::hash_of(name), added));
    }
    for (const std::string& name : set.names) {
      benchmark::DoNotOptimize(index.find(name, name_index::hash_of(name)));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(set.names.size()));
  state.SetLabel(state.range(0) != 0 ? "colliding names" : "usual names");
}
BENCHMARK(BM_label_names_index)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("colliding")
    ->Unit(benchmark::kMillisecond);

void BM_emit_hex(benchmark::State& state) {
  constexpr int32_t Sink_size = 1 << 16;
  static stream_block<Sink_size> sink;
  static buffered_file_block<8> out{*sink};
  const auto width = static_cast<int32_t>(state.range(0));
  uint32_t value = 0x7c00;
  for (auto _ : state) {
    // Empty the sink before it could overflow; only the indices are reset.
    if (sink->write > Sink_size - 64) {
      sink->write = 0;
      sink->read = 0;
    }
    emit_hex(*out, value, width);
    value += 0x1234567;
  }
  benchmark::DoNotOptimize(sink->data());
  state.SetBytesProcessed(state.iterations() * width * 3);
}
BENCHMARK(BM_emit_hex)->Arg(1)->Arg(2)->Arg(4)->ArgName("width");

}  // namespace
}  // namespace hexlink::bench

int main(int argc, char** argv) {
  hexlink::start_up();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
