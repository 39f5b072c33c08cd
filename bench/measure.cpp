// hexlink_measure: runs a command several times and reports its cost.
//
//   hexlink_measure [--runs N] [--warmup W] [--stdin FILE] [--stdout FILE]
//                   [--cwd DIR] -- PROGRAM [ARGS...]
//
// Each run is a fork and exec with standard input and output redirected to
// the files (the output file is truncated first). Wall time is taken around
// the child's whole life; user and system time and peak memory come from
// wait4. Read and write system calls are the child's own counts (syscr and
// syscw of /proc/PID/io), taken while it is a zombie, before it is reaped.
//
// One line of output, key=value pairs, times in seconds:
//   runs=N wall=MEDIAN wall_min=MIN user=MEDIAN sys=MEDIAN maxrss_kib=MAX
//   reads=N writes=N status=S
// The exit status is 0 when every run exited with status 0, else 1.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

struct Sample {
  double wall = 0, user = 0, sys = 0;
  long maxrss_kib = 0;
  long long reads = -1, writes = -1;
  int status = 0;
};

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: hexlink_measure [--runs N] [--warmup W] [--stdin FILE] [--stdout FILE]\n"
               "                       [--cwd DIR] -- PROGRAM [ARGS...]\n");
  std::exit(2);
}

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// syscr and syscw of a process that has exited but is not yet reaped.
void read_io(pid_t pid, Sample& s) {
  std::string path = "/proc/" + std::to_string(pid) + "/io";
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return;
  char key[64];
  long long value = 0;
  while (std::fscanf(f, "%63[^:]: %lld\n", key, &value) == 2) {
    if (std::strcmp(key, "syscr") == 0) s.reads = value;
    if (std::strcmp(key, "syscw") == 0) s.writes = value;
  }
  std::fclose(f);
}

Sample run_once(char** argv, const char* in, const char* out, const char* cwd) {
  Sample s;
  double start = now();
  pid_t pid = fork();
  if (pid < 0) {
    std::perror("hexlink_measure: fork");
    std::exit(1);
  }
  if (pid == 0) {
    if (cwd != nullptr && chdir(cwd) != 0) _exit(126);
    if (in != nullptr) {
      int fd = open(in, O_RDONLY);
      if (fd < 0 || dup2(fd, 0) < 0) _exit(126);
      close(fd);
    }
    if (out != nullptr) {
      int fd = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || dup2(fd, 1) < 0) _exit(126);
      close(fd);
    }
    execvp(argv[0], argv);
    _exit(127);
  }
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) {
      std::perror("hexlink_measure: waitid");
      std::exit(1);
    }
  }
  s.wall = now() - start;
  read_io(pid, s);
  int status = 0;
  rusage ru{};
  while (wait4(pid, &status, 0, &ru) < 0) {
    if (errno != EINTR) {
      std::perror("hexlink_measure: wait4");
      std::exit(1);
    }
  }
  s.user = seconds(ru.ru_utime);
  s.sys = seconds(ru.ru_stime);
  s.maxrss_kib = ru.ru_maxrss;
  s.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return s;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5, warmup = 1;
  const char* in = nullptr;
  const char* out = nullptr;
  const char* cwd = nullptr;
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (i + 1 >= argc) usage();
    if (a == "--runs") {
      runs = std::atoi(argv[++i]);
    } else if (a == "--warmup") {
      warmup = std::atoi(argv[++i]);
    } else if (a == "--stdin") {
      in = argv[++i];
    } else if (a == "--stdout") {
      out = argv[++i];
    } else if (a == "--cwd") {
      cwd = argv[++i];
    } else {
      usage();
    }
  }
  if (i >= argc || runs < 1 || warmup < 0) usage();
  char** command = argv + i;

  for (int w = 0; w < warmup; ++w) run_once(command, in, out, cwd);
  std::vector<Sample> samples;
  for (int r = 0; r < runs; ++r) samples.push_back(run_once(command, in, out, cwd));

  std::vector<double> wall, user, sys;
  long maxrss = 0;
  int status = 0;
  for (const Sample& s : samples) {
    wall.push_back(s.wall);
    user.push_back(s.user);
    sys.push_back(s.sys);
    maxrss = std::max(maxrss, s.maxrss_kib);
    if (s.status != 0) status = s.status;
  }
  std::printf(
      "runs=%d wall=%.6f wall_min=%.6f user=%.6f sys=%.6f maxrss_kib=%ld reads=%lld writes=%lld "
      "status=%d\n",
      runs, median(wall), *std::min_element(wall.begin(), wall.end()), median(user), median(sys),
      maxrss, samples.back().reads, samples.back().writes, status);
  return status == 0 ? 0 : 1;
}
