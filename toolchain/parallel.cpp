#include "toolchain/parallel.h"

#include <linux/futex.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

// A thread waits in the kernel on a word until another changes it and
// wakes it: only as many as a call can use are woken, where a condition
// variable would wake them all to find most calls' jobs taken.
void wait_while(std::atomic<uint32_t>& word, uint32_t value) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, value, nullptr,
          nullptr, 0);
}
void wake(std::atomic<uint32_t>& word, uint32_t count) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr,
          nullptr, 0);
}

// A run under a limit of address space (setrlimit) has room for the
// threads: their stacks are small, and they take their memory from the heap
// the program's own thread uses, not from a reservation of 64 MiB each,
// which the C library maps for every thread that allocates. Without a limit
// each thread keeps a heap of its own: on one heap, fifteen threads that
// read parts wait on its lock (bench/README.md has the figures).
void share_one_heap_under_a_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) mallopt(M_ARENA_MAX, 1);
}

class pool {
 public:
  explicit pool(const pool* replaced) : replaced_(replaced) {}

  // The caller's jobs, shared out: false when the pool is held by another
  // call, which leaves them to the caller.
  bool run(size_t n, void (*job)(void*, size_t), void* context) {
    if (n < 2 || n > UINT32_MAX) return false;
    std::unique_lock<std::mutex> held(caller_, std::try_to_lock);
    if (!held.owns_lock()) return false;
    const auto count = static_cast<uint32_t>(n);
    uint32_t tag = 0;
    {
      std::lock_guard<std::mutex> lock(call_);
      tag = ++tag_;
      job_ = job;
      context_ = context;
      count_ = count;
      done_.store(0, std::memory_order_relaxed);
      next_.store(uint64_t{tag} << 32, std::memory_order_relaxed);
    }
    // The caller takes a job itself: a call of n jobs has use for n - 1
    // threads at most, and a thread for each CPU at most (the caller one
    // more, for a CPU that the system gives to other work a while).
    const size_t helpers = std::min<size_t>(n - 1, parallel_threads());
    const auto woken = static_cast<uint32_t>(std::min(helpers, threads_));
    if (woken > 0) {
      offers_.store(woken, std::memory_order_release);
      wake(offers_, woken);
    }
    grow(helpers, count);
    take_jobs(tag, job, context, count);
    // Only the jobs are waited for, not the threads that woke too late to
    // find one: the counter's tag keeps them off the calls after this one.
    for (uint32_t d; (d = done_.load(std::memory_order_acquire)) != count;) wait_while(done_, d);
    offers_.store(0, std::memory_order_relaxed);  // those no thread took
    return true;
  }

 private:
#if defined(__SANITIZE_ADDRESS__)
  static constexpr size_t Stack_size = size_t{8} << 20;  // the sanitizer's frames are large
#else
  static constexpr size_t Stack_size = size_t{1} << 20;
#endif
  static constexpr uint64_t Job_bits = 0xffffffff;

  // Threads started, up to `helpers` in all, one at a time while the call
  // has more jobs left than threads that work on it: each goes to the jobs
  // as soon as it runs, while the caller starts the next (fifteen take the
  // caller about 0.5 ms), and a call with little work starts few.
  void grow(size_t helpers, uint32_t count) {
    if (threads_ >= helpers || cannot_grow_) return;
    if (threads_ == 0) share_one_heap_under_a_limit();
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
    while (threads_ < helpers &&
           count - std::min<uint64_t>(next_.load(std::memory_order_relaxed) & Job_bits, count) >
               threads_) {
      pthread_t thread;
      if (pthread_create(&thread, &attributes, &pool::start, this) != 0) {
        cannot_grow_ = true;
        break;
      }
      ++threads_;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    pthread_attr_destroy(&attributes);
  }

  static void* start(void* self) {
    static_cast<pool*>(self)->work();
    return nullptr;
  }

  // Jobs of call `tag` taken from the counter until none is left. A thread
  // that holds a call's tag only takes a job while that call's counter is
  // the pool's: the job is not done then, so the call has not returned.
  void take_jobs(uint32_t tag, void (*job)(void*, size_t), void* context, uint32_t count) {
    uint64_t next = next_.load(std::memory_order_relaxed);
    while ((next >> 32) == tag && (next & Job_bits) < count) {
      if (!next_.compare_exchange_weak(next, next + 1, std::memory_order_relaxed)) continue;
      job(context, static_cast<size_t>(next & Job_bits));
      if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == count) wake(done_, 1);
      next = next_.load(std::memory_order_relaxed);
    }
  }

  // The jobs of the call that is on, as a thread finds it.
  void join() {
    uint32_t tag, count;
    void (*job)(void*, size_t);
    void* context;
    {
      std::lock_guard<std::mutex> lock(call_);
      tag = tag_;
      job = job_;
      context = context_;
      count = count_;
    }
    take_jobs(tag, job, context, count);
  }

  void work() {
    on_pool_thread = true;
    while (true) {
      join();
      // The next offer of a call, taken.
      for (uint32_t offers = offers_.load(std::memory_order_acquire);;) {
        if (offers == 0) {
          wait_while(offers_, 0);
          offers = offers_.load(std::memory_order_acquire);
        } else if (offers_.compare_exchange_weak(offers, offers - 1, std::memory_order_acquire)) {
          break;
        }
      }
    }
  }

  // The pool of the process this one was forked from, kept reachable: it
  // was not freed, only left behind.
  const pool* replaced_;
  size_t threads_ = 0;        // started; only the caller starts them
  bool cannot_grow_ = false;  // a thread could not be started
  std::mutex caller_;         // held by the call whose jobs the pool runs
  std::mutex call_;           // guards the call that is on, but its counter
  uint32_t tag_ = 0;          // one more for each call
  void (*job_)(void*, size_t) = nullptr;
  void* context_ = nullptr;
  uint32_t count_ = 0;
  std::atomic<uint64_t> next_{0};    // the call's tag, then its next job
  std::atomic<uint32_t> done_{0};    // the call's jobs done
  std::atomic<uint32_t> offers_{0};  // wake-ups the call offers, not yet taken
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
    p = new pool(left_behind);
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
  if (!on_pool_thread && parallel_threads() > 1 && the_pool().run(n, job, context)) return;
  for (size_t k = 0; k < n; ++k) job(context, k);
}

}  // namespace parallel_detail

}  // namespace hexlink
