#include "resolve/pipeline.h"

#include <fcntl.h>
#include <new>

#include "io/failure.h"
#include "io/lines.h"
#include "memory/arena.h"
#include "platform/system.h"
#include "resolve/emit_output.h"
#include "resolve/label_table.h"
#include "resolve/labels_file.h"

namespace hexlink {

namespace {
// The two large buffers of a normal run live in static storage rather than in
// a frame, so that no stack limit can reach them. Their headers are set when
// the run makes them; their data is not cleared beforehand.
alignas(16) uint8_t Label_table_storage[sizeof(stream) + Label_table_size];
alignas(16) uint8_t Input_storage[sizeof(stream) + Input_size];
// The label table over those rows, with its index: filled by load_labels,
// asked by every lookup of emission.
label_table Labels;

stream& make_stream(uint8_t* storage, int32_t size) {
  return *new (storage) stream{0, 0, size};
}

// Read and write for the owner: the mode a creating open would use. The labels
// file is opened read-only, where the mode has no effect.
constexpr int32_t Labels_open_mode = 0600;
}  // namespace

void convert(buffered_file& in, buffered_file& labels, buffered_file& out) {
  Labels.reset(make_stream(Label_table_storage, Label_table_size));
  load_labels(labels, Labels);
  stream& input = make_stream(Input_storage, Input_size);
  slurp(in, input);
  emit_output(input, out, Labels);
  flush(out);
}

int32_t normal_run() {
  int32_t fd = sys::open("labels", O_RDONLY, Labels_open_mode);
  if (fd < 0) fatal("open: cannot open labels file \"labels\"\n"_s);
  // Descriptor 0 is free only when standard input is closed: reading it must
  // then fail, not read the labels file a second time.
  if (fd == 0) Stdin.target = descriptor{-1};
  buffered_file_block<4096> labels{descriptor{fd}};
  convert(Stdin, *labels, Stdout);
  return 0;
}

}  // namespace hexlink
