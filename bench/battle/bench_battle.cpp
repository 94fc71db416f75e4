// Cost of one fixed step of a battle (physics, melee layer, game components) with N fighters a side.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "battle/audio_player.h"
#include "battle/character_property.h"
#include "battle/spawner.h"
#include "content/characters/character_templates.h"
#include "platform/core/engine.h"
#include "platform/physics/physics.h"

namespace brawl {
namespace {

// Two blocks of fighters facing each other two metres apart, landed, armed and closing in.
struct Battle {
  std::unique_ptr<Engine> engine;
  Spawner* spawner = nullptr;
  int perSide;

  explicit Battle(int n, std::uint64_t seed) : perSide(n) {
    EngineOptions options;
    options.echoLog = false;
    options.seed = seed;
    engine = std::make_unique<Engine>(options);
    Engine& e = *engine;
    RegisterCharacterTemplates(e);
    auto& ground = e.CreateObject("ground");
    ground.transform().SetPosition({0, -0.5f, 0});
    ground.AddComponent<BoxCollider>()->size = {400, 1, 400};
    spawner = e.CreateObject("Spawner").AddComponent<Spawner>();
    spawner->SetEnabled(false);  // counts deaths only: no opponent fetch, no countdown
    e.CreateObject("AudioPlayer").AddComponent<AudioPlayer>();
    const int columns = static_cast<int>(std::ceil(std::sqrt(n * 2.0)));
    for (int side = 0; side < 2; ++side)
      for (int i = 0; i < n; ++i) {
        const float x = static_cast<float>(i % columns - columns / 2) * 1.3f;
        const float z = (1.0f + static_cast<float>(i / columns) * 1.3f) * (side ? 1.0f : -1.0f);
        GameObject* o = e.Instantiate("Character/Card" + std::to_string(1 + i % 6), {x, 0, z},
                                      glm::angleAxis(side ? glm::pi<float>() : 0.0f, glm::vec3(0, 1, 0)));
        auto* cp = o->GetComponent<CharacterProperty>();
        side ? cp->SetBecomeBertahan() : cp->SetBecomePenyerang();
      }
    for (int i = 0; i < 50; ++i) e.Tick();
  }
  bool over() const { return spawner->penyerangDie >= perSide || spawner->bertahanDie >= perSide; }
};

// A battle that ends is set up again outside the timing, so every measured step is a step of a fight.
void Step(benchmark::State& state, int perSide) {
  std::uint64_t seed = 1;
  auto battle = std::make_unique<Battle>(perSide, seed);
  std::int64_t rebuilt = 0;
  for (auto _ : state) {
    if (battle->over()) {
      state.PauseTiming();
      battle.reset();
      battle = std::make_unique<Battle>(perSide, ++seed);
      ++rebuilt;
      state.ResumeTiming();
    }
    battle->engine->Tick();
  }
  state.counters["fighters"] = perSide * 2;
  state.counters["battles"] = static_cast<double>(rebuilt + 1);
}
BENCHMARK_CAPTURE(Step, 6v6, 6)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Step, 50v50, 50)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Step, 500v500, 500)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brawl

BENCHMARK_MAIN();
