// The image's SHA-256: stated in the map as sha256sum gives it, and held
// against --expect-sha256, which fails the run with nothing written when the
// image differs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/child.h"

namespace hexlink::testing {
namespace {

// Runs the image tool as a child process and checks the SHA-256 it reports and enforces. The test
// first builds a padded image, takes its hash with the separate sha256sum program and looks for
// that hash in the map. It then derives accepted, mismatched and malformed arguments from the same
// hash and passes each through run_image, which starts from a new directory every time. Exit
// status, output and the files left behind are compared for each case.
constexpr int Tool_limit = 60;
// Three bytes at 0x7c00, then fill up to 0x7dfe (offset 510) and the two signature bytes: 512
// bytes before any padding.
const std::string Listing = "f4\neb fe\n== signature 7dfe\n55 aa\n";

// Runs hexlink-image -o boot.img ARGS boot.hex in a fresh directory that
// holds boot.hex and an old boot.map; `files` gets what the directory holds
// after it.
bounded_outcome run_image(const std::vector<std::string>& args,
                          std::map<std::string, std::string>& files) {
  scratch_dir dir;
  write_file(dir / "boot.hex", Listing);
  // Gives each run a map to replace, so that a refused run can be told from one that wrote its
  // map.
  write_file(dir / "boot.map", "old map\n");
  std::vector<std::string> argv = {HEXLINK_IMAGE_BINARY, "-o", "boot.img"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back("boot.hex");
  const bounded_outcome r = run_bounded(argv, dir.path(), Tool_limit);
  // The directory must be read here, while dir is still in scope.
  files = entries_in(dir.path());
  return r;
}

TEST(ImageHash, TheMapStatesItAndExpectSha256HoldsTheImageAgainstIt) {
  const std::optional<std::string> sha256sum = find_on_path("sha256sum");
  if (!sha256sum) GTEST_SKIP() << "sha256sum is not installed (Debian package coreutils)";
  std::string sha256;
  {
    scratch_dir dir;
    write_file(dir / "boot.hex", Listing);
    const bounded_outcome r = run_bounded({HEXLINK_IMAGE_BINARY, "boot.hex", "-o", "boot.img",
                                           "--pad-to", "1024", "--map", "boot.map"},
                                          dir.path(), Tool_limit);
    ASSERT_EQ(r.status, 0) << r.output;
    // Of the image as written, its padding included.
    const bounded_outcome sum = run_bounded({*sha256sum, "boot.img"}, dir.path(), Tool_limit);
    ASSERT_EQ(sum.status, 0) << sum.output;
    // sha256sum prints the 64 hex digits first, then the file name.
    sha256 = sum.output.substr(0, 64);
    const std::string map = read_file(dir / "boot.map");
    // The newlines at both ends make the match cover whole lines, so extra text after the hash
    // would fail it.
    EXPECT_NE(map.find("\nImage: 1024 bytes, 2 sectors of 512 bytes, from 0x00007c00\nSHA-256: " +
                       sha256 + "\n"),
              std::string::npos)
        << map;
  }
  std::string upper = sha256;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) {
    // toupper is undefined for a negative char, hence the cast to unsigned char first.
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  });
  // Well formed at 64 digits, so it gets as far as the comparison and ends with status 1, not the
  // 2 of a malformed value.
  const std::string other(64, '0');
  const std::string short_hash = sha256.substr(1);
  std::string not_hex = short_hash;
  // Brings the length back to 64, leaving the 'g' as the only reason to refuse it.
  not_hex.insert(not_hex.begin(), 'g');
  struct run {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string err;  // all of standard error
    bool writes;
  };
  const run runs[] = {
      {"the image's hash, in capitals", {"--expect-sha256", upper}, 0, "", true},
      {"the image's hash, after '='", {"--expect-sha256=" + sha256}, 0, "", true},
      {"another hash",
       {"--expect-sha256=" + other},
       1,
       "hexlink-image: error: the image's SHA-256 is " + sha256 + ", not the " + other +
           " of --expect-sha256\nhexlink-image: note: check that the listings and labels files "
           "are those the hash was taken of\n",
       false},
      {"63 digits",
       {"--expect-sha256", short_hash},
       2,
       "hexlink-image: the value '" + short_hash +
           "' of --expect-sha256 is not a SHA-256; write its 64 hex digits, as sha256sum prints "
           "them\nTry 'hexlink-image --help' for more information.\n",
       false},
      {"a digit that is not hex",
       {"--expect-sha256", not_hex},
       2,
       "hexlink-image: the value '" + not_hex +
           "' of --expect-sha256 is not a SHA-256; write its 64 hex digits, as sha256sum prints "
           "them\nTry 'hexlink-image --help' for more information.\n",
       false},
  };
  for (const run& c : runs) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args;
    // The padding must match the first run's, since the expected hash covers all 1024 bytes.
    args.insert(args.end(), {"--pad-to", "1024", "--map", "boot.map"});
    std::map<std::string, std::string> files;
    const bounded_outcome r = run_image(args, files);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.output, c.err);
    std::set<std::string> names;
    for (const auto& [name, bytes] : files) names.insert(name);
    const std::set<std::string> written{"boot.hex", "boot.img", "boot.map"};
    const std::set<std::string> kept{"boot.hex", "boot.map"};
    // Comparing the whole set of names also catches a stray file left by a refused run.
    EXPECT_EQ(names, c.writes ? written : kept);
    EXPECT_EQ(files["boot.map"] == "old map\n", !c.writes);
  }
}

}  // namespace
}  // namespace hexlink::testing
