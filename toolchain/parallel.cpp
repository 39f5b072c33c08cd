#include "toolchain/parallel.h"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>

namespace hexlink {

namespace {

// The CPUs the process may run on; 1 when the system will not say.
size_t affinity_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int n = CPU_COUNT(&set);
  return n > 0 ? static_cast<size_t>(n) : 1;
}

// Set on the pool's own threads: a job that asks for jobs runs them itself.
thread_local bool on_pool_thread = false;

class pool {
 public:
  // Starts as many threads as it can, up to `wanted`.
  pool(size_t wanted, const pool* replaced) : replaced_(replaced) {
    // A run under a limit of address space (setrlimit) has room for the
    // threads: their stacks are small, and they take their memory from the
    // heap the program's own thread uses, not from a reservation of 64 MiB
    // each, which the C library would otherwise map for every thread that
    // allocates.
    if (wanted > 0) mallopt(M_ARENA_MAX, 1);
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return;
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attributes, Stack_size);
    // The threads take no signal sent to the process: it is the caller's,
    // which holds the ending ones back while it commits the outputs
    // (output_file.h), and a pool's thread that took one would end the run
    // in the middle of the commit. A thread starts with its creator's mask.
    // Only the faults of a thread's own code reach it (SIGSEGV, SIGBUS,
    // SIGFPE, SIGILL, SIGTRAP), for the sanitizers to report.
    sigset_t none, before;
    sigfillset(&none);
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP}) sigdelset(&none, s);
    pthread_sigmask(SIG_SETMASK, &none, &before);
    for (size_t i = 0; i < wanted; ++i) {
      pthread_t thread;
      if (pthread_create(&thread, &attributes, &pool::start, this) != 0) break;
      ++threads_;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    pthread_attr_destroy(&attributes);
  }
  size_t threads() const { return threads_; }

  // The caller's jobs, shared out: false when the pool is held by another
  // call, which leaves them to the caller.
  bool run(size_t n, void (*job)(void*, size_t), void* context) {
    std::unique_lock<std::mutex> held(caller_, std::try_to_lock);
    if (!held.owns_lock()) return false;
    std::unique_lock<std::mutex> lock(mutex_);
    // A thread that woke too late for the call before has found nothing to
    // take, and says so before the counter starts again.
    finished_.wait(lock, [&] { return active_ == 0; });
    job_ = job;
    context_ = context;
    count_ = n;
    next_.store(0, std::memory_order_relaxed);
    done_ = 0;
    ++generation_;
    lock.unlock();
    wake_.notify_all();
    const size_t mine = take_jobs(job, context, n);
    lock.lock();
    done_ += mine;
    finished_.wait(lock, [&] { return done_ == count_ && active_ == 0; });
    return true;
  }

 private:
#if defined(__SANITIZE_ADDRESS__)
  static constexpr size_t Stack_size = size_t{8} << 20;  // the sanitizer's frames are large
#else
  static constexpr size_t Stack_size = size_t{1} << 20;
#endif
  static void* start(void* self) {
    static_cast<pool*>(self)->work();
    return nullptr;
  }

  // Jobs taken from the counter until none is left; gives how many.
  size_t take_jobs(void (*job)(void*, size_t), void* context, size_t n) {
    size_t ran = 0;
    for (size_t k; (k = next_.fetch_add(1, std::memory_order_relaxed)) < n; ++ran) job(context, k);
    return ran;
  }

  void work() {
    on_pool_thread = true;
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      wake_.wait(lock, [&] { return generation_ != seen; });
      seen = generation_;
      void (*const job)(void*, size_t) = job_;
      void* const context = context_;
      const size_t n = count_;
      ++active_;
      lock.unlock();
      const size_t ran = take_jobs(job, context, n);
      lock.lock();
      done_ += ran;
      --active_;
      if (done_ == count_ && active_ == 0) finished_.notify_one();
    }
  }

  // The pool of the process this one was forked from, kept reachable: it
  // was not freed, only left behind.
  const pool* replaced_;
  size_t threads_ = 0;
  std::mutex caller_;  // held by the call whose jobs the pool runs
  std::mutex mutex_;   // guards what follows but the counter
  std::condition_variable wake_;
  std::condition_variable finished_;
  uint64_t generation_ = 0;  // one more for each call
  void (*job_)(void*, size_t) = nullptr;
  void* context_ = nullptr;
  size_t count_ = 0;
  size_t done_ = 0;
  size_t active_ = 0;  // threads between their wake-up and their last job
  std::atomic<size_t> next_{0};
};

// The run's pool, started at its first use and never stopped: its threads
// wait for work until the process ends, and it is never freed (a pool
// destroyed at exit would have to stop threads that may still be waiting).
// A child forked from a process with a pool has none of its threads, and
// maybe a lock that one of them held: it starts a pool of its own.
std::atomic<pool*> current_pool{nullptr};
std::mutex starting;          // held while the pool is started
pool* left_behind = nullptr;  // by a fork

void forget_pool_in_child() {
  left_behind = current_pool.exchange(nullptr);
  new (&starting) std::mutex;
}

pool& the_pool() {
  pool* p = current_pool.load(std::memory_order_acquire);
  if (p != nullptr) return *p;
  std::lock_guard<std::mutex> lock(starting);
  p = current_pool.load(std::memory_order_acquire);
  if (p == nullptr) {
    static const bool registered = pthread_atfork(nullptr, nullptr, forget_pool_in_child) == 0;
    (void)registered;
    // A thread for each CPU, the caller one more: where the CPUs run other
    // work too, a thread the system sets aside leaves its jobs to the
    // others, instead of the call waiting for it (bench/README.md).
    p = new pool(parallel_threads(), left_behind);
    current_pool.store(p, std::memory_order_release);
  }
  return *p;
}

}  // namespace

size_t parallel_threads() {
  static const size_t n = affinity_cpus();
  return n;
}

namespace parallel_detail {

void run_jobs(size_t n, void (*job)(void*, size_t), void* context) {
  if (!on_pool_thread && parallel_threads() > 1 && the_pool().threads() > 0 &&
      the_pool().run(n, job, context))
    return;
  for (size_t k = 0; k < n; ++k) job(context, k);
}

}  // namespace parallel_detail

}  // namespace hexlink
