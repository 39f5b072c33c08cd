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

bool is_standard_output(int32_t fd, const char* path) {
  struct stat out {};
  struct stat in {};
  if (fstat(1, &out) != 0 || !S_ISREG(out.st_mode)) return false;
  if ((fd >= 0 ? fstat(fd, &in) : stat(path, &in)) != 0) return false;
  return in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

}  // namespace hexlink
