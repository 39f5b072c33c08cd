/*
 * Ends a failing run: the armed cleanup, if there is one, goes first, then the message, then exit
 * status 1.
 */
#include "io/failure.h"

namespace hexlink {

void fatal_cleanup::run_armed() {
  fatal_cleanup* const c = armed_;
  if (c == nullptr) return;
  armed_ = nullptr;
  c->run_(c->context_);
}

void fatal(const string& message) {
  fatal_cleanup::run_armed();
  _write(2, message);
  sys::exit(1);
}

}  // namespace hexlink
