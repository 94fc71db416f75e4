// Cost of one engine frame with many updating components or many suspended routines.
#include <benchmark/benchmark.h>

#include "platform/core/engine.h"

namespace brawl {
namespace {

EngineOptions Quiet() {
  EngineOptions o;
  o.echoLog = false;
  return o;
}

struct Mover : Component {
  float x = 0;
  void Update() override { x += engine().time().deltaTime(); }
};

struct Host : Component {};

void Frame_Updates(benchmark::State& state) {
  Engine engine(Quiet());
  for (int i = 0; i < state.range(0); ++i) engine.CreateObject("m").AddComponent<Mover>();
  engine.Tick();  // Start
  for (auto _ : state) engine.Tick();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Frame_Updates)->Name("Frame/Updates")->Arg(10000)->Unit(benchmark::kMicrosecond);

// Routines asleep in a very long wait: the frame only looks at the earliest wake-up.
void Frame_WaitingRoutines(benchmark::State& state) {
  Engine engine(Quiet());
  const int hosts = 100;
  std::vector<Host*> owners;
  for (int i = 0; i < hosts; ++i) owners.push_back(engine.CreateObject("h").AddComponent<Host>());
  engine.Tick();
  auto sleeper = []() -> Routine { co_await WaitForSeconds{1e9}; };
  for (int i = 0; i < state.range(0); ++i) owners[i % hosts]->StartCoroutine(sleeper());
  for (auto _ : state) engine.Tick();
  state.counters["live"] = static_cast<double>(engine.routines().liveCount());
}
BENCHMARK(Frame_WaitingRoutines)->Name("Frame/WaitingRoutines")->Arg(10000)->Unit(benchmark::kMicrosecond);

// Routines that resume every frame: the cost of actually switching into each of them.
void Frame_ResumingRoutines(benchmark::State& state) {
  Engine engine(Quiet());
  const int hosts = 100;
  std::vector<Host*> owners;
  for (int i = 0; i < hosts; ++i) owners.push_back(engine.CreateObject("h").AddComponent<Host>());
  engine.Tick();
  auto ticker = []() -> Routine {
    for (;;) co_await NextFrame{};
  };
  for (int i = 0; i < state.range(0); ++i) owners[i % hosts]->StartCoroutine(ticker());
  for (auto _ : state) engine.Tick();
}
BENCHMARK(Frame_ResumingRoutines)->Name("Frame/ResumingRoutines")->Arg(10000)->Unit(benchmark::kMicrosecond);

void Frame_Empty(benchmark::State& state) {
  Engine engine(Quiet());
  for (auto _ : state) engine.Tick();
}
BENCHMARK(Frame_Empty)->Name("Frame/Empty")->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace brawl

BENCHMARK_MAIN();
