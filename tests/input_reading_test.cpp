// How hexlink-labels and hexlink-image read their inputs (toolchain/
// input_file.h), run as the real binaries: a listing rewritten while it is
// read, inputs that never end, more listings than the kernel maps, and a
// labels file longer than its labels, which hexlink takes at any length.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/child.h"

namespace hexlink::testing {
namespace {

bool sanitized() {
  return std::string_view(HEXLINK_IMAGE_BINARY).ends_with("-asan");
}

// A listing whose every reference names a label defined nowhere, `tag` in
// each name: two of them differ in every name and in nothing else.
std::string undefined_references(char tag) {
  std::string text;
  char line[64];
  for (int i = 0; text.size() < (1 << 20); ++i) {
    std::snprintf(line, sizeof line, "e8 %c%06d/disp32\n", tag, i % 100000);
    text += line;
  }
  return text;
}

// An editor saving in place, or another build writing the file: the listing
// is rewritten with the other of two contents, over and over, while
// hexlink-image reads it. Each run reads one content of it: it ends with its
// errors (status 1), never an abort, and leaves no temporary behind.
TEST(InputReading, AListingRewrittenWhileItIsReadIsReadAsOneContent) {
  const std::string a = undefined_references('a'), b = undefined_references('b');
  ASSERT_EQ(a.size(), b.size());
  run_options o;
  o.binary = "/bin/sh";
  o.args = {"-c",
            "for i in $(seq 10); do \"$0\" boot.hex -o boot.img --map boot.map --labels "
            "boot.labels 2>err; s=$?; [ $s -le 2 ] && [ -s err ] || echo \"run $i: $s\"; "
            "done; ls -A",
            HEXLINK_IMAGE_BINARY};
  pid_t writer = -1;
  o.prepare = [&](const std::string& dir) {
    const std::string path = dir + "/boot.hex";
    write_file(path, a);
    writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      const int fd = open(path.c_str(), O_WRONLY);
      for (bool next_b = true;; next_b = !next_b) {
        const std::string& text = next_b ? b : a;
        if (pwrite(fd, text.data(), text.size(), 0) < 0) _exit(1);
      }
    }
  };
  const outcome r = run_hexlink(o);
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
  EXPECT_EQ(r, (outcome{"boot.hex\nerr\n", "", 0}));
}

// /dev/zero and /dev/urandom never end: each input is read no further than
// the point where hexlink would certainly fail, and the run ends with its
// message, within 256 MiB of address space (the release binaries: the
// sanitizers' shadow memory needs terabytes; each thread's heap reserves 64
// MiB of it). `timeout` only guards the
// suite against a run that does not end.
TEST(InputReading, AnEndlessInputEndsTheRunWithItsMessage) {
  const std::string pass = HEXLINK_LABELS_BINARY, image = HEXLINK_IMAGE_BINARY;
  const std::string too_large =
      ":1:1: error: the listing is at least 6291456 bytes long (read no further), more than the "
      "6291455 (0x5fffff) that hexlink reads\n";
  const std::string long_line = ":1:1: error: the line is at least ";
  struct endless {
    const char* what;
    std::string command;
    std::string first_line;  // of standard error; empty: any message
  };
  const std::vector<endless> cases = {
      {"/dev/zero as hexlink-labels' listing", pass + " < /dev/zero", "<stdin>" + too_large},
      {"/dev/zero as hexlink-image's listing", image + " /dev/zero -o i", "/dev/zero" + too_large},
      {"/dev/zero as hexlink-image's listing on standard input", image + " -o i < /dev/zero",
       "<stdin>" + too_large},
      {"/dev/zero as a labels file of hexlink-labels", pass + " /dev/zero < /dev/null",
       "/dev/zero" + long_line},
      {"/dev/zero as -L", image + " -L /dev/zero /dev/null -o i", "/dev/zero" + long_line},
      {"/dev/urandom as hexlink-labels' listing", pass + " < /dev/urandom", ""},
      {"/dev/urandom as hexlink-image's listing", image + " /dev/urandom -o i", ""},
      {"/dev/urandom as a labels file of hexlink-labels", pass + " /dev/urandom < /dev/null", ""},
      {"/dev/urandom as -L", image + " -L /dev/urandom /dev/null -o i", ""},
  };
  for (const endless& c : cases) {
    SCOPED_TRACE(c.what);
    run_options o;
    o.binary = "/bin/sh";
    o.args = {"-c", "timeout 60 " + c.command + "; echo $?"};
    if (!sanitized()) o.address_space_limit = 256L << 20;
    o.inspect = [](const std::string& dir) { EXPECT_EQ(files_in(dir).size(), 0u); };
    const outcome r = run_hexlink(o);
    EXPECT_EQ(r.out, "1\n");
    EXPECT_TRUE(r.err.starts_with(c.first_line)) << escaped(r.err.substr(0, 400));
    EXPECT_NE(r.err.find(": error: "), std::string::npos) << escaped(r.err.substr(0, 400));
  }
}

// Endless comment lines, which hexlink passes over: read for 4 GiB, a few
// seconds, so the release binary alone.
TEST(InputReading, AnEndlessLabelsFileOfCommentsEndsTheRun) {
  if (sanitized()) GTEST_SKIP() << "4 GiB of comment lines take the sanitized twin too long";
  run_options o;
  o.binary = "/bin/sh";
  o.args = {"-c", "yes '# x' | timeout 120 " + std::string(HEXLINK_IMAGE_BINARY) +
                      " -L /dev/stdin /dev/null -o i; echo $?"};
  o.address_space_limit = 64L << 20;
  const outcome r = run_hexlink(o);
  EXPECT_EQ(r, (outcome{"1\n",
                        "/dev/stdin:1073741824: error: the labels file is more than 4294967295 "
                        "bytes long\n/dev/stdin:1073741824: note: it is read no further than "
                        "this line; hexlink passes over its blank and comment lines at any "
                        "length, but this one is more likely endless than a labels file: remove "
                        "its blank and comment lines\n",
                        0}));
}

// 70,000 listings, more than the kernel's 65,530 mappings a process: each is
// read, and closed, before the next is opened (16 descriptors are enough).
TEST(InputReading, SeventyThousandListingsAreReadOneAfterAnother) {
  constexpr int Files = 70000;
  run_options o;
  o.binary = "/bin/sh";
  o.args = {"-c", "ulimit -n 16 && exec \"$0\" \"$@\" -o boot.img && cmp -s boot.img expected",
            HEXLINK_IMAGE_BINARY};
  for (int i = 0; i < Files; ++i) o.args.push_back("l/" + std::to_string(i));
  o.prepare = [](const std::string& dir) {
    ASSERT_EQ(mkdir((dir + "/l").c_str(), 0700), 0);
    std::string image;
    for (int i = 0; i < Files; ++i) {
      const std::string byte = i % 2 ? "90" : "c3";
      write_file(dir + "/l/" + std::to_string(i), byte + "\n");
      image += static_cast<char>(i % 2 ? 0x90 : 0xc3);
    }
    write_file(dir + "/expected", image);
  };
  const outcome r = run_hexlink(o);
  EXPECT_EQ(r.status, 0) << escaped(r.err.substr(0, 400));
  EXPECT_TRUE(r.err.find("error") == std::string::npos) << escaped(r.err.substr(0, 400));
}

// The labels file of a listing: every label hexlink's table holds, each
// after a comment line of 511 bytes, 17 MiB in all. hexlink takes it; so do
// both toolchain programs, and the image is the one of the same labels
// without their comments. One label more, and all three refuse it.
TEST(InputReading, ALabelsFileHexlinkTakesIsTakenAtAnyLength) {
  const std::string comment = "#" + std::string(509, '-') + "\n";
  std::string commented, bare, written;
  for (int i = 0; i < 32768; ++i) {
    const std::string name = "L" + std::to_string(i), address = std::to_string(7000 + i);
    commented += comment + name + " " + address + "\n";
    bare += name + " " + address + "\n";
    written += name + " 0x" + std::string(8 - address.size(), '0') + address + "\n";
  }
  commented += comment + comment;
  ASSERT_GT(commented.size(), size_t{32768} * 512 + 1);
  const std::string listing = "e8 L0/disp16\nb8 L32767/imm32\nc3\n";

  for (const bool one_more : {false, true}) {
    SCOPED_TRACE(one_more ? "32,769 labels" : "32,768 labels");
    const std::string labels = one_more ? commented + "M 1\n" : commented;
    run_options filter;
    filter.labels = labels;
    filter.stdin_bytes = listing;
    const outcome f = run_hexlink(filter);
    EXPECT_EQ(f.status, one_more ? 1 : 0) << f.err;
    if (one_more) {
      EXPECT_EQ(f.err, "insert-slice-or-abort: table is full\n");
    }

    run_options pass;
    pass.binary = HEXLINK_LABELS_BINARY;
    pass.args = {"commented.labels"};
    pass.stdin_bytes = listing;
    pass.prepare = [&](const std::string& dir) { write_file(dir + "/commented.labels", labels); };
    const outcome p = run_hexlink(pass);
    EXPECT_EQ(p.status, one_more ? 1 : 0) << escaped(p.err.substr(0, 400));
    if (one_more) {
      EXPECT_TRUE(
          p.err.starts_with("commented.labels:65539:1: error: too many labels: 'M' is label "
                            "number 32769"))
          << escaped(p.err.substr(0, 400));
    } else {
      EXPECT_TRUE(p.out == written) << escaped(p.out.substr(0, 400));
    }

    run_options image;
    image.binary = "/bin/sh";
    image.args = {"-c",
                  "\"$0\" -L commented.labels boot.hex -o a.img; echo $?; \"$0\" -L bare.labels "
                  "boot.hex -o b.img && if [ -e a.img ]; then cmp a.img b.img; fi",
                  HEXLINK_IMAGE_BINARY};
    image.prepare = [&](const std::string& dir) {
      write_file(dir + "/commented.labels", labels);
      write_file(dir + "/bare.labels", bare);
      write_file(dir + "/boot.hex", listing);
    };
    const outcome i = run_hexlink(image);
    EXPECT_EQ(i.out, one_more ? "1\n" : "0\n");
    EXPECT_EQ(i.status, 0) << escaped(i.err.substr(0, 400));
    if (one_more) {
      EXPECT_TRUE(i.err.starts_with(p.err.substr(0, 60))) << escaped(i.err.substr(0, 400));
    }
  }
}

}  // namespace
}  // namespace hexlink::testing
