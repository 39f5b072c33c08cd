/*
 * Runs code and programs in forked children and reports how they ended and what they wrote.
 * run_in_child and run_hexlink share one path: prepare_capture makes memory files before the fork,
 * wire_child puts them on descriptors 0 to 2 in the child, and collect waits in the parent and
 * then reads them back. run_bounded logs to a file instead and polls against a deadline. A child
 * that fails before its program starts reports it as an exit status from 120 to 123. Helpers set
 * seccomp filters and manage test folders.
 */
#include "tests/support/child.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace hexlink::testing {

namespace {

// Loops because write may take only part of the bytes, then rewinds so that a child reading the
// descriptor starts at the first byte. A memory file, unlike a pipe, has no reader to wait for, so
// a child's large output cannot block it while the parent sits in waitpid.
int memory_file(const char* name, const std::string& bytes) {
  int fd = memfd_create(name, 0);
  if (fd < 0) throw std::runtime_error("memfd_create failed");
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) throw std::runtime_error("writing a memory file failed");
    done += static_cast<size_t>(n);
  }
  lseek(fd, 0, SEEK_SET);
  return fd;
}

// Rewinds first because parent and child share one file offset across fork, and the child's writes
// left it at the end. Takes ownership of fd and closes it.
std::string drain(int fd) {
  std::string s;
  lseek(fd, 0, SEEK_SET);
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    s.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return s;
}

// In the child: points descriptor `target` where the sink says.
void redirect(int target, sink s, int capture_fd) {
  switch (s) {
    case sink::capture:
      dup2(capture_fd, target);
      break;
    // Writes to /dev/full fail with ENOSPC, so the child meets a full disk on this descriptor.
    case sink::full: {
      int fd = open("/dev/full", O_WRONLY);
      dup2(fd, target);
      close(fd);
      break;
    }
    case sink::closed:
      close(target);
      break;
  }
}

struct captured {
  int in, out, err;
};

captured prepare_capture(const std::string& stdin_bytes) {
  return {memory_file("stdin", stdin_bytes), memory_file("stdout", ""), memory_file("stderr", "")};
}

void wire_child(const captured& c, bool stdin_closed, sink out, sink err) {
  if (stdin_closed)
    close(0);
  else
    dup2(c.in, 0);
  redirect(1, out, c.out);
  redirect(2, err, c.err);
  // The memory files are not close-on-exec, so an executed program would inherit these spare
  // numbers if they stayed open.
  close(c.in);
  close(c.out);
  close(c.err);
}

// Waits before draining, so the output is complete. Closes the parent's three descriptors, so c
// must not be used afterwards. An exit with 3 gives status 3, an end by SIGKILL gives -9.
outcome collect(pid_t pid, const captured& c) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  outcome o;
  close(c.in);
  o.out = drain(c.out);
  o.err = drain(c.err);
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  return o;
}

}  // namespace

outcome run_in_child(const std::function<void()>& body, const child_options& options) {
  captured c = prepare_capture(options.stdin_bytes);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    wire_child(c, options.stdin_closed, options.out, options.err);
    body();
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be flushed twice. A body that prints through stdio must therefore flush it
    // itself.
    _exit(0);
  }
  return collect(pid, c);
}

// The argument array is built before the fork and points into argv_strings, which must stay
// unchanged until execv. The child changes folder first, so a relative options.binary would be
// looked up in the temporary folder; execv does not search PATH. Exit status 120 means chdir
// failed, 121 a limit, 122 execv and 123 a filter.
outcome run_hexlink(const run_options& options) {
  char tmpl[] = "/tmp/hexlink-test-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
  std::string dir = tmpl;
  // An engaged but empty string still creates an empty labels file. The block closes the stream,
  // so the bytes are on file before prepare runs and the child starts.
  if (options.labels) {
    std::ofstream f(dir + "/labels", std::ios::binary);
    f << *options.labels;
  }
  if (options.prepare) options.prepare(dir);
  captured c = prepare_capture(options.stdin_bytes);
  std::vector<std::string> argv_strings{options.binary};
  argv_strings.insert(argv_strings.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(120);
    if (options.stack_limit) {
      rlimit r{static_cast<rlim_t>(*options.stack_limit),
               static_cast<rlim_t>(*options.stack_limit)};
      if (setrlimit(RLIMIT_STACK, &r) != 0) _exit(121);
    }
    if (options.address_space_limit) {
      rlimit r{static_cast<rlim_t>(*options.address_space_limit),
               static_cast<rlim_t>(*options.address_space_limit)};
      if (setrlimit(RLIMIT_AS, &r) != 0) _exit(121);
    }
    if (options.cpu_limit) {
      rlimit r{static_cast<rlim_t>(*options.cpu_limit), static_cast<rlim_t>(*options.cpu_limit)};
      if (setrlimit(RLIMIT_CPU, &r) != 0) _exit(121);
    }
    if (options.file_size_limit) {
      rlimit r{static_cast<rlim_t>(*options.file_size_limit),
               static_cast<rlim_t>(*options.file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &r) != 0) _exit(121);
    }
    if (options.unnamed_files_refused && !refuse_unnamed_files()) _exit(123);
    wire_child(c, options.stdin_closed, options.out, options.err);
    // Comes last so that a system call denied here is not one that the setup above still needs.
    if (options.before_exec) options.before_exec();
    execv(argv[0], argv.data());
    _exit(122);
  }
  outcome o = collect(pid, c);
  if (options.inspect) options.inspect(dir);
  std::error_code ec;
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(dir, ec);
  return o;
}

void PrintTo(const outcome& o, std::ostream* os) {
  constexpr std::size_t shown = 4096;
  // The cut counts raw bytes before escaping, so 4096 newlines print as 8192 characters.
  auto field = [&](const char* name, const std::string& bytes) {
    *os << ", " << name << " \"" << escaped(std::string_view(bytes).substr(0, shown)) << "\"";
    if (bytes.size() > shown) *os << "... (" << bytes.size() << " bytes)";
  };
  *os << "{status " << o.status;
  field("stdout", o.out);
  field("stderr", o.err);
  *os << "}";
}

std::string escaped(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  // The unsigned type keeps bytes from 0x80 up positive for the table lookup: 0xe9 gives
  // digits[14] and digits[9], hence \xe9.
  for (unsigned char c : bytes) {
    if (c == '\n')
      s += "\\n";
    else if (c == '\t')
      s += "\\t";
    else if (c == '\r')
      s += "\\r";
    else if (c == '\\' || c == '"')
      s += {'\\', static_cast<char>(c)};
    else if (c >= 0x20 && c < 0x7f)
      s += static_cast<char>(c);
    else
      s += {'\\', 'x', digits[c >> 4], digits[c & 0xf]};
  }
  return s;
}

namespace {

// Installs a seccomp filter for this process and what it executes (no
// privileges needed, since no new ones can be gained after it).
bool install_system_call_filter(const sock_filter* filter, size_t count) {
  const sock_fprog program{static_cast<unsigned short>(count), const_cast<sock_filter*>(filter)};
  // Without privileges the kernel accepts a filter only after no_new_privs is set, hence the
  // order. Neither step can be undone, so call this in a child and not in the test process.
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace

// A call from another architecture is allowed, since its numbers mean other calls. For x86-64 the
// first jump skips that allow and loads the call number; a match falls through to the error
// return, and any other number skips one instruction to the final allow. The mask keeps the error
// within the 16 data bits of the return value.
void deny_system_call(long number, int error) {
  const sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(number), 0, 1),
      BPF_STMT(BPF_RET | BPF_K,
               SECCOMP_RET_ERRNO | (static_cast<uint32_t>(error) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  if (!install_system_call_filter(filter, std::size(filter))) _exit(123);
}

std::optional<std::string> find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  const std::string dirs = path;
  size_t start = 0;
  // An empty entry means the current folder. The test is <= so that a trailing colon counts as
  // one: "/bin:" has size 5, and the second round starts at 5 and tries ".".
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
    const std::string candidate = dir + "/" + name;
    struct stat st;
    // Folders usually pass the X_OK test too, so the regular-file test is needed.
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

// The log lies inside dir while the program runs, so the program can see it there; it is removed
// before returning. The deadline is checked only after waitpid finds the child still running, so
// one that ended during the last sleep is not counted as timed out.
bounded_outcome run_bounded(const std::vector<std::string>& args, const std::string& dir,
                            int seconds) {
  const std::string log_path = dir + "/.bounded-output";
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    // Opened before chdir, so a relative dir means the same folder here as in the parent, which
    // reads the log by the same path. Descriptors 1 and 2 share this one opening and its offset,
    // so neither overwrites the other.
    const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || log < 0 || chdir(dir.c_str()) != 0) _exit(120);
    dup2(in, 0);
    dup2(log, 1);
    dup2(log, 2);
    close(in);
    close(log);
    execv(argv[0], argv.data());
    _exit(122);
  }
  bounded_outcome b;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
    if (std::chrono::steady_clock::now() >= deadline) {
      b.timed_out = true;
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  b.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  b.output = read_file(log_path);
  unlink(log_path.c_str());
  return b;
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  // An empty file sets failbit on s here, but str() still returns the empty string.
  s << f.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

scratch_dir::scratch_dir() {
  char tmpl[] = "/tmp/hexlink-test-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

scratch_dir::~scratch_dir() {
  std::error_code ec;
  for (auto i = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && i != std::filesystem::recursive_directory_iterator(); i.increment(ec)) {
    // Removing an entry needs write and search rights on its folder, so only folders are changed.
    // The iterator yields a folder before entering it, so the rights are in place when increment
    // descends. Links are left out because permissions follows them and would change a target that
    // may lie elsewhere.
    if (i->is_directory(ec) && !i->is_symlink(ec))
      std::filesystem::permissions(i->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

// Names are cut at dir.size() + 1, so dir must not end in a slash: with "/tmp/a", the path
// "/tmp/a/b/c" becomes "b/c". A pipe is not read, since opening one blocks until a writer comes.
std::map<std::string, std::string> entries_in(const std::string& dir) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> found;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
    const std::string path = e.path().string();
    const std::string name = path.substr(dir.size() + 1);
    struct stat st {};
    lstat(path.c_str(), &st);
    if (S_ISLNK(st.st_mode)) {
      found[name] = "-> " + fs::read_symlink(e.path()).string();
    } else if (S_ISREG(st.st_mode)) {
      found[name] = read_file(path);
    } else if (S_ISFIFO(st.st_mode)) {
      found[name] = "(fifo)";
    } else {
      found[name] = "(folder)";
    }
  }
  return found;
}

std::map<std::string, std::string> files_in(const std::string& dir) {
  std::map<std::string, std::string> files;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) throw std::runtime_error("cannot list " + dir);
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") files[name] = read_file(dir + "/" + name);
  }
  closedir(d);
  return files;
}

// On another architecture the first test jumps 8 ahead to the final allow. For openat the filter
// loads the third argument and jumps over the open branch to the flag test; for open it loads the
// second; other calls are allowed.
bool refuse_unnamed_files() {
#if defined(__x86_64__)
  // O_TMPFILE includes the O_DIRECTORY bit, and the filter tests for any common bit, so leaving it
  // in would refuse plain folder opens too.
  constexpr uint32_t Unnamed = O_TMPFILE & ~O_DIRECTORY;
  // The flags are the third argument of openat and the second of open; on
  // x86-64 the low half of an argument comes first.
  const sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 8),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 2),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args) + 2 * sizeof(uint64_t)),
      BPF_JUMP(BPF_JMP | BPF_JA, 2, 0, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_open, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args) + sizeof(uint64_t)),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, Unnamed, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  return install_system_call_filter(filter, std::size(filter));
#else
  return false;
#endif
}

// Compares dir with the link text the kernel gives, so dir must be absolute, free of links and
// without a trailing slash. With several matches the last one listed wins. Descriptors that vanish
// during the walk are skipped.
std::optional<long> size_written_in(int pid, const std::string& dir) {
  const std::string proc = "/proc/" + std::to_string(pid);
  DIR* d = opendir((proc + "/fd").c_str());
  if (d == nullptr) return std::nullopt;
  std::optional<long> size;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string fd = proc + "/fd/" + name;
    char text[PATH_MAX];
    const ssize_t n = readlink(fd.c_str(), text, sizeof text);
    if (n <= 0) continue;
    // "DIR/NAME", or "DIR/#INODE (deleted)" for an unnamed file.
    const std::string_view target(text, static_cast<size_t>(n));
    if (!target.starts_with(dir + "/") ||
        target.substr(dir.size() + 1).find('/') != std::string_view::npos)
      continue;
    struct stat st {};
    // stat through the /proc link reaches the open file itself, even when it has no name.
    if (stat(fd.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::ifstream info(proc + "/fdinfo/" + name);
    std::string field;
    unsigned flags = 0;
    // Reads word by word up to "flags:", whose value is octal: 0100002 has access mode 2, O_RDWR.
    // If nothing can be read, flags stays 0, which is O_RDONLY, and the descriptor is not counted.
    while (info >> field)
      if (field == "flags:") {
        info >> std::oct >> flags;
        break;
      }
    if ((flags & O_ACCMODE) != O_RDONLY) size = st.st_size;
  }
  closedir(d);
  return size;
}

}  // namespace hexlink::testing
