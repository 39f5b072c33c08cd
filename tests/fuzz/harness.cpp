/*
 * Moves whole byte strings between a fuzz target and its descriptors, and formats what the target
 * reports. A system call whose failure is checked ends in broken, which writes through Report_fd
 * and exits. A target calls take_reports_aside before memory_file_at replaces descriptor 2; after
 * that, reports would land in the captured standard error.
 */
#include "tests/fuzz/harness.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HEXLINK_FUZZ_ASAN 1
#include <sanitizer/common_interface_defs.h>
#endif
#endif

// The sanitizers' settings of every target: a finding aborts, so that the
// fuzzer sees a crash; a refused allocation is the program's own failure.
extern "C" const char* __asan_default_options() {
  return "abort_on_error=1:detect_leaks=0:symbolize=1:allocator_may_return_null=1";
}
extern "C" const char* __ubsan_default_options() {
  return "halt_on_error=1:abort_on_error=1:print_stacktrace=1";
}

namespace hexlink::fuzz {

int Report_fd = 2;

void report(const char* format, ...) {
  char text[8192];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n > 0) {
    // vsnprintf returns the length of the uncut text, which can exceed the buffer; strlen gives
    // what was stored, at most 8191 bytes.
    ssize_t ignored = ::write(Report_fd, text, std::strlen(text));
    (void)ignored;
  }
}

void take_reports_aside() {
  Report_fd = dup(2);
  if (Report_fd < 0) broken("dup");
#ifdef HEXLINK_FUZZ_ASAN
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(Report_fd)));
#endif
}

void broken(const char* what) {
  report("fuzz target: %s: %s\n", what, std::strerror(errno));
  // _exit would reach the image target's __wrap__exit and count as a finding.
  std::_Exit(2);
}

std::string read_all(int fd) {
  std::string s;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) broken("read");
    if (n == 0) break;
    s.append(buf, static_cast<size_t>(n));
  }
  return s;
}

void write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) broken("write");
    // A write may take only part: 10 bytes of which 4 are taken leave 6, sent from offset 4.
    done += static_cast<size_t>(n);
  }
}

std::string fuzz_input(int argc, char** argv) {
  if (argc <= 1) return read_all(0);
  int fd = ::open(argv[1], O_RDONLY);
  if (fd < 0) broken(argv[1]);
  std::string data = read_all(fd);
  close(fd);
  return data;
}

std::string contents(int fd) {
  const off_t size = lseek(fd, 0, SEEK_END);
  std::string s(static_cast<size_t>(size), '\0');
  // pread takes its own offset, so the seek to the end above does not matter.
  if (size > 0 && pread(fd, s.data(), s.size(), 0) != size) broken("pread");
  return s;
}

std::string shown(const std::string& s, size_t limit) {
  std::string text;
  for (size_t i = 0; i < s.size() && i < limit; ++i) {
    // As a signed char, byte 0xe9 would print as \xffffffe9 instead of \xe9.
    auto c = static_cast<unsigned char>(s[i]);
    if (c == '\n') {
      text += "\\n";
    } else if (c >= 0x20 && c < 0x7f) {
      text += static_cast<char>(c);
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02x", c);
      text += esc;
    }
  }
  if (s.size() > limit) text += "...";
  return text;
}

void memory_file_at(int fd, const char* name, const std::string& bytes, unsigned flags) {
  int m = memfd_create(name, flags);
  if (m < 0) broken("memfd_create");
  write_all(m, bytes);
  // The duplicate shares this offset, left at the end by the write; without the rewind a reader of
  // fd would meet end of file at once.
  lseek(m, 0, SEEK_SET);
  if (dup2(m, fd) < 0) broken("dup2");
  close(m);
}

}  // namespace hexlink::fuzz
