// Jobs run on threads at once, for the phases of a layout that read a
// listing in pieces and look its references up in pieces.
//
// One pool of threads serves the whole run, kept until the process ends.
// Its threads are started as the calls' jobs can use them: a call of n jobs
// starts threads up to n - 1 (the caller takes jobs too), while it has more
// jobs left than threads, and at most one for each CPU that the process
// may run on (sched_getaffinity); a later call with more jobs starts more.
// The caller starts them one by one, and each goes to the jobs at once, so
// that the first call does not wait for all of them to start. The jobs of
// a call are handed out from a shared counter, each to the first thread
// free, the caller among them: a call with many more jobs than threads
// keeps every thread busy to the end, however the jobs differ in cost, and
// on a machine whose CPUs run other work, a thread that the system sets
// aside for a while leaves its share to the others. A call wakes as many
// threads as it can use, and waits for its jobs, not for the threads that
// woke too late to find one. On one CPU there is no pool, and every job
// runs on the caller, in order.
#pragma once

#include <cstddef>
#include <exception>
#include <vector>

namespace hexlink {

// The CPUs the process may run on (at least 1): the pool's threads.
size_t parallel_threads();

namespace parallel_detail {
// Runs job(context, k) for every k below n on the pool's threads and the
// caller's, and returns when all are done. A call made from a job, or while
// another thread's call holds the pool, runs its jobs on its caller alone.
void run_jobs(size_t n, void (*job)(void* context, size_t k), void* context);
}  // namespace parallel_detail

// Runs job(0) to job(n - 1), at once on the pool's threads and this one, and
// returns when all are done. A thread that cannot be started leaves its
// share to the others (to this one, when none could be); what a job throws is
// thrown here once every job is done: the exception of the first job that
// threw, by number.
template <class Job>
void in_parallel(size_t n, const Job& job) {
  if (n == 0) return;
  if (n == 1) {
    job(size_t{0});
    return;
  }
  struct call {
    const Job& job;
    std::vector<std::exception_ptr> errors;
  } c{job, std::vector<std::exception_ptr>(n)};
  parallel_detail::run_jobs(
      n,
      [](void* context, size_t k) {
        call& cc = *static_cast<call*>(context);
        try {
          cc.job(k);
        } catch (...) {
          cc.errors[k] = std::current_exception();
        }
      },
      &c);
  for (const std::exception_ptr& e : c.errors)
    if (e) std::rethrow_exception(e);
}

}  // namespace hexlink
