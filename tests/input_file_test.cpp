// A labels file taken line by line as it is read (toolchain/input_file.h):
// what is held does not depend on how the reads cut the file, and is its
// lines of labels with their numbers, up to where hexlink stops.
#include "toolchain/input_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace hexlink {
namespace {

struct held {
  std::string bytes;
  std::vector<uint32_t> numbers;
  uint64_t dropped;
  bool size_known;

  bool operator==(const held&) const = default;
};

held of(const input_file& in) {
  return {std::string(in.text()), in.line_numbers, in.dropped, in.size_known};
}

// Read whole from a regular file.
held from_file(const std::string& text) {
  const int fd = memfd_create("labels", 0);
  EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  lseek(fd, 0, SEEK_SET);
  input_file in{"f"};
  EXPECT_EQ(read_labels(fd, in), 0);
  close(fd);
  return of(in);
}

// Read from a pipe that gets the text `chunk` bytes a write. The reader may
// stop before the text's end (a line too long) and close its end while the
// writer still writes: the writer then gets EPIPE and stops, where SIGPIPE
// would end the whole test.
held from_pipe(const std::string& text, size_t chunk) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  const sighandler_t old_pipe_action = signal(SIGPIPE, SIG_IGN);
  std::thread writer([&] {
    for (size_t at = 0; at < text.size(); at += chunk)
      if (::write(fds[1], text.data() + at, std::min(chunk, text.size() - at)) < 0) break;
    close(fds[1]);
  });
  input_file in{"f"};
  EXPECT_EQ(read_labels(fds[0], in), 0);
  close(fds[0]);
  writer.join();
  signal(SIGPIPE, old_pipe_action);
  return of(in);
}

TEST(LabelsReading, HoldsTheLinesOfLabelsWhateverTheReadsCut) {
  const std::string long_line = "long 1 " + std::string(600, 'x');
  struct labels_case {
    const char* what;
    std::string text;
    held expected;
  };
  const std::vector<labels_case> cases = {
      {"comments and blank lines dropped, the others numbered",
       "# c\n\na 1\n  # indented\n \t\r\nb 2 # after\r\n#\nc",
       {"a 1\nb 2 # after\r\nc", {3, 6, 8}, 0, true}},
      {"a word that begins with '#' later on its line is no comment line",
       "x#y 1\n",
       {"x#y 1\n", {1}, 0, true}},
      {"a line too long: held one byte past the room, the rest counted, no more read",
       "a 1\n" + long_line + "\nb 2\n",
       {"a 1\n" + long_line.substr(0, 513), {1, 2}, long_line.size() - 513, true}},
      {"a comment line too long is one too",
       "# " + std::string(600, 'c') + "\nb 2\n",
       {"# " + std::string(511, 'c'), {1}, 89, true}},
      {"a last line of 512 bytes without its newline is too long",
       std::string(512, 'n'),
       {std::string(512, 'n'), {1}, 0, true}},
      {"a line of 511 bytes and its newline fits",
       std::string(511, 'n') + "\n# c\n",
       {std::string(511, 'n') + "\n", {1}, 0, true}},
  };
  for (const labels_case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(from_file(c.text), c.expected);
    for (const size_t chunk : {1, 3, 7, 64})
      EXPECT_EQ(from_pipe(c.text, chunk), c.expected) << "in writes of " << chunk;
  }
}

// Reading stops at the label past the table's rows: it is held, to be
// reported, and nothing after it.
TEST(LabelsReading, StopsAtTheLabelPastTheTable) {
  std::string text;
  for (int i = 0; i <= Label_rows; ++i) text += "# c\nL" + std::to_string(i) + " 1\n";
  const held h = from_file(text + "after 2\n");
  ASSERT_EQ(h.numbers.size(), static_cast<size_t>(Label_rows) + 1);
  EXPECT_EQ(h.numbers.back(), 2u * (Label_rows + 1));
  EXPECT_TRUE(h.bytes.ends_with("\nL32768 1\n"));
  EXPECT_EQ(from_pipe(text + "after 2\n", 4096), h);
}

}  // namespace
}  // namespace hexlink
