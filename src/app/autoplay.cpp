// `brawl autoplay`: drives the real menu screens headless, as a player would, and reports where it got.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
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
#include "platform/log/terminal.h"
#include "platform/net/http_client.h"
#include "platform/store/player_prefs.h"
#include "platform/store/preference_store.h"
#include "platform/ui/widgets.h"

namespace brawl::app {
namespace {

int Fail(const std::string& why) {
  PrintLine(stderr, "brawl: " + why);
  return 1;
}

}  // namespace

// Held by shared_ptr in both the watchdog and its thread, with `done` guarded by the mutex.
struct RunWatchdog::State {
  std::mutex mutex;
  std::condition_variable wake;
  bool done = false;
};

// Ends the process if the run is still going when its time is up. The grace period on top lets the
// main loop's own limit, started with the bare seconds, report first; with a 60 s timeout the
// thread wakes at 60 plus kGraceSeconds. The message is built here, so the thread needs nothing
// from the run.
RunWatchdog::RunWatchdog(double seconds) : state_(std::make_shared<State>()) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                          std::chrono::duration<double>(seconds + kGraceSeconds));
  char line[96];
  std::snprintf(line, sizeof line, "brawl: gave up after %g s (--timeout)\n", seconds);
  thread_ = std::thread([state = state_, end, text = std::string(line)] {
    std::unique_lock lock(state->mutex);
    // True once the run has finished, even if `done` was set before the wait began; a spurious
    // wake-up just waits on.
    if (state->wake.wait_until(lock, end, [&] { return state->done; })) return;
    // Nothing of the run is touched: it may be in the middle of anything.
    std::fflush(stdout);
    // Written straight to the descriptor because _exit flushes no stdio buffers; it also skips
    // destructors and exit handlers, which could block on a stuck run.
    [[maybe_unused]] const auto n = ::write(2, text.data(), text.size());
    ::_exit(1);
  });
}

RunWatchdog::~RunWatchdog() {
  {
    // Set under the lock, or the notification could fall between the thread's check and its sleep
    // and be lost, leaving join to wait for the deadline.
    std::lock_guard lock(state_->mutex);
    state_->done = true;
  }
  state_->wake.notify_all();
  thread_.join();
}

int RunAutoplay(const AppOptions& options) {
  // Declared first and so destroyed last: the watchdog still covers the teardown of the engine and
  // window.
  RunWatchdog watchdog(options.timeoutSeconds);
  EngineOptions eo;
  eo.seed = options.seed;
  eo.echoLog = !options.quiet;
  Engine engine(eo);
  RunLimit& limit = engine.Service<RunLimit>();
  limit.Start(options.timeoutSeconds);
  std::string why;
  if (!InstallGameServices(engine, options, why)) return Fail(why);
  // A scene's timers measure a wait for the server as it was (an ad countdown, a battle's length).
  engine.Service<HttpClient>().settings().paceHeadlessTime = true;
  WindowHandle window;  // --window: the same screens drawn while autoplay drives them
  if (options.window && !(window = OpenWindow(engine, options, false, why)))
    return Fail("cannot open the game window: " + why);
  auto& http = *engine.FindService<HttpClient>();

  RegisterGameScenes(engine);
  limit.stage = "opening the menu";
  engine.LoadScene(kMenuScene);

  bool signedUp = false;
  bool movedAside = false;
  // -1 until the main menu is up. The count goes 0, 1, 2, so the loop ends on the third menu frame
  // at the earliest, giving the scene's start requests time to go out before an idle client is
  // taken for finished.
  int framesInMenu = -1;
  while (true) {
    if (limit.passed()) return Fail(limit.Why());
    http.Wait(http.inFlight() > 0 ? 5 : 0);
    engine.Tick();
    auto* login = engine.FindObjectOfType<LoginManager>();
    if (!login) return Fail("the menu scene has no sign-up screen");
    switch (login->state()) {
      case LoginManager::State::Idle: {
        // Leaves the switch, not the loop: the button is pressed at most once per run.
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
        return Fail("sign-up failed" +
                    (login->failure().empty() ? std::string() : ": " + Printable(login->failure().Describe())));
      case LoginManager::State::Main:
        if (framesInMenu < 0) limit.stage = "waiting for the main menu's requests";
        ++framesInMenu;
        break;
    }
    GameManager* gm = GameManager::instance(engine).get();
    if (gm && gm->accountUnknown()) {
      const std::string stale = "the server does not know the stored player " + std::to_string(gm->getPlayerId()) +
                                " (" + Printable(gm->failure().Describe()) + ")";
      // One fresh sign-up per run: if the server does not know the new account either, the run
      // fails instead of looping.
      if (!options.signUpAfresh || movedAside)
        return Fail(stale + "; run again with --sign-up-afresh to keep it aside and sign up anew");
      PrintLine(stderr, "brawl: " + stale + "; moving it aside and signing up anew");
      PrintLine(stderr, "brawl: " + gm->SignUpAfresh());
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
  PrintLineF(stdout, "main menu reached (%s)", signedUp ? "signed up" : "returning player");
  PrintLineF(stdout, "player_id: %d", id);
  PrintLineF(stdout, "player_name: %s", name.c_str());
  PrintLineF(stdout, "player_coin: %d", coin);
  // Only a warning: the menu was reached, so the run goes on with the stored values.
  if (!gm->failure().empty())
    PrintLine(stderr, "brawl: warning: the stored player could not be refreshed from the server (" +
                          gm->failure().Describe() + "); the menu shows what was stored");
  std::fflush(stdout);
  // Any other target carries on in the same engine, and the battle's return value becomes this
  // function's own.
  if (options.until != "menu") return ContinueIntoBattle(engine, options);
  return 0;
}

}  // namespace brawl::app
