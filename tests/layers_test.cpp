// The layers: every include of the product's code points at its own folder or
// at a folder below it, in the order the build links them (HEXLINK_LAYERS, from
// CMakeLists.txt). The built-in tests (*_selftest.cpp) belong to the test mode
// and may also use the harness in selftest/.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace hexlink::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> layers() {
  std::vector<std::string> out;
  std::stringstream in(HEXLINK_LAYERS);
  for (std::string layer; std::getline(in, layer, ',');) out.push_back(layer);
  return out;
}

// The project-relative includes of a file, with the line each stands on.
std::vector<std::pair<int, std::string>> includes_of(const fs::path& file) {
  std::vector<std::pair<int, std::string>> out;
  std::ifstream in(file);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::istringstream words(line);
    std::string directive, path;
    words >> directive >> path;
    if (directive != "#include" || path.size() < 2 || path.front() != '"') continue;
    out.emplace_back(number, path.substr(1, path.find('"', 1) - 1));
  }
  return out;
}

struct violation {
  std::string file;
  int line;
  std::string include;
  std::string why;
};

// What is wrong with one include of a file in layer `at`, or "" when nothing.
std::string check(const std::map<std::string, int>& rank, int at, bool builtin_test,
                  const std::string& include) {
  auto slash = include.find('/');
  if (slash == std::string::npos) return "not a path from the project's root";
  const std::string folder = include.substr(0, slash);
  auto it = rank.find(folder);
  if (it == rank.end()) return "names no layer";
  if (!fs::exists(fs::path(HEXLINK_SOURCE_DIR) / include)) return "names no file";
  if (it->second <= at) return "";
  if (builtin_test && folder == "selftest") return "";
  return "points up, to " + folder + "/";
}

std::vector<violation> violations() {
  const auto order = layers();
  std::map<std::string, int> rank;
  for (size_t i = 0; i < order.size(); ++i) rank[order[i]] = static_cast<int>(i);
  std::vector<violation> out;
  for (const auto& layer : order) {
    for (const auto& entry : fs::directory_iterator(fs::path(HEXLINK_SOURCE_DIR) / layer)) {
      const fs::path& path = entry.path();
      if (path.extension() != ".cpp" && path.extension() != ".h") continue;
      const std::string name = path.filename().string();
      const bool builtin_test = name.ends_with("_selftest.cpp");
      for (const auto& [line, include] : includes_of(path)) {
        std::string why = check(rank, rank[layer], builtin_test, include);
        if (!why.empty()) out.push_back({layer + "/" + name, line, include, why});
      }
    }
  }
  return out;
}

TEST(Layers, EveryIncludePointsDown) {
  for (const auto& v : violations())
    ADD_FAILURE() << v.file << ":" << v.line << ": #include \"" << v.include << "\" " << v.why;
}

// Every folder of the project that holds code is one of the layers, so a new
// folder cannot slip past the check above.
TEST(Layers, EveryFolderOfCodeIsALayer) {
  const auto order = layers();
  const std::vector<std::string> outside = {"tests", "bench", "examples", "docs", "build"};
  for (const auto& entry : fs::directory_iterator(HEXLINK_SOURCE_DIR)) {
    if (!entry.is_directory()) continue;
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".") || name.starts_with("build") || name == "fuzz-out") continue;
    if (std::find(outside.begin(), outside.end(), name) != outside.end()) continue;
    bool code = false;
    for (const auto& file : fs::directory_iterator(entry.path()))
      code = code || file.path().extension() == ".cpp" || file.path().extension() == ".h";
    if (code) {
      EXPECT_NE(std::find(order.begin(), order.end(), name), order.end())
          << name << "/ holds code but is not a layer";
    }
  }
}

// The check itself: an include that points up is reported, one that points
// down or stays in its folder is not, and the harness is open to the built-in
// tests alone.
TEST(Layers, TheCheckTellsUpFromDown) {
  std::map<std::string, int> rank;
  const auto order = layers();
  for (size_t i = 0; i < order.size(); ++i) rank[order[i]] = static_cast<int>(i);
  const int io = rank.at("io");
  const int memory = rank.at("memory");
  EXPECT_EQ(check(rank, io, false, "memory/arena.h"), "points up, to memory/");
  EXPECT_EQ(check(rank, io, false, "selftest/assertions.h"), "points up, to selftest/");
  EXPECT_EQ(check(rank, io, true, "selftest/assertions.h"), "");
  EXPECT_EQ(check(rank, io, true, "memory/arena.h"), "points up, to memory/");
  EXPECT_EQ(check(rank, memory, false, "io/stream.h"), "");
  EXPECT_EQ(check(rank, memory, false, "memory/arena.h"), "");
  EXPECT_EQ(check(rank, memory, false, "memory/no_such_unit.h"), "names no file");
  EXPECT_EQ(check(rank, memory, false, "stream.h"), "not a path from the project's root");
}

// The language server's protocol code is a layer of its own, above the
// toolchain it serves and below the programs: the toolchain cannot reach it,
// and it cannot reach a program's command line.
TEST(Layers, TheServerLiesBetweenTheToolchainAndThePrograms) {
  std::map<std::string, int> rank;
  const auto order = layers();
  for (size_t i = 0; i < order.size(); ++i) rank[order[i]] = static_cast<int>(i);
  ASSERT_TRUE(rank.count("lsp"));
  EXPECT_EQ(rank.at("lsp"), rank.at("toolchain") + 1);
  EXPECT_EQ(rank.at("programs"), rank.at("lsp") + 1);
  EXPECT_EQ(check(rank, rank.at("toolchain"), false, "lsp/server.h"), "points up, to lsp/");
  EXPECT_EQ(check(rank, rank.at("lsp"), false, "toolchain/layout.h"), "");
  EXPECT_EQ(check(rank, rank.at("lsp"), false, "programs/lsp_entry.h"), "points up, to programs/");
}

}  // namespace
}  // namespace hexlink::testing
