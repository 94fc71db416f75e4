// `brawl play`: the game in a window, kept level with the wall clock, from the menu (or a named scene) until the window
// closes.
#include <chrono>
#include <cstdio>
#include <string>

#include "account/game_manager.h"
#include "app/game_services.h"
#include "collection/card_database.h"
#include "collection/character_database.h"
#include "app/options.h"
#include "app/window_session.h"
#include "content/battle/battle_scene.h"
#include "content/menu/menu_scene.h"
#include "platform/core/engine.h"
#include "platform/net/http_client.h"
#include "platform/time/clock.h"

namespace brawl::app {

int RunPlay(const AppOptions& options) {
  EngineOptions eo;
  // One fixed step per engine frame; the loop below keeps the steps level with the wall clock.
  eo.seed = options.seed;
  eo.echoLog = !options.quiet;
  Engine engine(eo);
  std::string why;
  if (!InstallGameServices(engine, options, why)) {
    std::fprintf(stderr, "brawl: %s\n", why.c_str());
    return 1;
  }
  WindowHandle window = OpenWindow(engine, options, true, why);
  if (!window) {
    std::fprintf(stderr, "brawl: cannot open the game window: %s\n", why.c_str());
    return 1;
  }
  RegisterGameScenes(engine);
  auto& http = engine.Service<HttpClient>();
  engine.LoadScene(kMenuScene);
  if (!options.scene.empty() && options.scene != kMenuSceneName) {
    // The menu first, as a player comes: its survivors (the game manager, the squad and the catalog with the
    // player's upgrades) are what another scene reads, so the battle fights the stored opponent with this
    // player's squad. A player not yet signed up goes on after a few seconds all the same.
    const auto ready = [&engine] {
      auto* squad = CardDatabase::instance(engine).get();
      auto* catalog = CharacterDatabase::instance(engine).get();
      return GameManager::instance(engine) && squad && squad->DB_LOADED && catalog && catalog->DB_LOADED &&
             catalog->DB_LOADED_STAT;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (!ready() && !engine.quitRequested() && std::chrono::steady_clock::now() < until) {
      http.Wait(0);
      engine.Tick();
    }
    engine.LoadScene(options.scene);
    if (engine.activeSceneName() != options.scene) {
      std::fprintf(stderr, "brawl: no scene named '%s' (scenes: %s, %s)\n", options.scene.c_str(), kMenuSceneName,
                   kBattleSceneName);
      return 1;
    }
  }
  // The window paces the frames to the display's refresh (vsync where it waits, else a sleep to a deadline) and
  // leaves an unchanged menu undrawn; closing it ends the loop. A replay the menu asked to watch is played between
  // two frames, in the same window, and the game goes on where it was.
  //
  // The game runs one fixed step per engine frame, as headless runs do, and the steps due on the wall clock run
  // before each drawn frame: a battle fought here is stepped exactly as its replay is played again.
  StepLock lock(engine.time().fixedStepMicros());
  const auto now = [] {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  while (!engine.quitRequested()) {
    const int due = lock.Due(now());
    HoldWindowFrames(engine, true);
    for (int i = 0; i < due && !engine.quitRequested(); ++i) {
      http.Wait(0);
      engine.Tick();
      if (PlayRequestedReplay(engine)) lock.Restart(now());
    }
    HoldWindowFrames(engine, false);
    if (!engine.quitRequested()) DrawWindowFrame(engine);
  }
  return 0;
}

}  // namespace brawl::app
