// The threads of the layout's phases: every job of a call runs once, the
// first exception by number comes back, a call from a job or from another
// thread while the pool is busy still runs all of its jobs, the pool grows
// with its calls' jobs and never past the CPUs, a thread late for a call
// runs nothing of the calls after it, and a child forked after the pool
// was started runs its own.
#include "toolchain/parallel.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace hexlink::testing {
namespace {

TEST(Parallel, EveryJobRunsOnceWhateverTheirCount) {
  EXPECT_GE(parallel_threads(), 1u);
  for (const size_t n : {0, 1, 2, 7, 1000}) {
    SCOPED_TRACE(n);
    std::vector<std::atomic<int>> ran(n);
    in_parallel(n, [&](size_t k) { ran[k].fetch_add(1); });
    for (size_t k = 0; k < n; ++k) EXPECT_EQ(ran[k].load(), 1) << k;
  }
}

TEST(Parallel, TheFirstJobThatThrowsByNumberIsThrownOnceAllAreDone) {
  std::atomic<size_t> done{0};
  try {
    in_parallel(64, [&](size_t k) {
      done.fetch_add(1);
      if (k == 40 || k == 9) throw std::runtime_error("job " + std::to_string(k));
    });
    FAIL() << "nothing thrown";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "job 9");
  }
  EXPECT_EQ(done.load(), 64u);
}

// A job that asks for jobs, and two threads that ask at once: each call
// runs all of its own, on its caller when the pool is taken.
TEST(Parallel, CallsFromJobsAndFromOtherThreadsRunAllTheirJobs) {
  std::atomic<size_t> inner{0};
  in_parallel(8, [&](size_t) { in_parallel(5, [&](size_t) { inner.fetch_add(1); }); });
  EXPECT_EQ(inner.load(), 40u);

  std::atomic<size_t> total{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t)
    callers.emplace_back([&] {
      for (int round = 0; round < 50; ++round) in_parallel(16, [&](size_t) { total.fetch_add(1); });
    });
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(total.load(), 4u * 50u * 16u);
}

// The process's threads, this one among them.
size_t threads_now() {
  DIR* const d = opendir("/proc/self/task");
  if (d == nullptr) return 0;
  size_t n = 0;
  while (const dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n;
}

// Each call in a child of its own, whose pool starts with it: a call of
// few jobs starts few threads, a later one of many jobs more, never more
// than the CPUs, and each runs all of its jobs once.
TEST(Parallel, ThePoolGrowsWithItsCallsJobsUpToTheCpus) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(20);
    const size_t cpus = parallel_threads();
    const size_t before = threads_now();
    int fault = 0;
    // Jobs that take a while, so that the caller has the time to start
    // every thread the call may use.
    const auto call = [&](size_t n, int sleep_ms) {
      std::vector<std::atomic<int>> ran(n);
      in_parallel(n, [&](size_t k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(sleep_ms));
        ran[k].fetch_add(1);
      });
      for (size_t k = 0; k < n; ++k)
        if (ran[k].load() != 1) fault = 1;
    };
    call(2, 20);
    if (cpus > 1 && threads_now() != before + 1) fault |= 2;
    call(3, 20);
    if (cpus > 2 && threads_now() != before + 2) fault |= 4;
    call(4 * cpus + 3, 20);
    if (threads_now() > before + cpus) fault |= 8;
    if (cpus > 3 && threads_now() <= before + 2) fault |= 16;
    call(2, 0);
    call(1000, 0);
    if (threads_now() > before + cpus) fault |= 32;
    _exit(fault);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1 a job not once, 2 or 4 threads not of the first "
                                       "calls' jobs, 8 or 32 more than the CPUs, 16 no growth";
}

int many_small_calls_in_a_row() {
  constexpr size_t Calls = 20000;
  std::vector<std::atomic<uint8_t>> ran(Calls * 8);
  std::atomic<size_t> on{0};  // the call that is on
  std::atomic<size_t> wrong{0};
  for (size_t c = 0; c < Calls; ++c) {
    const size_t n = 2 + c % 7;
    on.store(c);
    in_parallel(n, [&, c, n](size_t k) {
      if (k >= n || on.load() != c) wrong.fetch_add(1);
      if (k < 8) ran[c * 8 + k].fetch_add(1);
    });
    on.store(SIZE_MAX);
  }
  size_t bad = 0;
  for (size_t c = 0; c < Calls; ++c)
    for (size_t k = 0; k < 8; ++k) bad += ran[c * 8 + k].load() != (k < 2 + c % 7 ? 1 : 0);
  return (wrong.load() != 0 ? 1 : 0) | (bad != 0 ? 2 : 0);
}

// Many small calls in a row, each with its own jobs: the threads that
// woke for one call and found its jobs taken are still about when the next
// begins. A job runs once, for its own call, only while that call is on.
// In a child, for a pool whose count of jobs done goes wrong never returns.
TEST(Parallel, ALateThreadRunsNoJobOfAnotherCallNorAJobTwice) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(60);
    _exit(many_small_calls_in_a_row());
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the calls never returned: " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1 a job of the wrong call or past its count, 2 a job "
                                       "not once";
}

// The tests fork children that run whole programs: a child has none of the
// pool's threads, and must not wait for them.
TEST(Parallel, AForkedChildRunsItsJobsWithoutTheParentsThreads) {
  in_parallel(16, [](size_t) {});  // the pool is started
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(20);  // a child that waits for threads it has not ends here
    std::atomic<size_t> ran{0};
    for (int round = 0; round < 3; ++round) in_parallel(32, [&](size_t) { ran.fetch_add(1); });
    _exit(ran.load() == 96 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace hexlink::testing
