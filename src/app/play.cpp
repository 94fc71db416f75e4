// `brawl play`: the game in a window on the wall clock, from the menu (or a named scene) until the window closes.
#include <cstdio>
#include <string>

#include "app/game_services.h"
#include "app/options.h"
#include "app/window_session.h"
#include "content/battle/battle_scene.h"
#include "content/menu/menu_scene.h"
#include "platform/core/engine.h"
#include "platform/net/http_client.h"

namespace brawl::app {

int RunPlay(const AppOptions& options) {
  EngineOptions eo;
  eo.realTime = true;  // wall clock; physics keeps its fixed step with the per-frame catch-up cap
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
  if (options.scene.empty()) {
    engine.LoadScene(kMenuScene);
  } else {
    engine.LoadScene(options.scene);
    if (engine.activeSceneIndex() < 0) {
      std::fprintf(stderr, "brawl: no scene named '%s' (scenes: %s, %s)\n", options.scene.c_str(), kMenuSceneName,
                   kBattleSceneName);
      return 1;
    }
  }
  auto& http = engine.Service<HttpClient>();
  // The window paces the frames (vsync, or a short sleep where there is none); closing it ends the loop.
  while (!engine.quitRequested()) {
    http.Wait(0);
    engine.Tick();
  }
  return 0;
}

}  // namespace brawl::app
