// The threads of the layout's phases: every job of a call runs once, the
// first exception by number comes back, a call from a job or from another
// thread while the pool is busy still runs all of its jobs, and a child
// forked after the pool was started runs its own.
#include "toolchain/parallel.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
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
