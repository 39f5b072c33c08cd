// The lines of a text as line_reader cuts them (toolchain/line_reader.h):
// each up to and with its newline, the last without one when the text ends
// so, whatever the lines' lengths against the blocks whose newlines are
// found at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolchain/line_reader.h"

namespace hexlink::testing {
namespace {

// The lines of a text, each cut at its newline by a search of its own.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  for (size_t from = 0; from < text.size();) {
    const size_t nl = text.find('\n', from);
    const size_t to = nl == std::string::npos ? text.size() : nl + 1;
    out.push_back(text.substr(from, to - from));
    from = to;
  }
  return out;
}

TEST(LineReader, CutsEveryLineAtItsNewlineWhateverItsLength) {
  // Lines whose newlines fall before, at and after the ends of 64-byte
  // blocks, blank lines, bytes that are no text, and texts that end with a
  // line without its newline.
  std::vector<std::string> texts = {"", "\n", "\n\n\n", "a", "ab\ncd", "ab\ncd\n"};
  for (const size_t n : {1, 15, 16, 62, 63, 64, 65, 127, 128, 129, 200}) {
    const std::string line(n, 'x');
    texts.push_back(line + "\n");
    texts.push_back(line);
    texts.push_back(line + "\n" + line + "\n\n" + line);
    texts.push_back(std::string(n, '\n'));
    texts.push_back(std::string("\0\r\xff", 3) + line + "\n" + std::string(n, '\0'));
  }
  std::string mixed;
  for (size_t k = 0; k < 300; ++k) mixed += std::string(k * 7 % 131, 'a' + k % 26) + "\n";
  texts.push_back(mixed);
  texts.push_back(mixed + "end");
  for (const std::string& text : texts) {
    SCOPED_TRACE(::testing::PrintToString(text.substr(0, 40)) + ", " + std::to_string(text.size()));
    for (const size_t from : {size_t{0}, size_t{1}, size_t{5}}) {
      // A text that begins anywhere in its input, as a part does.
      if (from > text.size()) continue;
      const std::string_view part = std::string_view(text).substr(from);
      const std::vector<std::string> expected = lines_of(std::string(part));
      line_reader lines(part, 1000 + from, 7);
      text_line line;
      size_t k = 0;
      uint64_t offset = 1000 + from;
      while (lines.next(line)) {
        ASSERT_LT(k, expected.size());
        EXPECT_EQ(std::string(text_of(line.begin, line.end)), expected[k]);
        EXPECT_EQ(line.offset, offset);
        EXPECT_EQ(lines.number(), 7 + k + 1);
        EXPECT_EQ(lines.cut(line), k + 1 == expected.size() && expected[k].back() != '\n');
        offset += line.size();
        ++k;
      }
      EXPECT_EQ(k, expected.size());
    }
  }
}

}  // namespace
}  // namespace hexlink::testing
