// The random source of each battle: seeded when the battle scene starts, from the run's seed and the battle's
// number, so a battle depends only on the seed and the server's answers, not on how many frames ran before it.
#pragma once

#include <cstdint>

namespace brawl {

class Engine;

// The battles this engine has started; `runSeed` is the seed the engine was made with.
struct BattleSeries {
  std::uint64_t runSeed = 1;
  int started = 0;
  explicit BattleSeries(Engine& engine);
  BattleSeries(std::uint64_t seed, int alreadyStarted) : runSeed(seed), started(alreadyStarted) {}
};

// The seed of battle `number` (1 for the first) of a run.
std::uint64_t BattleSeed(std::uint64_t runSeed, int number);

// Counts one more battle and seeds the engine's random source for it; returns the battle's number.
int StartBattleRandom(Engine& engine);

}  // namespace brawl
