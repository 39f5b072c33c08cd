/*
 * Feeds listings to the programs that process them and returns what they produce, each run going
 * through run_hexlink in a fresh directory. A result file is picked up before that directory is
 * removed and appended to the captured standard output. The two-pass route hands the first run's
 * output to the second as its labels file, then parses the printed hex into bytes.
 */
#include "tests/support/example.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace hexlink::testing {

namespace {

int hex_value(char c) {
  // Only lower-case digits count: 'f' gives 15, while 'F' gives -1.
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string example_path(const std::string& name) {
  return HEXLINK_SOURCE_DIR "/examples/boot/" + name;
}

std::vector<uint8_t> bytes_of(const std::string& text) {
  std::vector<uint8_t> bytes;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // A '#' starts a comment only in the first column; elsewhere it is read as a word and
    // reported.
    if (!line.empty() && line[0] == '#') continue;
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
      const int high = word.size() == 2 ? hex_value(word[0]) : -1;
      const int low = word.size() == 2 ? hex_value(word[1]) : -1;
      EXPECT_TRUE(high >= 0 && low >= 0) << "not a byte: \"" << word << "\"";
      // A bad word is recorded as a failure and skipped, so later ones are reported too. A good
      // one such as "4f" gives 4 * 16 + 15 = 79.
      if (high < 0 || low < 0) continue;
      bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
  }
  return bytes;
}

outcome run_layout(const std::string& listing) {
  // execv does not search PATH, so env is run to find python3.
  return run_hexlink({.args = {"python3", example_path("layout.py")},
                      .stdin_bytes = listing,
                      .binary = "/usr/bin/env"});
}

outcome run_labels_pass(const std::string& listing) {
  std::string written;
  outcome o = run_hexlink({.args = {"-o", "labels"},
                           .stdin_bytes = listing,
                           .binary = HEXLINK_LABELS_BINARY,
                           .inspect = [&written](const std::string& dir) {
                             // A failed pass may leave no file, and read_file would throw.
                             if (std::filesystem::exists(dir + "/labels"))
                               written = read_file(dir + "/labels");
                           }});
  o.out += written;
  return o;
}

std::vector<uint8_t> two_pass_image(const std::string& listing) {
  const outcome labels = run_labels_pass(listing);
  // EXPECT and not ASSERT, which needs a function returning void.
  EXPECT_EQ(labels.status, 0) << labels.err;
  const outcome converted = run_hexlink({.labels = labels.out, .stdin_bytes = listing});
  EXPECT_EQ(converted.status, 0) << converted.err;
  return bytes_of(converted.out);
}

outcome run_image_command(const std::string& listing) {
  std::string image;
  outcome o = run_hexlink({.args = {"boot.hex", "-o", "boot.img"},
                           .binary = HEXLINK_IMAGE_BINARY,
                           .prepare =
                               [&listing](const std::string& dir) {
                                 // The temporary stream is closed at the end of this statement, so
                                 // the listing is on disk before the fork.
                                 std::ofstream(dir + "/boot.hex", std::ios::binary) << listing;
                               },
                           .inspect =
                               [&image](const std::string& dir) {
                                 if (std::filesystem::exists(dir + "/boot.img"))
                                   image = read_file(dir + "/boot.img");
                               }});
  o.out += image;
  return o;
}

}  // namespace hexlink::testing
