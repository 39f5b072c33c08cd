// The golden cases: whole runs of a program, one folder each, under
// tests/golden for hexlink, tests/golden-labels for hexlink-labels and
// tests/golden-image for hexlink-image. A folder holds the run's inputs and
// what it must produce:
//   stdin            the listing (absent: empty standard input)
//   args             optional, one argument a line
//   expected_stdout  expected_stderr  expected_status (a decimal number)
//   expected_files/  optional: the files the run writes, by name
// Every other file of the folder is put into the run's working directory:
// `labels` is hexlink's labels file (absent: no labels file at all), and the
// files that a case names as arguments lie there too (folders as well).
// Standard output, standard error and the status are compared byte for byte
// (binary output too). After the run the working directory must hold
// exactly the files put there, their bytes unchanged, and those of
// expected_files/ with their bytes: a file of expected_files/ that was put
// there too must have been replaced by it, and any other file (a temporary
// left behind, an output written after an error) fails the case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child.h"

namespace hexlink::testing {
namespace {

namespace fs = std::filesystem;

// A folder of cases and the program they run.
struct golden_suite {
  const char* folder;
  const char* binary;

  fs::path dir() const { return fs::path(HEXLINK_SOURCE_DIR) / "tests" / folder; }
};

const golden_suite Filter{"golden", HEXLINK_BINARY};
const golden_suite Labels_pass{"golden-labels", HEXLINK_LABELS_BINARY};
const golden_suite Image{"golden-image", HEXLINK_IMAGE_BINARY};

// The files of a folder that describe the run rather than lie in its
// working directory.
bool describes_the_run(const std::string& file) {
  return file == "stdin" || file == "args" || file.starts_with("expected_");
}

std::vector<std::string> case_names(const golden_suite& suite) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(suite.dir(), ec))
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> optional_file(const fs::path& path) {
  if (!fs::exists(path)) return std::nullopt;
  return read_file(path.string());
}

// One argument a line; the file's last newline ends the last argument.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Where two texts first part, with a few lines of context around it.
std::string describe_difference(const std::string& what, const std::string& expected,
                                const std::string& actual) {
  std::string::size_type at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  const auto line = std::count(expected.begin(), expected.begin() + at, '\n') + 1;
  auto from = at;
  for (int lines_back = 0; from > 0; --from)
    if (expected[from - 1] == '\n' && ++lines_back == 3) break;
  std::ostringstream o;
  o << what << " differs at byte " << at << " (line " << line << "); expected " << expected.size()
    << " bytes, got " << actual.size() << "\n"
    << "  expected: ..." << escaped(expected.substr(from, at - from + 120)) << "\n"
    << "  actual:   ..." << escaped(actual.substr(std::min(from, actual.size()), at - from + 120))
    << "\n";
  return o.str();
}

// Every entry under a folder by its path relative to it, hidden ones
// included: a file with its bytes, a folder as its path and "/" with none.
// Entries at the top whose names `skip` accepts are left out.
std::map<std::string, std::string> contents_of(const fs::path& root,
                                               bool (*skip)(const std::string&) = nullptr) {
  std::map<std::string, std::string> contents;
  if (!fs::exists(root)) return contents;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = fs::relative(it->path(), root).string();
    if (it.depth() == 0 && skip != nullptr && skip(name)) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_directory())
      contents[name + "/"] = "";
    else
      contents[name] = read_file(it->path().string());
  }
  return contents;
}

// What a working directory holds that it should not, lacks, or holds with
// other bytes.
std::string describe_contents(const std::map<std::string, std::string>& expected,
                              const std::map<std::string, std::string>& actual) {
  std::ostringstream o;
  for (const auto& [name, bytes] : expected) {
    const auto found = actual.find(name);
    if (found == actual.end())
      o << "  missing: " << name << "\n";
    else if (found->second != bytes)
      o << describe_difference("  the file " + name, bytes, found->second);
  }
  for (const auto& [name, bytes] : actual)
    if (!expected.contains(name))
      o << "  not expected: " << name << " (" << bytes.size() << " bytes)\n";
  return o.str();
}

void check_case(const golden_suite& suite, const std::string& name) {
  const fs::path dir = suite.dir() / name;
  run_options options;
  options.binary = suite.binary;
  options.stdin_bytes = optional_file(dir / "stdin").value_or("");
  if (auto args = optional_file(dir / "args")) options.args = split_lines(*args);
  options.prepare = [&dir](const std::string& work) {
    for (const auto& entry : fs::directory_iterator(dir))
      if (!describes_the_run(entry.path().filename().string()))
        fs::copy(entry.path(), fs::path(work) / entry.path().filename(),
                 fs::copy_options::recursive);
  };
  const std::string expected_out = read_file((dir / "expected_stdout").string());
  const std::string expected_err = read_file((dir / "expected_stderr").string());
  const int expected_status = std::stoi(read_file((dir / "expected_status").string()));

  std::map<std::string, std::string> expected_files = contents_of(dir, describes_the_run);
  for (const auto& [file, bytes] : contents_of(dir / "expected_files"))
    expected_files[file] = bytes;
  std::map<std::string, std::string> files;
  options.inspect = [&files](const std::string& work) { files = contents_of(work); };

  const outcome o = run_hexlink(options);

  EXPECT_EQ(o.status, expected_status) << "standard error: " << escaped(o.err);
  if (o.out != expected_out)
    ADD_FAILURE() << describe_difference("standard output", expected_out, o.out);
  if (o.err != expected_err)
    ADD_FAILURE() << describe_difference("standard error", expected_err, o.err);
  if (files != expected_files)
    ADD_FAILURE() << "the working directory differs:\n" << describe_contents(expected_files, files);
}

class Golden : public ::testing::TestWithParam<std::string> {};

TEST_P(Golden, MatchesExpectedOutput) {
  check_case(Filter, GetParam());
}

class GoldenLabels : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenLabels, MatchesExpectedOutput) {
  check_case(Labels_pass, GetParam());
}

class GoldenImage : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenImage, MatchesExpectedOutput) {
  check_case(Image, GetParam());
}

// Test names may hold letters, digits and '_' only.
std::string test_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, Golden, ::testing::ValuesIn(case_names(Filter)), test_name);
INSTANTIATE_TEST_SUITE_P(Cases, GoldenLabels, ::testing::ValuesIn(case_names(Labels_pass)),
                         test_name);
INSTANTIATE_TEST_SUITE_P(Cases, GoldenImage, ::testing::ValuesIn(case_names(Image)), test_name);

TEST(GoldenCases, AreFoundAndComplete) {
  for (const golden_suite& suite : {Filter, Labels_pass, Image}) {
    const auto names = case_names(suite);
    EXPECT_FALSE(names.empty()) << "no cases in " << suite.dir();
    for (const auto& name : names)
      for (const char* file : {"expected_stdout", "expected_stderr", "expected_status"})
        EXPECT_TRUE(fs::exists(suite.dir() / name / file)) << name << " lacks " << file;
  }
}

}  // namespace
}  // namespace hexlink::testing
