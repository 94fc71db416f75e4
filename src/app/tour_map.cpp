// Tour visits of the map screens: the school map (and a battle in school mode), the random opponent (and a
// battle in random mode), the history rows. Controls are pressed at their screen points, as a player would.
#include <cstdio>
#include <string>

#include "account/game_manager.h"
#include "account/pref_keys.h"
#include "app/autoplay_battle.h"
#include "app/tour.h"
#include "app/window_session.h"
#include "content/battle/battle_scene.h"
#include "content/map/map_scene.h"
#include "content/menu/history_screen.h"
#include "content/menu/menu_scene.h"
#include "content/menu/random_attack_panel.h"
#include "map/character_selection_helper.h"
#include "map/history.h"
#include "map/map_manger.h"
#include "platform/core/engine.h"
#include "platform/input/pointer_input.h"
#include "platform/render/camera.h"
#include "platform/store/player_prefs.h"
#include "platform/ui/event_system.h"
#include "platform/ui/widgets.h"
#include "platform/log/terminal.h"

namespace brawl::app::tour {
namespace {

// Presses the menu's map, random attack and history controls and prints what comes up. Each visit
// looks for a usable control by its label and otherwise takes a direct route, then runs frames
// until the awaited state holds and asks for a screenshot. The two attack visits share the coin
// check, the battle run and the return to the menu. A visit that fails returns false with the
// reason in the tour's why. The random attack and history visits search the menu's objects without
// loading the menu, so it has to be up already. This cap bounds waits that name no frame count.
constexpr int kFrameLimit = 20000;

// Tests the condition before each frame and once more after the last, so a cap of 10 allows 10
// frames and up to 11 tests. A condition that already holds costs no frame. Once the run limit has
// passed no further frame runs, and the final test alone decides the result.
template <class F>
bool Pump(Engine& e, F done, int frames = kFrameLimit) {
  const RunLimit& limit = e.Service<RunLimit>();
  for (int i = 0; i < frames && !limit.passed(); ++i) {
    if (done()) return true;
    PumpFrame(e);
  }
  return done();
}

bool Fail(Tour& t, std::string why) {
  t.why = std::move(why);
  return false;
}

// A finger on the screen: down one frame, up the next.
void TapAt(Engine& e, glm::vec2 at) {
  auto& pointer = e.Service<PointerInput>();
  pointer.MoveTo(at);
  pointer.Press(at);
  PumpFrame(e);
  pointer.Release();
  // The release gets its frame here because callers, such as the map visit, look for the result as
  // soon as this returns.
  PumpFrame(e);
}

// False means there was nothing to press: no element, an inactive one, or one without a rectangle.
// True says only that the centre was pressed, not that the control reacted, so callers check the
// outcome themselves. A rectangle at x 100 with width 40 is pressed at x 120.
bool Tap(Engine& e, const GameObject* element) {
  if (!element || !element->activeInHierarchy()) return false;
  const auto* rect = element->GetComponent<RectTransform>();
  if (!rect) return false;
  e.Service<EventSystem>().FitCanvases();  // the window may have another size than the layout's
  const UIRect r = ScreenRect(*rect);
  TapAt(e, {r.x + r.width / 2, r.y + r.height / 2});
  return true;
}

// The main menu's control with this label, when the menu has one.
Button* MenuControl(Engine& e, const std::string& label) {
  // The label must match the button's text exactly. A button that cannot be used now is passed
  // over, so null also covers a disabled control.
  for (Button* b : e.FindObjectsOfType<Button>())
    if (auto* text = b->gameObject().GetComponentInChildren<Text>(); text && text->text == label && b->IsInteractable())
      return b;
  return nullptr;
}

// Back to the main menu from the battle's result panel.
bool ReturnFromBattle(Tour& t) {
  Engine& e = t.engine;
  // The result is not tested: if no button shows within 1000 frames, the lookup below gives null,
  // Tap refuses it and the menu is loaded directly.
  Pump(
      e, [&] { return e.FindActive(battle::kBackButton) != nullptr; }, 1000);
  if (!Tap(e, e.FindActive(battle::kBackButton))) e.LoadScene(kMenuScene);
  Pump(e, [&] { return e.activeSceneIndex() == kMenuScene && !e.sceneLoadPending(); });
  PumpFrame(e);
  return e.activeSceneIndex() == kMenuScene || Fail(t, "the battle did not return to the menu");
}

// The mode only labels the output. The attack must have been pressed before this call; the ten
// frames allowed for the scene change also reveal a press that had no effect.
bool Fight(Tour& t, const char* mode) {
  if (!Pump(
          t.engine, [&] { return t.engine.activeSceneIndex() == kBattleScene; }, 10))
    return Fail(t, std::string("the ") + mode + " attack did not start the battle");
  BattleReport report;
  std::string why;
  const bool ok = FightBattle(t.engine, report, 1800.0, why);
  // Printed before the outcome is checked, so a failed battle leaves its line too.
  PrintLineF(t.out, "battle (%s): %s after %.1f s, coins %d -> %d", mode, report.outcome.c_str(), report.gameSeconds,
             report.coinsBefore, report.coinsAfter);
  if (!ok) return Fail(t, why);
  return ReturnFromBattle(t);
}

// An attack costs coins the player may no longer have after earlier battles: the tour says so and goes on.
bool TooFewCoins(Tour& t, const char* mode) {
  const int coins = PlayerPrefs(t.engine).GetInt(keys::kPlayerCoin, 0);
  // Holding exactly the minimum is enough to attack.
  if (coins >= kAttackMinimumCoin) return false;
  PrintLineF(t.out, "battle (%s) skipped: %d coins, an attack needs %d", mode, coins, kAttackMinimumCoin);
  return true;
}

}  // namespace

bool VisitMap(Tour& t) {
  Engine& e = t.engine;
  if (Button* control = MenuControl(e, "Map"))
    Tap(e, &control->gameObject());
  else
    e.LoadScene(kMapSceneName);
  if (!Pump(
          e, [&] { return e.activeSceneIndex() == kMapScene; }, 10))
    return Fail(t, "the map did not open");
  MapManger* mm = nullptr;
  // The manager is fetched again on each test because it may not exist in the first frames. The
  // school list is dereferenced below, so the wait for DB_LOADED has to come first.
  if (!Pump(e, [&] { return (mm = MapManger::instance(e).get()) && mm->DB_LOADED; }))
    return Fail(t, "the school list did not load");
  Pump(
      e, [] { return false; }, 60);  // the markers look for their schools once a second
  ScreenshotMoment(e, "map");
  const int me = GameManager::instance(e) ? GameManager::instance(e)->getPlayerId() : 0;
  PrintLineF(t.out, "schools:");
  SchoolObject* target = nullptr;
  for (const School& s : *mm->schools)
    PrintLineF(t.out, "  %d %s (owner %s)", s.id, s.name.c_str(), s.player_name.c_str());
  // Markers not yet matched to a school are skipped. Taking the lowest id makes the choice
  // independent of the order in which objects are found: of ids 7, 3 and 5, the marker with 3 is
  // pressed.
  for (SchoolObject* m : e.FindObjectsOfType<SchoolObject>())
    if (m->school && m->school->player_id != me && (!target || m->school_id < target->school_id)) target = m;
  if (!target) return Fail(t, "no other player's school is on the map");
  Camera* cam = Camera::main(e);
  if (!cam) return Fail(t, "the map has no camera");
  const glm::vec3 p = cam->WorldToScreenPoint(target->transform().position());
  TapAt(e, {p.x, p.y});
  GameObject* info = e.Find(map::kSchoolInfo);
  if (!info || !info->activeSelf()) return Fail(t, "pressing the marker did not open the school panel");
  // The panel asks for the defenders as it opens; their answer belongs in the picture.
  Pump(
      e, [&] { return mm->defenders.has_value(); }, 60);
  PumpFrame(e);
  ScreenshotMoment(e, "map-school-panel");
  PrintLineF(t.out, "panel: %s, owner %s", e.Find(map::kSchoolInfoName)->GetComponent<Text>()->text.c_str(),
             e.Find(map::kSchoolInfoOwner)->GetComponent<Text>()->text.c_str());
  // A skipped battle still counts as a successful visit, but the map has to be left for the menu
  // here, as the return from a battle would otherwise do.
  if (TooFewCoins(t, "school")) {
    if (!Tap(e, e.FindActive(map::kBackButton))) e.LoadScene(kMenuScene);
    Pump(e, [&] { return e.activeSceneIndex() == kMenuScene && !e.sceneLoadPending(); });
    PumpFrame(e);
    return true;
  }
  Tap(e, e.Find(map::kAttackButton));
  return Fight(t, "school");
}

bool VisitRandomAttack(Tour& t) {
  Engine& e = t.engine;
  GameObject* holder = e.Find(menu::kRandomAttackHelper);
  auto* helper = holder ? holder->GetComponent<CharacterSelectionHelper>() : nullptr;
  if (!helper) return Fail(t, "the menu has no random attack");
  // Checked before an opponent is requested, while the menu is still up, so skipping needs no way
  // back.
  if (TooFewCoins(t, "random")) return true;
  if (Button* control = MenuControl(e, "Random attack"))
    Tap(e, &control->gameObject());
  else
    helper->AttackRandom();
  using State = CharacterSelectionHelper::State;
  Ref<CharacterSelectionHelper> live(helper);
  // The reference is tested before each read of the state, so the wait also ends if the helper
  // goes away. Any state other than Waiting ends it too, but only Shown leads on to the battle.
  Pump(e, [&] { return !live || live->state() != State::Waiting; });
  if (!live || live->state() != State::Shown) return Fail(t, "no random opponent was offered");
  PrintLineF(t.out, "random opponent: %s (player %d)", e.Find(menu::kMusuhInfoTxt)->GetComponent<Text>()->text.c_str(),
             live->opponentId());
  PumpFrame(e);
  ScreenshotMoment(e, "random-opponent");
  Tap(e, e.Find(menu::kConfirmRandomAttack));
  return Fight(t, "random");
}

bool VisitHistory(Tour& t) {
  Engine& e = t.engine;
  GameObject* screen = e.Find(menu::kHistoryScreen);
  if (!screen) return Fail(t, "the menu has no history screen");
  if (Button* control = MenuControl(e, "History"))
    Tap(e, &control->gameObject());
  else
    screen->GetComponent<CanvasGroup>()->Show();
  GameObject* loaderObj = e.Find(menu::kHistoryLoader);
  auto* loader = loaderObj ? loaderObj->GetComponent<HistoryLoader>() : nullptr;
  if (!loader || !Pump(e, [&] { return loader->finished(); })) return Fail(t, "the history did not load");
  PumpFrame(e);
  PumpFrame(e);
  ScreenshotMoment(e, "history");
  PrintLineF(t.out, "history:");
  for (Transform* row : e.Find("HistoryListContent")->transform().children())
    if (auto* h = row->gameObject().GetComponent<HistoryHelper>())
      PrintLineF(t.out, "  %s: %s", h->title->text.c_str(), h->result->text.c_str());
  // The first button found under the screen is taken as the way back, so another button placed
  // ahead of it would be pressed instead.
  if (Button* back = screen->GetComponentInChildren<Button>()) Tap(e, &back->gameObject());
  return true;
}

}  // namespace brawl::app::tour
