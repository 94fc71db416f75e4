// A whole 6 v 6 battle headless, from loading the battle scene to the reported result, with a brawl-server on
// loopback: simulated seconds per wall-clock second.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "account/pref_keys.h"
#include "app/autoplay_battle.h"
#include "battle/spawner.h"
#include "content/battle/battle_scene.h"
#include "content/menu/menu_scene.h"
#include "content/menu/random_attack_panel.h"
#include "e2e/game_run.h"
#include "platform/net/http_client.h"
#include "platform/store/player_prefs.h"

namespace brawl {
namespace {

// After a battle the player goes back to the menu (what the result panel's button does) and waits there until
// its requests are answered, so the next iteration attacks from the menu and fights a battle of its own.
bool BackToMenu(Engine& e, std::string& why) {
  if (e.activeSceneIndex() != kBattleScene) return true;
  e.LoadScene(kMenuScene);
  for (int frame = 0; frame < 20000; ++frame) {
    app::PumpFrame(e);
    if (e.activeSceneIndex() == kMenuScene && e.Find(menu::kRandomAttackHelper) &&
        e.Service<HttpClient>().inFlight() == 0)
      return true;
  }
  why = "the main menu was not reached after the battle";
  return false;
}

void WholeBattle(benchmark::State& state) {
  testing::ServerProcess server;
  if (!server.ready()) {
    state.SkipWithError("brawl-server did not start");
    return;
  }
  testing::GameRun run(server.url(), 11, false, static_cast<double>(state.range(0)) / 1000.0);
  Engine& e = run.engine();
  std::string why;
  if (!run.SignUp("Bench", why) || !app::FillSquadIfEmpty(e, why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  double simulated = 0;
  int fighters = 0, won = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!BackToMenu(e, why)) {
      state.SkipWithError(why.c_str());
      break;
    }
    int opponent = 0;
    // Losses cost coins; once too few are left for the menu's check, the last opponent is attacked again.
    if (PlayerPrefs(e).GetInt(keys::kPlayerCoin) >= 50) app::PickRandomOpponent(e, opponent, why);
    state.ResumeTiming();
    const double start = e.time().time();
    app::BattleReport report;
    if (!app::FightBattle(e, report, 1800, why)) {
      state.SkipWithError(why.c_str());
      break;
    }
    simulated += e.time().time() - start;
    fighters += static_cast<int>(report.teams.size());
    won += report.outcome == "won";
  }
  state.counters["sim_s_per_wall_s"] = benchmark::Counter(simulated, benchmark::Counter::kIsRate);
  state.counters["sim_s_per_battle"] = benchmark::Counter(simulated, benchmark::Counter::kAvgIterations);
  state.counters["fighters"] = benchmark::Counter(fighters, benchmark::Counter::kAvgIterations);
  state.counters["won"] = benchmark::Counter(won, benchmark::Counter::kAvgIterations);
}
// The argument is the headless frame in milliseconds: 20 is the game's own rate (one frame per physics step);
// 100 runs five physics steps per frame, as a batch simulation may.
BENCHMARK(WholeBattle)
    ->Name("WholeBattle/6v6")
    ->ArgName("frame_ms")
    ->Arg(20)
    ->Arg(100)
    ->Iterations(10)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brawl

BENCHMARK_MAIN();
