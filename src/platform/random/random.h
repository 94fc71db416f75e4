// Seeded random source: the same seed replays the same sequence on every machine.
#pragma once

#include <cstdint>

namespace brawl {

class Random {
 public:
  explicit Random(std::uint64_t seed = 1);

  void Seed(std::uint64_t seed);
  std::uint64_t seed() const { return seed_; }

  // Integer in [minInclusive, maxExclusive); returns minInclusive when the range is empty.
  int Range(int minInclusive, int maxExclusive);
  // Float in [min, max] (both ends reachable, as games expect of a float range).
  float Range(float min, float max);
  // Float in [0, 1].
  float Value();
  std::uint64_t NextU64();

 private:
  // splitmix64-seeded xoshiro256**: small, fast, and its output is fixed by its definition,
  // unlike the standard library's distributions.
  std::uint64_t s_[4];
  std::uint64_t seed_;
};

}  // namespace brawl
