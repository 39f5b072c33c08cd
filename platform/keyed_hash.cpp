#include "platform/keyed_hash.h"

#include <sys/random.h>
#include <time.h>

#include "platform/system.h"

namespace hexlink {

namespace {

// Two fixed keys, only for mixing the fallback's values into a key: the
// fallback is as unpredictable as its values are, not as these.
constexpr hash_key Mix_low{0x243f6a8885a308d3ULL, 0x13198a2e03707344ULL};
constexpr hash_key Mix_high{0xa4093822299f31d0ULL, 0x082efa98ec4e6c89ULL};

uint64_t nanoseconds(int32_t clock) {
  timespec t{};
  if (sys::clock_gettime(clock, t) < 0) return 0;
  return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

}  // namespace

// The fallback, for a kernel before 3.17 (ENOSYS), a sandbox that forbids
// the call (EPERM), or a source not yet initialised early at boot (EAGAIN:
// the run does not wait for it). It takes what varies between runs without
// any source of randomness: the address of a variable on the stack, which
// address-space layout randomisation places anew for every process (some
// 30 bits on x86-64), and that of this function, which it places too for a
// position-independent program (the filter; the toolchain's static programs
// have a fixed one); and the time, real and since boot, to the nanosecond,
// read by the system call itself. That is weaker than the kernel's source
// (an attacker on the same machine who turns randomisation off and knows
// the moment of the run could guess it), but it still changes every run, so
// no names chosen in advance collide in every run. The values are mixed
// through the hash itself, so that every bit of them moves every bit of the
// key. Not the auxiliary vector's AT_RANDOM bytes: reading them takes the C
// library's getauxval, which the filter does not use.
hash_key draw_run_key() {
  uint8_t bytes[16];
  if (sys::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) == static_cast<int32_t>(sizeof bytes)) {
    return {load64(bytes), load64(bytes + 8)};
  }
  const int32_t on_stack = 0;
  const uint64_t values[4] = {
      static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&on_stack)),
      static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&draw_run_key)),
      nanoseconds(CLOCK_REALTIME),
      nanoseconds(CLOCK_MONOTONIC),
  };
  const auto* v = reinterpret_cast<const uint8_t*>(values);
  return {siphash<2, 4>(Mix_low, v, sizeof values), siphash<2, 4>(Mix_high, v, sizeof values)};
}

}  // namespace hexlink
