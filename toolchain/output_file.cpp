#include "toolchain/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace hexlink {

namespace {

// The signals that end a run from outside and that a handler can catch, and
// SIGBUS, which a mapped input that another program cuts short raises.
constexpr int Ending_signals[] = {SIGHUP, SIGINT, SIGTERM, SIGBUS};
constexpr int Signal_count = sizeof Ending_signals / sizeof Ending_signals[0];

// What the handlers read: the temporaries' paths, each complete before its
// slot is armed. A program writes a few files at most.
constexpr int Slots = 8;
constexpr size_t Path_room = 4096;
char Temporary[Slots][Path_room];
volatile sig_atomic_t Armed[Slots] = {};
int Armed_count = 0;
struct sigaction Previous[Signal_count];
bool Installed[Signal_count];

extern "C" void remove_temporary_and_end(int signal_number) {
  for (int i = 0; i < Slots; ++i) {
    if (Armed[i]) ::unlink(Temporary[i]);
    Armed[i] = 0;
  }
  // The signal is blocked while its handler runs: raised again, it ends the
  // process with the default action as soon as the handler returns.
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// Holds the ending signals back for a scope, so that the temporary and the
// handlers that know of it come and go together.
class signals_held {
 public:
  signals_held() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : Ending_signals) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~signals_held() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  signals_held(const signals_held&) = delete;
  signals_held& operator=(const signals_held&) = delete;

 private:
  sigset_t old_;
};

// Called with the signals held: the slot that now names the temporary, or -1
// when every slot is taken. The handlers are installed with the first. A
// signal that the process was started to ignore stays ignored.
int arm(const std::string& temporary) {
  int slot = 0;
  while (slot < Slots && Armed[slot]) ++slot;
  if (slot == Slots) return -1;
  std::memcpy(Temporary[slot], temporary.c_str(), temporary.size() + 1);
  Armed[slot] = 1;
  if (Armed_count++ > 0) return slot;
  for (int i = 0; i < Signal_count; ++i) {
    Installed[i] = false;
    if (sigaction(Ending_signals[i], nullptr, &Previous[i]) != 0 ||
        Previous[i].sa_handler == SIG_IGN)
      continue;
    struct sigaction a {};
    a.sa_handler = remove_temporary_and_end;
    sigemptyset(&a.sa_mask);
    for (int s : Ending_signals) sigaddset(&a.sa_mask, s);
    Installed[i] = sigaction(Ending_signals[i], &a, nullptr) == 0;
  }
  return slot;
}

// Called with the signals held. The handlers go with the last temporary.
void disarm(int slot) {
  if (slot < 0 || !Armed[slot]) return;
  Armed[slot] = 0;
  if (--Armed_count > 0) return;
  for (int i = 0; i < Signal_count; ++i)
    if (Installed[i]) sigaction(Ending_signals[i], &Previous[i], nullptr);
}

int32_t negated_errno() {
  return -errno;
}

// A descriptor above the standard streams: a program started with one of
// them closed would otherwise find its output there and read or write it
// as that stream.
int above_standard_streams(int fd) {
  if (fd < 0 || fd > 2) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  const int e = errno;
  ::close(fd);
  errno = e;
  return moved;
}

}  // namespace

output_file::~output_file() {
  discard();
}

int32_t output_file::open(const std::string& path) {
  discard();
  path_ = path;
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return -EISDIR;
  if (exists && !S_ISREG(st.st_mode)) {
    fd_ = above_standard_streams(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (fd_ < 0) return negated_errno();
    in_place_ = true;
    return 0;
  }
  mode_t mode = 0;
  if (exists) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  const size_t slash = path.rfind('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  std::string name = path.substr(0, base) + "." + path.substr(base) + ".XXXXXX";
  if (name.size() >= Path_room) return -ENAMETOOLONG;
  {
    signals_held held;
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ >= 0 && fd_ <= 2) {
      fd_ = above_standard_streams(fd_);
      if (fd_ < 0) {
        const int32_t r = negated_errno();
        ::unlink(name.c_str());
        return r;
      }
    }
    if (fd_ < 0) return negated_errno();
    temporary_ = name;
    slot_ = arm(temporary_);
    if (slot_ < 0) {
      ::unlink(name.c_str());
      ::close(fd_);
      fd_ = -1;
      temporary_.clear();
      return -EMFILE;
    }
  }
  if (::fchmod(fd_, mode) != 0) {
    const int32_t r = negated_errno();
    discard();
    return r;
  }
  return 0;
}

int32_t output_file::write(std::string_view bytes) {
  if (fd_ < 0) return -EBADF;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return negated_errno();
    if (n == 0) return -EIO;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

int32_t output_file::commit() {
  if (fd_ < 0) return -EBADF;
  if (in_place_) {
    const int r = ::close(fd_);
    fd_ = -1;
    in_place_ = false;
    return r == 0 ? 0 : negated_errno();
  }
  // Not synced: the rename guards against a failed or interrupted run, which
  // is what the programs promise, not against a crash of the machine, and
  // waiting for the disk would cost hexlink-image about 40 ms of its 80 on
  // bench workload c. (A file system that orders a replacing rename after
  // the data, as ext4 does by default, still keeps old or new.)
  int32_t r = ::close(fd_) == 0 ? 0 : negated_errno();
  fd_ = -1;
  if (r != 0) {
    discard();
    return r;
  }
  signals_held held;
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
    r = negated_errno();
    ::unlink(temporary_.c_str());
  }
  disarm(slot_);
  slot_ = -1;
  temporary_.clear();
  return r;
}

void output_file::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  in_place_ = false;
  if (temporary_.empty()) return;
  signals_held held;
  ::unlink(temporary_.c_str());
  disarm(slot_);
  slot_ = -1;
  temporary_.clear();
}

}  // namespace hexlink
