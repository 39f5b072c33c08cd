// Exit descriptors: how code under test fails without ending the process.
//
// Code that may fail takes an exit_descriptor* and reports a failure with
// stop(ed, status). Through a null or unarmed descriptor, stop ends the
// process with the status. A caller arms the descriptor and runs the call it
// guards through guard(ed, call): a stop through the armed descriptor then
// abandons that call and everything below it, sets `value` to status + 1, and
// the caller continues right after guard().
//
// The guarded call is bound directly: guard() runs it and the stop unwinds to
// it. Arming does not expire; one arming serves several guarded calls.
#pragma once

#include <cstdint>

#include "io/buffered_file.h"
#include "io/stream.h"
#include "io/string.h"

namespace hexlink {

struct exit_descriptor {
  uint32_t target = 0;  // 0: unarmed; otherwise armed
  int32_t value = 0;    // 0 after arming; status + 1 after a stop
};

// value := 0 and the descriptor is armed for the guarded calls of its caller.
void arm_exit_descriptor(exit_descriptor& ed);

// Does not come back to its caller.
[[noreturn]] void stop(exit_descriptor* ed, int32_t status);

// "Error: ", msg and a newline to out, then stop(ed, 1).
[[noreturn]] void error(exit_descriptor* ed, target out, const string& msg);
// "Error: ", msg, ": ", n's low byte as two hex digits and a newline through
// f, which is flushed; then stop(ed, 1).
[[noreturn]] void error_with_byte(exit_descriptor* ed, buffered_file& f, const string& msg,
                                  uint32_t n);

namespace detail {
// What a stop through an armed descriptor unwinds with.
struct stopped {
  exit_descriptor* ed;
};
void enter_guard(exit_descriptor& ed);
void leave_guard(exit_descriptor& ed);
}  // namespace detail

// Runs call() as the guarded call of ed.
template <class Call>
void guard(exit_descriptor& ed, Call&& call) {
  detail::enter_guard(ed);
  try {
    call();
  } catch (const detail::stopped& s) {
    if (s.ed != &ed) {
      detail::leave_guard(ed);
      throw;
    }
  }
  detail::leave_guard(ed);
}

}  // namespace hexlink
