// The board's seeded draws: one 64-bit mixing step (splitmix64's finaliser), so that a
// pattern keyed by (seed, step) gives the same numbers on every machine and in every run.
#pragma once

#include <cstdint>

namespace vboard {

inline uint64_t SeededMix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace vboard
