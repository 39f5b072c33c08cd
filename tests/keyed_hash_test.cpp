// The keyed hash and the key of a run: SipHash as its authors define it (their
// published outputs for the key 00..0f and the messages 00..n-1), and a key
// that changes from run to run even where the kernel's random source is
// refused.
#include <gtest/gtest.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/keyed_hash.h"
#include "tests/support/child.h"

namespace hexlink::testing {
namespace {

const hash_key Reference_key{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};

struct vector_case {
  uint32_t length;
  uint64_t siphash;
};

// SipHash-2-4 (the reference's vectors_sip64) and SipHash-1-3, at lengths
// around every tail a last block can have.
const vector_case Sip24[] = {
    {0, 0x726fdb47dd0e0e31},  {1, 0x74f839c593dc67fd},  {2, 0x0d6c8009d9a94f5a},
    {3, 0x85676696d7fb7e2d},  {4, 0xcf2794e0277187b7},  {5, 0x18765564cd99a68d},
    {6, 0xcbc9466e58fee3ce},  {7, 0xab0200f58b01d137},  {8, 0x93f5f5799a932462},
    {9, 0x9e0082df0ba9e4b0},  {10, 0x7a5dbbc594ddb9f3}, {11, 0xf4b32f46226bada7},
    {12, 0x751e8fbc860ee5fb}, {13, 0x14ea5627c0843d90}, {14, 0xf723ca908e7af2ee},
    {15, 0xa129ca6149be45e5}, {16, 0x3f2acc7f57c29bdb}, {17, 0x699ae9f52cbe4794},
    {63, 0x958a324ceb064572},
};
const vector_case Sip13[] = {
    {0, 0xabac0158050fc4dc},  {1, 0xc9f49bf37d57ca93},  {2, 0x82cb9b024dc7d44d},
    {3, 0x8bf80ab8e7ddf7fb},  {7, 0xd3927d989bb11140},  {8, 0x369095118d299a8e},
    {15, 0xd320d86d2a519956}, {63, 0x9d199062b7bbb3a8},
};

std::vector<uint8_t> message(uint32_t length) {
  std::vector<uint8_t> m(length);
  for (uint32_t i = 0; i < length; ++i) m[i] = static_cast<uint8_t>(i);
  return m;
}

TEST(KeyedHash, GivesTheReferenceOutputs) {
  for (const vector_case& c : Sip24) {
    const std::vector<uint8_t> m = message(c.length);
    EXPECT_EQ((siphash<2, 4>(Reference_key, m.data(), c.length)), c.siphash)
        << "SipHash-2-4, length " << c.length;
  }
  for (const vector_case& c : Sip13) {
    const std::vector<uint8_t> m = message(c.length);
    EXPECT_EQ((siphash<1, 3>(Reference_key, m.data(), c.length)), c.siphash)
        << "SipHash-1-3, length " << c.length;
  }
  EXPECT_EQ((siphash<1, 3>(Reference_key, nullptr, 0)), Sip13[0].siphash);
}

bool same(const hash_key& a, const hash_key& b) {
  return a.k0 == b.k0 && a.k1 == b.k1;
}

// Two draws, in a child whose getrandom fails with `error` (0: it works):
// different keys, neither of them zero; the run's key stays put. A draw
// that stopped the run would end the child otherwise than with status 0.
void expect_keys_that_vary(int error) {
  outcome o = run_in_child([error] {
    if (error != 0) {
      deny_system_call(SYS_getrandom, error);
      uint8_t byte;
      if (getrandom(&byte, 1, 0) != -1 || errno != error) _exit(4);
    }
    const hash_key first = draw_run_key();
    const hash_key second = draw_run_key();
    if (same(first, second)) _exit(1);
    if (first.k0 == 0 && first.k1 == 0) _exit(2);
    if (!same(run_key(), run_key())) _exit(3);
  });
  EXPECT_EQ(o, (outcome{"", "", 0}));
}

TEST(KeyedHash, EveryDrawGivesAnotherKey) {
  SCOPED_TRACE("getrandom works");
  expect_keys_that_vary(0);
}

// Without the kernel's source (an old kernel, a sandbox, early boot), the
// fallback still differs from draw to draw, and so from run to run.
TEST(KeyedHash, AKeyIsDrawnWhereGetrandomFails) {
  for (int error : {ENOSYS, EPERM, EAGAIN}) {
    SCOPED_TRACE(error);
    expect_keys_that_vary(error);
  }
}

}  // namespace
}  // namespace hexlink::testing
