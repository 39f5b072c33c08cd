// A keyed hash of byte strings, SipHash-1-3, and the key of this run.
//
// The label tables hash names that come from the input, so a fixed hash
// would let a listing choose names that all land on one probe chain: 32,768
// such names, found by a search of a few seconds, made every look-up walk
// the whole chain (hexlink 10 times slower, hexlink-image 25 to 40 times;
// bench/README.md). With a
// key drawn afresh for every run, the names' hashes cannot be known without
// the key, so no input can aim them; the tables' answers, and so every
// output, do not depend on the hash at all, only the order of their slots
// does.
//
// SipHash is a pseudorandom function: without the key, its outputs for
// chosen inputs cannot be told from random ones, so every bit of them (the
// place where a probe starts, the tag a slot keeps) is as unpredictable as a
// coin. SipHash-1-3 (one round a block, three to finish) is the variant hash
// tables use for this defence; a faster unkeyed or simply seeded
// multiplicative hash was not kept, since for those the collisions can be
// found without knowing the seed (the seed cancels out of their
// differences).
#pragma once

#include <bit>
#include <cstdint>

#include "platform/word.h"

namespace hexlink {

struct hash_key {
  uint64_t k0 = 0;
  uint64_t k1 = 0;
};

// SipHash-c-d of the length bytes at `bytes` (nullptr when length is 0),
// little-endian as the paper defines it: c rounds a block of eight bytes, d
// to finish.
template <int C, int D>
uint64_t siphash(const hash_key& key, const uint8_t* bytes, uint32_t length) {
  uint64_t v0 = key.k0 ^ 0x736f6d6570736575ULL;
  uint64_t v1 = key.k1 ^ 0x646f72616e646f6dULL;
  uint64_t v2 = key.k0 ^ 0x6c7967656e657261ULL;
  uint64_t v3 = key.k1 ^ 0x7465646279746573ULL;
  auto rounds = [&](int n) {
    for (int i = 0; i < n; ++i) {
      v0 += v1;
      v1 = std::rotl(v1, 13);
      v1 ^= v0;
      v0 = std::rotl(v0, 32);
      v2 += v3;
      v3 = std::rotl(v3, 16);
      v3 ^= v2;
      v0 += v3;
      v3 = std::rotl(v3, 21);
      v3 ^= v0;
      v2 += v1;
      v1 = std::rotl(v1, 17);
      v1 ^= v2;
      v2 = std::rotl(v2, 32);
    }
  };
  const uint32_t whole = length & ~7u;
  for (uint32_t at = 0; at < whole; at += 8) {
    const uint64_t m = load64(bytes + at);
    v3 ^= m;
    rounds(C);
    v0 ^= m;
  }
  // The last block: the bytes left over, the length's low byte on top.
  uint64_t last = uint64_t{length} << 56;
  const uint32_t left = length & 7;
  if (left != 0 && length >= 8) {
    // The last eight bytes, of which the block before holds the first ones.
    last |= load64(bytes + length - 8) >> (64 - 8 * left);
  } else {
    for (uint32_t i = 0; i < left; ++i) last |= uint64_t{bytes[whole + i]} << (8 * i);
  }
  v3 ^= last;
  rounds(C);
  v0 ^= last;
  v2 ^= 0xff;
  rounds(D);
  return v0 ^ v1 ^ v2 ^ v3;
}

// A key for this run: 16 bytes of the kernel's random source (getrandom,
// without waiting for it), or, where that call fails, a key made of what
// differs from run to run without it. Every call draws anew.
hash_key draw_run_key();

// The key of this run, drawn on first use (from any thread; the first
// caller draws it, the others wait) and the same for the rest of it.
inline const hash_key& run_key() {
  static const hash_key key = draw_run_key();
  return key;
}

// The run's keyed hash of the bytes: SipHash-1-3 under run_key().
inline uint64_t keyed_hash(const uint8_t* bytes, uint32_t length) {
  return siphash<1, 3>(run_key(), bytes, length);
}

}  // namespace hexlink
