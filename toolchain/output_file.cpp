#include "toolchain/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace hexlink {

namespace {

// The signals whose default action ends the process and that a handler can
// catch, but the faults of the program's own code (SIGSEGV, SIGILL, SIGFPE:
// a handler would run on what the fault left, and the sanitizers report
// them). SIGBUS stays among them: the programs read their inputs into
// memory of their own, but a signal sent from outside ends them all the
// same. The real-time signals, SIGRTMIN to SIGRTMAX, end the process too
// (for_each_ending_signal).
constexpr int Ending_signals[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGTRAP, SIGABRT,   SIGBUS,  SIGUSR1,
                                  SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ,
                                  SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

template <class F>
void for_each_ending_signal(F f) {
  for (int s : Ending_signals) f(s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) f(s);
}

sigset_t ending_set() {
  sigset_t set;
  sigemptyset(&set);
  for_each_ending_signal([&](int s) { sigaddset(&set, s); });
  return set;
}

// What the handlers read: each named temporary's directory and name,
// complete before its slot is armed. A program writes a few files at most.
constexpr int Slots = 8;
int Temporary_dir[Slots];
char Temporary_name[Slots][NAME_MAX + 1];
volatile sig_atomic_t Armed[Slots] = {};
int Armed_count = 0;
struct sigaction Previous[_NSIG];
bool Installed[_NSIG];

extern "C" void remove_temporaries_and_end(int signal_number) {
  for (int i = 0; i < Slots; ++i) {
    if (Armed[i]) ::unlinkat(Temporary_dir[i], Temporary_name[i], 0);
    Armed[i] = 0;
  }
  // The signal is blocked while its handler runs: raised again, it takes the
  // action it had before (for the programs, the default: the end) as soon as
  // the handler returns.
  ::sigaction(signal_number, &Previous[signal_number], nullptr);
  ::raise(signal_number);
}

// Holds the ending signals back for a scope: a temporary and the handlers
// that know of it come and go together, and a commit runs whole.
class signals_held {
 public:
  signals_held() {
    const sigset_t set = ending_set();
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~signals_held() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  signals_held(const signals_held&) = delete;
  signals_held& operator=(const signals_held&) = delete;

 private:
  sigset_t old_;
};

// Called with the signals held: the slot that now names the temporary, or -1
// when every slot is taken. The handlers are installed with the first.
int arm(int dir, const std::string& name) {
  int slot = 0;
  while (slot < Slots && Armed[slot]) ++slot;
  if (slot == Slots || name.size() > NAME_MAX) return -1;
  Temporary_dir[slot] = dir;
  std::memcpy(Temporary_name[slot], name.c_str(), name.size() + 1);
  Armed[slot] = 1;
  if (Armed_count++ > 0) return slot;
  struct sigaction a {};
  a.sa_handler = remove_temporaries_and_end;
  a.sa_mask = ending_set();
  for_each_ending_signal([&](int s) {
    Installed[s] = false;
    if (sigaction(s, nullptr, &Previous[s]) != 0 || Previous[s].sa_handler == SIG_IGN) return;
    Installed[s] = sigaction(s, &a, nullptr) == 0;
  });
  return slot;
}

// Called with the signals held. The handlers go with the last temporary.
void disarm(int slot) {
  if (slot < 0 || !Armed[slot]) return;
  Armed[slot] = 0;
  if (--Armed_count > 0) return;
  for_each_ending_signal([](int s) {
    if (Installed[s]) sigaction(s, &Previous[s], nullptr);
  });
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

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The kernel's limit on the links followed in one path.
constexpr int Max_links = 40;

// Follows the symbolic links from `path` to the name they end at: one that
// is no link (`exists`, with its status in `st`) or that names nothing yet.
// A relative link text is read against the directory of the link.
int32_t follow_links(std::string& path, struct stat& st, bool& exists) {
  for (int hops = 0;; ++hops) {
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) return negated_errno();
      exists = false;
      return 0;
    }
    if (!S_ISLNK(st.st_mode)) {
      exists = true;
      return 0;
    }
    if (hops == Max_links) return -ELOOP;
    std::string text(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
    if (n < 0) return negated_errno();
    if (static_cast<size_t>(n) == text.size()) return -ENAMETOOLONG;
    if (n == 0) return -ENOENT;
    text.resize(static_cast<size_t>(n));
    if (text[0] != '/') text = path.substr(0, path.rfind('/') + 1) + text;
    path = std::move(text);
  }
}

uint64_t random_bits() {
  static uint64_t count = 0;
  uint64_t r = 0;
  if (::getrandom(&r, sizeof r, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof r)) {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    r = static_cast<uint64_t>(t.tv_nsec) ^ (static_cast<uint64_t>(t.tv_sec) << 30) ^
        (static_cast<uint64_t>(getpid()) << 40);
  }
  return r ^ (++count * 0x9e3779b97f4a7c15u);
}

// A fresh hidden name beside the target `name`: ".NAME.XXXXXX", NAME cut
// short, never inside a UTF-8 character, where the whole would not fit a
// directory entry.
std::string hidden_name(std::string_view name) {
  constexpr std::string_view Letters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr size_t Random_letters = 6;
  constexpr size_t Room = NAME_MAX - 2 - Random_letters;  // the two dots
  size_t keep = std::min(name.size(), Room);
  while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xc0) == 0x80)
    --keep;
  std::string hidden(1, '.');
  hidden.append(name.substr(0, keep)).push_back('.');
  uint64_t r = random_bits();
  for (size_t i = 0; i < Random_letters; ++i) {
    hidden += Letters[r % Letters.size()];
    r /= Letters.size();
  }
  return hidden;
}

// A fresh name that tries are made under: one that is taken is tried again.
constexpr int Name_tries = 100;

std::string proc_path(int fd) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  return path;
}

// Copies the first `size` bytes of `from` over the start of `to`.
int32_t copy_bytes(int from, int to, uint64_t size) {
  loff_t in = 0;
  loff_t out = 0;
  bool in_kernel = true;
  while (static_cast<uint64_t>(in) < size) {
    const size_t left = static_cast<size_t>(size - static_cast<uint64_t>(in));
    if (in_kernel) {
      const ssize_t n = ::copy_file_range(from, &in, to, &out, left, 0);
      if (n > 0) continue;
      if (n == 0) return -EIO;
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return negated_errno();
      in_kernel = false;
    }
    char buffer[1 << 16];
    const ssize_t n = ::pread(from, buffer, std::min(left, sizeof buffer), in);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return negated_errno();
    if (n == 0) return -EIO;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::pwrite(to, buffer + done, static_cast<size_t>(n - done), out);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return negated_errno();
      done += w;
      out += w;
    }
    in += n;
  }
  return 0;
}

// The commit's locks: one on each distinct directory of a set, taken in
// the order of device and inode, so that two runs that share directories
// cannot each hold one the other waits for; released when it goes.
class directory_locks {
 public:
  struct directory {
    dev_t device;
    ino_t inode;
    int fd;
  };

  explicit directory_locks(std::vector<directory> dirs) {
    std::sort(dirs.begin(), dirs.end(), [](const directory& a, const directory& b) {
      return a.device != b.device ? a.device < b.device : a.inode < b.inode;
    });
    for (size_t i = 0; i < dirs.size(); ++i) {
      if (i > 0 && dirs[i].device == dirs[i - 1].device && dirs[i].inode == dirs[i - 1].inode)
        continue;
      // A descriptor of its own, that may be locked: the lock goes with it.
      // A folder that cannot be read, or a file system that has no such
      // locks, commits without them.
      const int fd = ::openat(dirs[i].fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) continue;
      while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
      }
      fds_.push_back(fd);
    }
  }
  ~directory_locks() {
    for (int fd : fds_) ::close(fd);
  }
  directory_locks(const directory_locks&) = delete;
  directory_locks& operator=(const directory_locks&) = delete;

 private:
  std::vector<int> fds_;
};

}  // namespace

int32_t write_pieces(int fd, std::span<const std::string_view> pieces) {
  constexpr size_t Batch = IOV_MAX;
  iovec batch[Batch];
  size_t next = 0;  // the first piece not in a batch yet
  size_t done = 0;  // the bytes of pieces[next] already written
  while (next < pieces.size()) {
    size_t n = 0;
    for (size_t i = next; i < pieces.size() && n < Batch; ++i) {
      const size_t skip = i == next ? done : 0;
      if (pieces[i].size() == skip) continue;
      batch[n++] = {const_cast<char*>(pieces[i].data() + skip), pieces[i].size() - skip};
    }
    if (n == 0) return 0;
    const ssize_t w = ::writev(fd, batch, static_cast<int>(n));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return negated_errno();
    if (w == 0) return -EIO;
    // Past the pieces written whole, to the first one that was not.
    auto left = static_cast<size_t>(w);
    while (next < pieces.size() && left >= pieces[next].size() - done) {
      left -= pieces[next].size() - done;
      done = 0;
      ++next;
    }
    done += left;
  }
  return 0;
}

output_file::~output_file() {
  discard();
}

int32_t output_file::open(const std::string& path) {
  discard();
  // What the path leads to, every link followed by the kernel.
  struct stat leads_to {};
  const bool leads = ::stat(path.c_str(), &leads_to) == 0;
  if (!leads && errno != ENOENT) return negated_errno();
  if (leads && S_ISDIR(leads_to.st_mode)) return -EISDIR;
  if (leads && !S_ISREG(leads_to.st_mode)) {
    fd_ = above_standard_streams(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (fd_ < 0) return negated_errno();
    way_ = way::direct;
    return 0;
  }

  std::string target = path;
  struct stat st {};
  bool exists = false;
  if (const int32_t r = follow_links(target, st, exists); r < 0) return r;
  // A regular file that the links' texts do not lead to: only a
  // descriptor's link in /proc does that (to a file deleted, or out of
  // reach); it is reached through the path itself.
  const bool by_name =
      !leads || (exists && st.st_dev == leads_to.st_dev && st.st_ino == leads_to.st_ino);
  const bool copied = !by_name || (exists && st.st_nlink > 1);
  const size_t slash = target.rfind('/');
  name_ = target.substr(slash + 1);
  if (name_.empty()) return -EISDIR;
  const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  // O_PATH: a folder that may be written but not listed (0300) is a place
  // for the temporary too.
  dir_fd_ = above_standard_streams(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat dir_st {};
  if (dir_fd_ < 0 || ::fstat(dir_fd_, &dir_st) != 0) {
    const int32_t r = negated_errno();
    discard();
    return r;
  }
  dir_device_ = dir_st.st_dev;
  dir_inode_ = dir_st.st_ino;

  if (copied) {
    // Opened now, so that a file that cannot be written is reported before
    // the inputs are read; not touched before the commit.
    const int fd =
        by_name ? ::openat(dir_fd_, name_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW)
                : ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    target_fd_ = above_standard_streams(fd);
    if (target_fd_ < 0) {
      const int32_t r = negated_errno();
      discard();
      return r;
    }
  }

  mode_t mode = 0;
  if (exists) {
    mode = st.st_mode & 07777 & ~(S_ISUID | S_ISGID);
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (const int32_t r = create_temporary(mode, copied); r < 0) {
    discard();
    return r;
  }
  // The old file's owner and group, where the process may give them: the
  // group alone where it may give only that (a member of it), neither
  // otherwise. Before the mode, which a change of owner may clear.
  struct stat made {};
  if (exists && !copied && ::fstat(fd_, &made) == 0 &&
      (st.st_uid != made.st_uid || st.st_gid != made.st_gid) &&
      ::fchown(fd_, st.st_uid, st.st_gid) != 0) {
    if (errno != EPERM && errno != EINVAL) {
      const int32_t r = negated_errno();
      discard();
      return r;
    }
    if (st.st_gid != made.st_gid) (void)::fchown(fd_, static_cast<uid_t>(-1), st.st_gid);
  }
  if (!copied && ::fchmod(fd_, mode) != 0) {
    const int32_t r = negated_errno();
    discard();
    return r;
  }
  way_ = copied ? way::copied : way::renamed;
  return 0;
}

int32_t output_file::create_temporary(mode_t mode, bool readable) {
  const int flags = (readable ? O_RDWR : O_WRONLY) | O_CLOEXEC;
  const int unnamed = ::openat(dir_fd_, ".", O_TMPFILE | flags, mode);
  if (unnamed >= 0) {
    fd_ = above_standard_streams(unnamed);
    if (fd_ < 0) return negated_errno();
    // It is linked in through /proc at the commit.
    if (::access(proc_path(fd_).c_str(), F_OK) == 0) return 0;
    close_fd(fd_);
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
    return negated_errno();
  }
  // No unnamed files here: a named one, which the handlers remove.
  signals_held held;
  for (int i = 0; i < Name_tries; ++i) {
    std::string name = hidden_name(name_);
    const int fd = ::openat(dir_fd_, name.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | flags, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return negated_errno();
    fd_ = above_standard_streams(fd);
    slot_ = fd_ < 0 ? -1 : arm(dir_fd_, name);
    if (slot_ < 0) {
      const int32_t r = fd_ < 0 ? negated_errno() : -EMFILE;
      ::unlinkat(dir_fd_, name.c_str(), 0);
      close_fd(fd_);
      return r;
    }
    temporary_ = std::move(name);
    return 0;
  }
  return -EEXIST;
}

int32_t output_file::write(std::string_view bytes) {
  return write(std::span<const std::string_view>(&bytes, 1));
}

int32_t output_file::write(std::span<const std::string_view> pieces) {
  if (fd_ < 0) return -EBADF;
  if (const int32_t r = write_pieces(fd_, pieces); r < 0) return r;
  for (const std::string_view piece : pieces) size_ += piece.size();
  return 0;
}

int32_t output_file::commit() {
  output_file* const self[] = {this};
  return commit_all(self).error;
}

void output_file::discard() {
  close_fd(fd_);
  close_fd(target_fd_);
  if (!temporary_.empty()) {
    signals_held held;
    ::unlinkat(dir_fd_, temporary_.c_str(), 0);
    disarm(slot_);
    slot_ = -1;
    temporary_.clear();
  }
  close_fd(dir_fd_);
  way_ = way::closed;
  size_ = 0;
  name_.clear();
}

commit_result commit_all(std::span<output_file* const> files) {
  using way = output_file::way;
  commit_result result;
  const auto failed = [&](size_t i, int32_t error) {
    result = {error, i};
    return true;
  };
  const auto discard_all = [&] {
    for (output_file* f : files) f->discard();
    return result;
  };

  // A file written directly has every byte out already.
  std::vector<directory_locks::directory> dirs;
  for (size_t i = 0; i < files.size(); ++i) {
    output_file& f = *files[i];
    if (f.way_ == way::direct && ::close(std::exchange(f.fd_, -1)) != 0 &&
        failed(i, negated_errno()))
      return discard_all();
    if (f.way_ == way::renamed || f.way_ == way::copied)
      dirs.push_back({f.dir_device_, f.dir_inode_, f.dir_fd_});
  }

  // Waited for with the signals free: a run that waits can still be
  // stopped, and the kernel frees the locks of a run that ends.
  const directory_locks locks(std::move(dirs));
  signals_held held;
  bool ok = true;
  // Every temporary to be renamed gets its hidden name: nothing is replaced
  // yet, so a failure leaves every target as it was.
  for (size_t i = 0; ok && i < files.size(); ++i) {
    output_file& f = *files[i];
    if (f.way_ != way::renamed) continue;
    for (int t = 0; f.temporary_.empty() && t < Name_tries; ++t) {
      std::string name = hidden_name(f.name_);
      if (::linkat(AT_FDCWD, proc_path(f.fd_).c_str(), f.dir_fd_, name.c_str(),
                   AT_SYMLINK_FOLLOW) == 0)
        f.temporary_ = std::move(name);
      else if (errno != EEXIST)
        break;
    }
    if (f.temporary_.empty()) ok = !failed(i, errno == EEXIST ? -EEXIST : negated_errno());
    // A file system that reports a write's failure only when the file is
    // closed.
    if (ok && ::close(std::exchange(f.fd_, -1)) != 0) ok = !failed(i, negated_errno());
  }
  // The space of every copy in place, before any copy begins.
  for (size_t i = 0; ok && i < files.size(); ++i) {
    output_file& f = *files[i];
    if (f.way_ != way::copied || f.size_ == 0) continue;
    if (::fallocate(f.target_fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(f.size_)) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
      ok = !failed(i, negated_errno());
  }
  // The copies in place: from here on a failure may leave a target changed.
  for (size_t i = 0; ok && i < files.size(); ++i) {
    output_file& f = *files[i];
    if (f.way_ != way::copied) continue;
    struct stat st {};
    int32_t r = ::fstat(f.target_fd_, &st) == 0 ? 0 : negated_errno();
    if (r == 0 && (st.st_mode & (S_ISUID | S_ISGID)) != 0 &&
        ::fchmod(f.target_fd_, st.st_mode & 07777 & ~(S_ISUID | S_ISGID)) != 0)
      r = negated_errno();
    if (r == 0) r = copy_bytes(f.fd_, f.target_fd_, f.size_);
    if (r == 0 && ::ftruncate(f.target_fd_, static_cast<off_t>(f.size_)) != 0) r = negated_errno();
    if (r == 0 && ::close(std::exchange(f.target_fd_, -1)) != 0) r = negated_errno();
    if (r < 0) ok = !failed(i, r);
  }
  // The renames, each over its target.
  for (size_t i = 0; ok && i < files.size(); ++i) {
    output_file& f = *files[i];
    if (f.way_ != way::renamed) continue;
    if (::renameat(f.dir_fd_, f.temporary_.c_str(), f.dir_fd_, f.name_.c_str()) != 0) {
      ok = !failed(i, negated_errno());
      continue;
    }
    disarm(f.slot_);
    f.slot_ = -1;
    f.temporary_.clear();
  }
  // What is left of the temporaries goes, before the signals are free.
  return discard_all();
}

}  // namespace hexlink
