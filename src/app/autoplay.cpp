// `brawl autoplay`: drives the real menu screens headless, as a player would, and reports where it got.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "account/game_manager.h"
#include "account/login_manager.h"
#include "account/pref_keys.h"
#include "app/autoplay_battle.h"
#include "app/game_services.h"
#include "app/options.h"
#include "app/window_session.h"
#include "content/menu/menu_scene.h"
#include "platform/core/engine.h"
#include "platform/net/http_client.h"
#include "platform/store/player_prefs.h"
#include "platform/store/preference_store.h"
#include "platform/ui/widgets.h"

namespace brawl::app {
namespace {

int Fail(const std::string& why) {
  std::fprintf(stderr, "brawl: %s\n", why.c_str());
  return 1;
}

}  // namespace

int RunAutoplay(const AppOptions& options) {
  EngineOptions eo;
  eo.seed = options.seed;
  eo.echoLog = !options.quiet;
  Engine engine(eo);
  RunLimit& limit = engine.Service<RunLimit>();
  limit.Start(options.timeoutSeconds);
  std::string why;
  if (!InstallGameServices(engine, options, why)) return Fail(why);
  WindowHandle window;  // --window: the same screens drawn while autoplay drives them
  if (options.window && !(window = OpenWindow(engine, options, false, why))) return Fail("cannot open the game window: " + why);
  auto& http = *engine.FindService<HttpClient>();

  RegisterGameScenes(engine);
  limit.stage = "opening the menu";
  engine.LoadScene(kMenuScene);

  bool signedUp = false;
  bool movedAside = false;
  int framesInMenu = -1;
  while (true) {
    if (limit.passed()) return Fail(limit.Why());
    http.Wait(http.inFlight() > 0 ? 5 : 0);
    engine.Tick();
    auto* login = engine.FindObjectOfType<LoginManager>();
    if (!login) return Fail("the menu scene has no sign-up screen");
    switch (login->state()) {
      case LoginManager::State::Idle: {
        if (signedUp) break;
        auto* button = login->buttonLogin ? login->buttonLogin->GetComponent<Button>() : nullptr;
        if (!button || !login->nameTxt) return Fail("the sign-up screen has no name field or button");
        login->nameTxt->Type(options.name);
        if (!button->Click()) return Fail("the sign-up button cannot be pressed");
        signedUp = true;
        limit.stage = "waiting for the sign-up answer";
        break;
      }
      case LoginManager::State::Waiting:
        break;
      case LoginManager::State::Error:
        return Fail("sign-up failed" + (login->failure().empty() ? std::string()
                                                                   : ": " + Printable(login->failure().Describe())));
      case LoginManager::State::Main:
        if (framesInMenu < 0) limit.stage = "waiting for the main menu's requests";
        ++framesInMenu;
        break;
    }
    GameManager* gm = GameManager::instance(engine).get();
    if (gm && gm->accountUnknown()) {
      const std::string stale = "the server does not know the stored player " + std::to_string(gm->getPlayerId()) +
                                " (" + Printable(gm->failure().Describe()) + ")";
      if (!options.signUpAfresh || movedAside)
        return Fail(stale + "; run again with --sign-up-afresh to keep it aside and sign up anew");
      std::fprintf(stderr, "brawl: %s; moving it aside and signing up anew\n", stale.c_str());
      std::fprintf(stderr, "brawl: %s\n", Printable(gm->SignUpAfresh()).c_str());
      movedAside = true;
      framesInMenu = -1;
      continue;
    }
    // In the main menu, the game manager's scene-start requests finish before the report.
    if (framesInMenu >= 2 && http.inFlight() == 0) break;
  }

  auto* gm = GameManager::instance(engine).get();
  if (!gm) return Fail("no game manager in the menu scene");
  const int id = gm->getPlayerId();
  const std::string name = Printable(gm->getPlayerName());
  const int coin = engine.Service<PreferenceStore>().GetInt(keys::kPlayerCoin, 0);
  std::printf("main menu reached (%s)\n", signedUp ? "signed up" : "returning player");
  std::printf("player_id: %d\nplayer_name: %s\nplayer_coin: %d\n", id, name.c_str(), coin);
  if (!gm->failure().empty())
    std::fprintf(stderr, "brawl: warning: _network error %s\n", Printable(gm->failure().Describe()).c_str());
  std::fflush(stdout);
  if (options.until != "menu") return ContinueIntoBattle(engine, options);
  return 0;
}

}  // namespace brawl::app
