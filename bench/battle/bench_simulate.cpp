// `brawl simulate`'s throughput: whole seeded 6 v 6 battles (no server) per second, on one core and on all.
#include <benchmark/benchmark.h>

#include <thread>

#include "app/simulate.h"

namespace brawl {
namespace {

using namespace app::sim;

void Battles(benchmark::State& state) {
  const int jobs = static_cast<int>(state.range(0));
  Matchup m;
  std::string why;
  ParseSquad("1,2,3,4,5,6", m.attack.squad, why);
  ParseSquad("2,2,3,3,5,6", m.defend.squad, why);
  m.name = "bench";
  const std::vector<Matchup> matchups = {m};
  // Enough battles per job that the last, unevenly long ones (a battle lasts 15 to 30 game seconds) do not
  // leave most jobs idle at the end of an iteration.
  const int battles = jobs * 32;
  std::uint64_t seed = 1;
  double simulated = 0, played = 0;
  for (auto _ : state) {
    const auto results = RunAll(matchups, battles, seed++, jobs, 600, {});
    for (auto& r : results) simulated += r.seconds;
    played += static_cast<double>(results.size());
  }
  state.counters["battles_per_s"] = benchmark::Counter(played, benchmark::Counter::kIsRate);
  state.counters["sim_s_per_wall_s"] = benchmark::Counter(simulated, benchmark::Counter::kIsRate);
  state.counters["jobs"] = jobs;
}
BENCHMARK(Battles)
    ->Arg(1)
    ->Arg(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())))
    ->UseRealTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(2);

}  // namespace
}  // namespace brawl

BENCHMARK_MAIN();
