// `brawl autoplay --tour`: the menu's screens visited through their controls, and the pointer work the visits share.
#include <cstdio>
#include <string>

#include "account/game_manager.h"
#include "account/login_manager.h"
#include "app/autoplay_battle.h"
#include "app/game_services.h"
#include "app/options.h"
#include "app/tour.h"
#include "app/tour_controls.h"
#include "app/window_session.h"
#include "content/menu/menu_scene.h"
#include "platform/core/engine.h"
#include "platform/input/pointer_input.h"
#include "platform/net/http_client.h"
#include "platform/ui/event_system.h"
#include "platform/ui/widgets.h"
#include "platform/log/terminal.h"

namespace brawl::app::tour {
namespace {

// The element must have a RectTransform, since it is dereferenced unchecked; the callers here test
// for one first. A rectangle at (100, 20) of size 40 by 10 gives (120, 25).
glm::vec2 Centre(GameObject& o) {
  o.engine().Service<EventSystem>().FitCanvases();  // the window may have another size than the layout's
  const UIRect r = ScreenRect(*o.GetComponent<RectTransform>());
  return {r.x + r.width / 2, r.y + r.height / 2};
}

// Whether a press at the element's centre lands on it (or on something inside it).
bool UnderPointer(Engine& e, GameObject& o) {
  if (!o.GetComponent<RectTransform>()) return false;
  GameObject* hit = e.Service<EventSystem>().Raycast(Centre(o));
  // A hit on a descendant counts, such as a label inside a button. A hit on a parent or a sibling
  // does not.
  return hit && (hit == &o || hit->transform().IsChildOf(o.transform()));
}

}  // namespace

// Runs the full number of frames without looking at RunLimit, so it suits short, fixed waits.
void Frames(Engine& engine, int frames) {
  for (int i = 0; i < frames; ++i) PumpFrame(engine);
}

// The timeout counts engine time, not wall time; the run's wall-clock limit is tested beside it.
// done() comes first, so a condition that already holds succeeds without a frame, even after the
// limit.
bool WaitFor(Engine& engine, const std::function<bool()>& done, double gameSeconds) {
  const double until = engine.time().time() + gameSeconds;
  const RunLimit& limit = engine.Service<RunLimit>();
  while (!done()) {
    if (engine.time().time() > until || limit.passed()) return false;
    PumpFrame(engine);
  }
  return true;
}

// The part before the first slash is looked up in the engine and the rest below that object. For
// "Shop/TitleBar/BackButton" that is "Shop", then "TitleBar/BackButton" under it. A path without a
// slash returns the root itself.
GameObject* Find(Engine& engine, std::string_view path) {
  const auto slash = path.find('/');
  GameObject* root = engine.Find(path.substr(0, slash));
  if (!root || slash == std::string_view::npos) return root;
  Transform* t = root->transform().Find(path.substr(slash + 1));
  return t ? &t->gameObject() : nullptr;
}

bool Tap(Tour& tour, GameObject& element, std::string_view what) {
  Engine& e = tour.engine;
  // The tap is refused unless the pointer would really reach the element, so a covered control
  // fails here as it would for a player.
  if (!UnderPointer(e, element)) {
    // The second raycast finds what to name in the message. Without a RectTransform or without a
    // hit, top is null and the element is reported as hidden.
    GameObject* top =
        element.GetComponent<RectTransform>() ? e.Service<EventSystem>().Raycast(Centre(element)) : nullptr;
    tour.why = std::string(what) + (top ? " is covered by " + top->name() : std::string(" cannot be pressed (hidden)"));
    return false;
  }
  auto& pointer = e.Service<PointerInput>();
  const glm::vec2 at = Centre(element);
  pointer.MoveTo(at);
  // Press and release are separated by a frame, so the engine ticks once with the pointer down and
  // once with it up. The element is not touched after the press, because those frames may change
  // the scene.
  pointer.Press(at);
  Frames(e, 1);
  pointer.Release();
  Frames(e, 1);
  return true;
}

bool Tap(Tour& tour, std::string_view path) {
  GameObject* o = Find(tour.engine, path);
  if (!o) {
    tour.why = "no " + std::string(path) + " on the screen";
    return false;
  }
  // The path doubles as the name used in failure messages.
  return Tap(tour, *o, path);
}

bool Drag(Tour& tour, GameObject& element, glm::vec2 pixels, std::string_view what) {
  Engine& e = tour.engine;
  if (!UnderPointer(e, element)) {
    tour.why = std::string(what) + " cannot be dragged (hidden or covered)";
    return false;
  }
  auto& pointer = e.Service<PointerInput>();
  const glm::vec2 from = Centre(element);
  pointer.MoveTo(from);
  pointer.Press(from);
  Frames(e, 1);
  // The movement is spread over five frames: a drag of 100 pixels passes 20, 40, 60 and 80 before
  // it ends at 100. The cast to float matters, as integer division would give 0 for the first four
  // steps.
  constexpr int kSteps = 5;
  for (int i = 1; i <= kSteps; ++i) {
    pointer.MoveTo(from + pixels * (static_cast<float>(i) / kSteps));
    Frames(e, 1);
  }
  pointer.Release();
  Frames(e, 1);
  return true;
}

bool Showing(Engine& engine, std::string_view name) {
  GameObject* o = engine.Find(name);
  if (!o) return false;
  auto* group = o->GetComponent<CanvasGroup>();
  // Where there is a CanvasGroup, its visibility decides and the object's active state is not
  // consulted; the active state serves for objects without one.
  return group ? group->IsVisible() : o->activeInHierarchy();
}

// Succeeds once the screen shows within 5 game seconds of the tap. A failed tap has already set
// why, so it is left as it is.
bool Open(Tour& tour, std::string_view control, std::string_view screen) {
  if (!Tap(tour, control)) return false;
  if (WaitFor(
          tour.engine, [&] { return Showing(tour.engine, screen); }, 5))
    return true;
  tour.why = std::string(control) + " did not open " + std::string(screen);
  return false;
}

bool Back(Tour& tour, std::string_view screen) {
  // The screen's name must also be the name of its root object, since the path to the back control
  // is built from it.
  if (!Tap(tour, std::string(screen) + "/TitleBar/BackButton")) return false;
  if (WaitFor(
          tour.engine, [&] { return Showing(tour.engine, menu::kCanvasMain); }, 5))
    return true;
  tour.why = "the back control of " + std::string(screen) + " did not return to the main menu";
  return false;
}

std::string OneLine(std::string text) {
  // Each newline becomes two characters, a backslash and an n, and the search resumes behind them.
  // A carriage return becomes a space, so a Windows line end turns into a space followed by the
  // two characters.
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
    text.replace(at, 1, "\\n");
  for (auto& c : text)
    if (c == '\r') c = ' ';
  return text;
}

bool DismissMessage(Tour& tour) {
  GameObject* panel = tour.engine.Find(menu::kAlertPanel);
  // False means that no message was showing. True means that one was printed and a tap on its
  // close control was tried.
  if (!panel || !panel->activeInHierarchy()) return false;
  GameObject* text = tour.engine.Find(menu::kMessageText);
  PrintLineF(tour.out, "  message: %s", text ? OneLine(text->GetComponent<Text>()->text).c_str() : "");
  Tap(tour, "CloseMessage");
  return true;
}

}  // namespace brawl::app::tour

namespace brawl::app {
namespace {

int Fail(const std::string& why) {
  PrintLineF(stderr, "brawl: %s", why.c_str());
  return 1;
}

// Signs up through the sign-up canvas (or goes straight on for a returning player) and waits in the main
// menu until its scene-start requests have finished.
bool ReachMainMenu(tour::Tour& t, const std::string& name, bool& signedUp) {
  Engine& e = t.engine;
  LoginManager* login = e.FindObjectOfType<LoginManager>();
  if (!login) {
    t.why = "the menu scene has no sign-up screen";
    return false;
  }
  // The frames run below may destroy the login manager, so from here its state is read through the
  // Ref.
  Ref<LoginManager> live(login);
  signedUp = false;
  if (login->state() == LoginManager::State::Idle) {
    // The typed text goes to the event system rather than to a named field, so the input has to be
    // tapped first.
    if (!tour::Tap(t, menu::kNameInput)) return false;
    e.Service<EventSystem>().TypeText(name);
    e.Service<EventSystem>().Submit();
    if (!tour::Tap(t, menu::kButtonLogin)) return false;
    signedUp = true;
  }
  // Three things end this wait early: the manager has gone, the main menu is reached, or sign-up
  // failed. The test below lets only the main menu through.
  const bool settled = tour::WaitFor(
      e,
      [&] {
        return !live || live->state() == LoginManager::State::Main || live->state() == LoginManager::State::Error;
      },
      120);
  if (!live || !settled || live->state() != LoginManager::State::Main) {
    t.why = live && live->state() == LoginManager::State::Error
                ? "sign-up failed: _network error " + live->failedRequest()
                : "the main menu was not reached";
    return false;
  }
  // Two frames run before the requests are counted, because a count of zero before any was sent
  // would end the next wait at once.
  tour::Frames(e, 2);
  if (!tour::WaitFor(
          e, [&] { return e.Service<HttpClient>().inFlight() == 0; }, 120)) {
    t.why = "the main menu's requests did not finish";
    return false;
  }
  tour::Frames(e, 30);  // the balance on the main menu refreshes twice a second
  return true;
}

}  // namespace

int RunTour(const AppOptions& options) {
  RunWatchdog watchdog(options.timeoutSeconds);
  EngineOptions eo;
  eo.seed = options.seed;
  eo.echoLog = false;  // the tour prints what the screens show; the game's log would drown it
  Engine engine(eo);
  RunLimit& limit = engine.Service<RunLimit>();
  limit.Start(options.timeoutSeconds);
  limit.stage = "reaching the main menu";
  std::string why;
  if (!InstallGameServices(engine, options, why)) return Fail(why);
  // A scene's timers measure a wait for the server as it was (an ad countdown, a battle's length).
  engine.Service<HttpClient>().settings().paceHeadlessTime = true;
  // Declared after the engine, so the window is destroyed before it on every way out of the
  // function.
  WindowHandle window;  // --window: the screens drawn while the tour drives them
  if (options.window && !(window = OpenWindow(engine, options, false, why)))
    return Fail("cannot open the game window: " + why);
  RegisterGameScenes(engine);
  engine.LoadScene(kMenuScene);
  PumpFrame(engine);

  tour::Tour t{engine, stdout, {}};
  bool signedUp = false;
  // Once the time is up the waits fail as well, so the limit's message takes precedence over the
  // step's own.
  if (!ReachMainMenu(t, options.name, signedUp)) return Fail(limit.passed() ? limit.Why() : t.why);
  auto text = [&](const char* name) {
    GameObject* o = engine.Find(name);
    return o ? o->GetComponent<Text>()->text : std::string();
  };
  PrintLineF(stdout, "main menu (%s): %s, %s", signedUp ? "signed up" : "returning player",
             text(menu::kPlayerName).c_str(), text(menu::kPlayerCoin).c_str());
  // The menu as a player sees it once its coin display has come up.
  tour::WaitFor(
      engine,
      [&] {
        // A missing coin bar or text counts as ready, so the wait cannot hang on it. The result is
        // ignored: after 5 game seconds the tour goes on with whatever is shown.
        Transform* bar =
            engine.Find("MainCoinBar") ? engine.Find("MainCoinBar")->transform().Find("CoinText") : nullptr;
        return !bar || !bar->gameObject().GetComponent<Text>()->text.empty();
      },
      5);
  ScreenshotMoment(engine, "main-menu");
  std::fflush(stdout);

  struct Visit {
    const char* screen;
    bool (*run)(tour::Tour&);
  };
  // The visits share one engine and one player, so what an earlier visit changes is there for the
  // later ones.
  const Visit visits[] = {
      {"Squad", tour::VisitSquad},
      {"Formation", tour::VisitFormation},
      {"Upgrades", tour::VisitUpgrades},
      {"Shop", tour::VisitShop},
      {"Map (school battle)", tour::VisitMap},
      {"Random attack", tour::VisitRandomAttack},
      {"History", tour::VisitHistory},
  };
  int failed = 0;
  for (const Visit& v : visits) {
    if (limit.passed()) return Fail(limit.Why());
    limit.stage = std::string("visiting ") + v.screen;
    PrintLineF(stdout, "== %s", v.screen);
    std::fflush(stdout);
    // Cleared so that a failure without a reason of its own does not print the one from an earlier
    // screen.
    t.why.clear();
    // A message left by the last screen (a reward that could not be delivered, say) is read and closed first.
    tour::DismissMessage(t);
    // A failed screen is counted and the tour continues; only the run's time limit stops it early.
    if (!v.run(t)) {
      if (limit.passed()) return Fail(limit.Why());
      ++failed;
      PrintLineF(stderr, "brawl: tour: %s: %s", v.screen, t.why.empty() ? "failed" : t.why.c_str());
      // The next visit starts from the main menu again.
      tour::DismissMessage(t);
    }
    std::fflush(stdout);
  }
  // With two failures among the seven visits this prints "5 of 7".
  PrintLineF(stdout, "tour: %d of %zu screens done", static_cast<int>(std::size(visits)) - failed, std::size(visits));
  return failed == 0 ? 0 : 1;
}

}  // namespace brawl::app
