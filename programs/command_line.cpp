#include "programs/command_line.h"

#include <sys/stat.h>

#include <cstring>

#include "platform/system.h"

namespace hexlink {

int32_t write_text(int32_t fd, std::string_view text) {
  return write_all(fd, reinterpret_cast<const uint8_t*>(text.data()),
                   static_cast<uint32_t>(text.size()));
}

std::string reason(int32_t negated_errno) {
  return std::strerror(-negated_errno);
}

void say(std::string_view program, const std::string& message) {
  write_text(2, std::string(program) + ": " + message + "\n");
}

namespace {

bool is_same_file(const struct stat& a, const struct stat& b) {
  return S_ISREG(a.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool is_standard_output(int32_t fd, const char* path) {
  struct stat out {};
  struct stat in {};
  if (fstat(1, &out) != 0) return false;
  if ((fd >= 0 ? fstat(fd, &in) : stat(path, &in)) != 0) return false;
  return is_same_file(out, in);
}

bool is_same_regular_file(const char* a, const char* b) {
  struct stat sa {};
  struct stat sb {};
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && is_same_file(sa, sb);
}

}  // namespace hexlink
