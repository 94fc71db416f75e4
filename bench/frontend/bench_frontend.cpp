// Frame time and draw calls of the window's drawing at 1280x720: the battle scene with growing teams, and the menu.
// Each frame is drawn and finished (pixels read back), so the GL work is counted, not only the commands.
// Then the game as `brawl play` runs it, paced on the wall clock: frame time and the CPU cores the whole process
// uses (GL threads included) on the idle main menu and in a 6 v 6 fight. The idle menu's goal is a tenth of a
// core at 60 Hz. Runs on whatever GL the machine has; headless it uses SDL's offscreen driver (Mesa's llvmpipe
// without a GPU).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdlib>
#include <string>

#include "battle/character_property.h"
#include "content/battle/battle_scene.h"
#include "content/menu/menu_scene.h"
#include "frontend/frame_pacer.h"
#include "frontend/frontend.h"
#include "platform/core/engine.h"
#include "platform/physics/physics.h"
#include "platform/store/credential_store.h"
#include "platform/store/preference_store.h"

#include <filesystem>
#include <unistd.h>

namespace brawl {
namespace {

EngineOptions Quiet() {
  EngineOptions o;
  o.echoLog = false;
  o.captureLog = false;
  return o;
}

bool Open(frontend::Frontend& fe, benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", std::getenv("SDL_VIDEODRIVER") ? std::getenv("SDL_VIDEODRIVER") : "offscreen", 0);
  frontend::WindowOptions w;
  w.hidden = true;
  w.vsync = false;
  std::string why;
  if (!fe.Open(w, why, false)) {
    state.SkipWithError(("no GL window: " + why).c_str());
    return false;
  }
  return true;
}

void DrawFrames(frontend::Frontend& fe, benchmark::State& state) {
  for (auto _ : state) {
    fe.Draw();
    benchmark::DoNotOptimize(fe.window().ReadPixel(0, 0));
  }
  state.counters["draw_calls"] = fe.stats().drawCalls;
  state.counters["world_calls"] = fe.stats().worldDrawCalls;
  state.counters["ui_calls"] = fe.stats().uiDrawCalls;
  state.counters["instances"] = fe.stats().instances;
}

// The battle layout with n fighters a side in formation, seen from the battle camera during the countdown.
void BM_Battle(benchmark::State& state, int n) {
  Engine engine(Quiet());
  RegisterBattleScene(engine);
  BuildBattleScene(engine);
  const int columns = std::max(1, static_cast<int>(std::ceil(std::sqrt(n * 1.5))));
  const float spacing = std::min(1.6f, 24.0f / columns);
  for (int side = 0; side < 2; ++side)
    for (int i = 0; i < n; ++i) {
      const float x = -10.0f + (i % columns) * spacing;
      const float z = side == 0 ? -20.0f - (i / columns) * spacing : -14.0f + (i / columns) * spacing;
      GameObject* o = engine.Instantiate("Character/Card" + std::to_string(1 + i % 6), {x, battle::kFieldTop, z});
      o->SetTag(side == 0 ? "Player" : "Enemy");
      o->GetComponent<Rigidbody>()->isKinematic = true;
    }
  frontend::Frontend fe(engine);
  if (!Open(fe, state)) return;
  engine.Tick();
  engine.Tick();
  DrawFrames(fe, state);
}
const bool kBattleCases = [] {
  for (int n : {6, 50, 500})
    benchmark::RegisterBenchmark(("Frame/Battle/" + std::to_string(n) + "v" + std::to_string(n)).c_str(), BM_Battle, n)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  return true;
}();

// The menu scene, its preferences in a scratch folder (not the player's data directory): the menu reads and
// writes them.
std::filesystem::path LoadScratchMenu(Engine& engine) {
  const auto dir = std::filesystem::temp_directory_path() / ("brawl-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  engine.EmplaceService<PreferenceStore>(dir / "prefs.db");
  engine.EmplaceService<CredentialStore>(dir);
  RegisterMenuScene(engine);
  engine.LoadScene(kMenuScene);
  return dir;
}

void BM_Menu(benchmark::State& state) {
  Engine engine(Quiet());
  const auto dir = LoadScratchMenu(engine);
  engine.Tick();
  frontend::Frontend fe(engine);
  if (!Open(fe, state)) return;
  engine.Tick();
  DrawFrames(fe, state);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_Menu)->Name("Frame/Menu")->Unit(benchmark::kMillisecond)->UseRealTime();

double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// Ticks the wall-clock engine with the window attached and paced, one frame per iteration.
void PacedFrames(Engine& engine, frontend::Frontend& fe, benchmark::State& state) {
  fe.Attach();
  fe.SetFramePacing(true);
  for (int i = 0; i < 60; ++i) engine.Tick();  // past the pacer's probe and the first draws
  const long drawn = fe.framesDrawn();
  const double cpu = ProcessSeconds();
  const auto wall = std::chrono::steady_clock::now();
  for (auto _ : state) engine.Tick();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
  state.counters["cpu_cores"] = (ProcessSeconds() - cpu) / seconds;
  state.counters["fps"] = static_cast<double>(state.iterations()) / seconds;
  state.counters["drawn_share"] =
      static_cast<double>(fe.framesDrawn() - drawn) / static_cast<double>(state.iterations());
  state.counters["vsync"] = fe.pacer() && fe.pacer()->mode() == frontend::FramePacer::Mode::Vsync;
}

EngineOptions WallClock() {
  EngineOptions o = Quiet();
  o.realTime = true;
  return o;
}

bool OpenPaced(frontend::Frontend& fe, benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", std::getenv("SDL_VIDEODRIVER") ? std::getenv("SDL_VIDEODRIVER") : "offscreen", 0);
  frontend::WindowOptions w;
  w.hidden = true;
  w.width = static_cast<int>(state.range(0));
  w.height = static_cast<int>(state.range(1));
  std::string why;
  if (!fe.Open(w, why, false)) {
    state.SkipWithError(("no GL window: " + why).c_str());
    return false;
  }
  return true;
}

void BM_PacedMenu(benchmark::State& state) {
  Engine engine(WallClock());
  const auto dir = LoadScratchMenu(engine);
  frontend::Frontend fe(engine);
  if (OpenPaced(fe, state)) {
    PacedFrames(engine, fe, state);
    if (state.counters["cpu_cores"] > 0.1) state.SetLabel("over the goal of 0.1 core");
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_PacedMenu)
    ->Name("Paced/Menu")
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Six a side in their formations, free to fight (the fighters' own AI seeks the other side).
void BM_PacedBattle(benchmark::State& state) {
  Engine engine(WallClock());
  RegisterBattleScene(engine);
  BuildBattleScene(engine);
  for (int side = 0; side < 2; ++side)
    for (int i = 0; i < 6; ++i) {
      const glm::vec3 at{-6.0f + (i % 3) * 5.0f, battle::kFieldTop,
                         side == 0 ? -24.0f - (i / 3) * 3.0f : -12.0f + (i / 3) * 3.0f};
      GameObject* o = engine.Instantiate("Character/Card" + std::to_string(1 + i), at);
      auto* fighter = o->GetComponent<CharacterProperty>();
      if (side == 0)
        fighter->SetBecomePenyerang();
      else
        fighter->SetBecomeBertahan();
    }
  frontend::Frontend fe(engine);
  if (OpenPaced(fe, state)) PacedFrames(engine, fe, state);
}
BENCHMARK(BM_PacedBattle)
    ->Name("Paced/Battle/6v6")
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace brawl

BENCHMARK_MAIN();
