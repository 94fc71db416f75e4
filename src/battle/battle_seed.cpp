// Per-battle seeds: the run's seed and the battle's number mixed through splitmix64.
#include "battle/battle_seed.h"

#include "platform/core/engine.h"

namespace brawl {
namespace {
// Each step can be undone, so two different inputs never give the same result.
std::uint64_t Mix(std::uint64_t z) {
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
}  // namespace

BattleSeries::BattleSeries(Engine& engine) : runSeed(engine.options().seed) {}

std::uint64_t BattleSeed(std::uint64_t runSeed, int number) {
  // The run seed is mixed before the number goes in. With a plain xor, seed 1 battle 2 and seed 2
  // battle 1 would both give 3.
  return Mix(Mix(runSeed) ^ static_cast<std::uint64_t>(static_cast<std::uint32_t>(number)));
}

int StartBattleRandom(Engine& engine) {
  BattleSeries& series = engine.Service<BattleSeries>();
  const int number = ++series.started;
  engine.random().Seed(BattleSeed(series.runSeed, number));
  return number;
}

}  // namespace brawl
