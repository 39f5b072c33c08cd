// The fatal forms' cleanup: what runs before a fatal exit while it is armed,
// and what does not.
#include <gtest/gtest.h>

#include "io/failure.h"
#include "io/string.h"
#include "support/child.h"

namespace hexlink::testing {
namespace {

// Each case arms cleanups that write to descriptor 1, then fails: standard
// output shows which cleanups ran, and in what order against the message.
struct cleanup_case {
  const char* name;
  void (*body)();
  outcome expected;
};

const cleanup_case Cases[] = {
    {"fatal runs the armed cleanup before its message",
     [] {
       auto c = [] { _write(1, "cleanup "_s); };
       const fatal_cleanup armed(c);
       fatal("some-operation: went wrong\n"_s);
     },
     {"cleanup ", "some-operation: went wrong\n", 1}},
    {"die runs it before its first piece",
     [] {
       auto c = [] { _write(2, "cleanup "_s); };
       const fatal_cleanup armed(c);
       die(to_fd2("first "_s), to_fd2("second\n"_s));
     },
     {"", "cleanup first second\n", 1}},
    {"a failure inside the cleanup does not run it again",
     [] {
       auto c = [] {
         _write(1, "once "_s);
         fatal("inner\n"_s);
       };
       const fatal_cleanup armed(c);
       fatal("outer\n"_s);
     },
     {"once ", "inner\n", 1}},
    {"a cleanup that is gone runs no more",
     [] {
       {
         auto c = [] { _write(1, "gone "_s); };
         const fatal_cleanup armed(c);
       }
       fatal("message\n"_s);
     },
     {"", "message\n", 1}},
    {"the newer of two stands in for the older, which is armed again after it",
     [] {
       auto older = [] { _write(1, "older "_s); };
       const fatal_cleanup outer(older);
       {
         auto newer = [] { _write(1, "newer "_s); };
         const fatal_cleanup inner(newer);
       }
       fatal("message\n"_s);
     },
     {"older ", "message\n", 1}},
    {"stop_after through no exit descriptor runs none",
     [] {
       auto c = [] { _write(1, "cleanup "_s); };
       const fatal_cleanup armed(c);
       stop_after(nullptr, to_fd2("stopped\n"_s));
     },
     {"", "stopped\n", 1}},
};

TEST(FatalCleanup, RunsOnceBeforeEveryFatalExitWhileArmed) {
  for (const cleanup_case& c : Cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run_in_child(c.body), c.expected);
  }
}

}  // namespace
}  // namespace hexlink::testing
