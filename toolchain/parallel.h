// Jobs run on threads at once, for the phases of a layout that read a
// listing in parts and look its references up in pieces.
#pragma once

#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace hexlink {

// Runs job(0) to job(n - 1) at once, each but the first on a thread of its
// own, and returns when all are done. A thread that cannot be started leaves
// its job to this one; what a job throws is thrown here once every thread is
// joined.
template <class Job>
void in_parallel(size_t n, const Job& job) {
  std::vector<std::exception_ptr> errors(n);
  std::vector<std::thread> threads;
  // Reserved first: a thread started must be joined, even when the next
  // one's room cannot be found.
  threads.reserve(n);
  size_t started = 1;
  for (; started < n; ++started) {
    try {
      threads.emplace_back([&, started] {
        try {
          job(started);
        } catch (...) {
          errors[started] = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      break;
    }
  }
  try {
    job(0);
    for (size_t k = started; k < n; ++k) job(k);
  } catch (...) {
    for (std::thread& t : threads) t.join();
    throw;
  }
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
}

}  // namespace hexlink
