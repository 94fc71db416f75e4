// Tour visits of the collection screens: the squad and its chooser, the formation, the upgrades.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/pref_keys.h"
#include "app/tour.h"
#include "app/tour_controls.h"
#include "app/window_session.h"
#include "collection/card_database.h"
#include "collection/card_loader.h"
#include "collection/character_additional_stats.h"
#include "collection/character_database.h"
#include "collection/character_selection.h"
#include "content/menu/menu_scene.h"
#include "formation/formation_markers.h"
#include "platform/core/engine.h"
#include "platform/store/player_prefs.h"
#include "platform/ui/widgets.h"
#include "platform/log/terminal.h"

namespace brawl::app::tour {
namespace {

// Works the squad, formation and upgrade screens through taps and drags and prints what they show.
// Each visit opens its screen, acts, waits for the game to react and leaves through Back; a failed
// step returns false at once, without going back. What was really stored is read from PlayerPrefs
// rather than from the screen. Controls and answers turn up over several frames, so the waits must
// come before the reads that depend on them.
std::string Slots(Engine& e) {
  std::string out;
  CharacterSelection* screen = CharacterSelection::instance(e).get();
  for (int slot = 0; slot < 6; ++slot) {
    // A missing screen or picture prints as "?", so the line always has six entries.
    const Image* picture = screen ? screen->SlotPicture(slot) : nullptr;
    out += " " + std::to_string(slot + 1) + ":" + (picture ? picture->spriteName : "?");
  }
  return out;
}

// The chooser's buttons, as the names they show.
std::vector<GameObject*> ChooserButtons(Engine& e) {
  // Buttons already marked for destruction are left out, as they may still hang in the list. The
  // pointers are good for the moment only: ask again after frames have run.
  std::vector<GameObject*> out;
  if (CardLoader* loader = CardLoader::instance(e).get())
    for (auto& child : loader->children)
      if (GameObject* b = child.get(); b && !b->destroyRequested()) out.push_back(b);
  return out;
}

// The name sits two levels down, in the first child of the button's first child; a break anywhere
// in that chain gives "?".
std::string Label(GameObject& button) {
  Transform* icon = button.transform().childCount() ? button.transform().GetChild(0) : nullptr;
  Transform* label = icon && icon->childCount() ? icon->GetChild(0) : nullptr;
  const Text* text = label ? label->gameObject().GetComponent<Text>() : nullptr;
  return text ? text->text : "?";
}

// Always returns false, so a visit can record the reason and leave in one statement.
bool Fail(Tour& tour, std::string why) {
  tour.why = std::move(why);
  return false;
}

}  // namespace

// Fills only empty slots, each with the first character on offer, and waits for one submission to
// finish before it turns to the next slot.
bool VisitSquad(Tour& tour) {
  Engine& e = tour.engine;
  if (!Open(tour, menu::kSquadButton, "SquadScreen")) return false;
  PrintLineF(tour.out, "  slots:%s", Slots(e).c_str());
  bool anyEmpty = false, chooserShot = false;
  for (int slot = 0; slot < 6; ++slot) {
    // A stored 0 means an empty slot; filled ones stay as the player left them.
    if (PlayerPrefs(e).GetInt(keys::Card(slot), 0) != 0) continue;
    anyEmpty = true;
    if (!Tap(tour, "Slot" + std::to_string(slot))) return false;
    if (!WaitFor(
            e, [&] { return !ChooserButtons(e).empty(); }, 30))
      return Fail(tour, "the chooser lists no character for slot " + std::to_string(slot + 1));
    Frames(e, 1);  // the list lays its buttons out once a frame
    std::string listed;
    for (GameObject* b : ChooserButtons(e)) listed += " " + Label(*b);
    PrintLineF(tour.out, "  chooser for slot %d lists:%s", slot + 1, listed.c_str());
    if (!chooserShot) {
      ScreenshotMoment(e, "squad-chooser");
      chooserShot = true;
    }
    std::string name;
    // An answer that arrives meanwhile (the squad's first load) rebuilds the list under the pointer, and a
    // press on a button that is gone is no click: a player would tap again.
    GameObject* chooser = Find(e, "SquadScreen/CardSelection");
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (!WaitFor(
              e, [&] { return !ChooserButtons(e).empty(); }, 30))
        return Fail(tour, "the chooser lists no character for slot " + std::to_string(slot + 1));
      Frames(e, 1);
      // Fetched anew on each try, since the list may have been rebuilt. The name is read before
      // the tap, because the button may be gone after it.
      GameObject* first = ChooserButtons(e).front();
      name = Label(*first);
      if (!Tap(tour, *first, "the chooser's first character")) return false;
      // The chooser closing is the sign that the tap counted. If the chooser was not found there
      // is nothing to watch, and one tap has to do.
      if (!chooser || WaitFor(
                          e, [&] { return !chooser->activeSelf(); }, 2))
        break;
    }
    if (chooser && chooser->activeSelf()) return Fail(tour, "choosing a character did not close the chooser");
    Ref<CardDatabase> squad(CardDatabase::instance(e).get());
    // An empty Ref also ends the wait, and the test after it turns that into a failure instead of
    // using the missing object.
    if (!WaitFor(
            e, [&] { return !squad || squad->state() != CardDatabase::State::Waiting; }, 60) ||
        !squad)
      return Fail(tour, "the squad submission did not finish");
    // Leaving the Waiting state only says that an answer came, so an error has to be told apart
    // from success.
    if (squad->state() == CardDatabase::State::Error)
      return Fail(tour, "squad submission failed: " + squad->failedRequest());
    Frames(e, 1);
    PrintLineF(tour.out, "  slot %d <- %s (character %d), saved; slots:%s", slot + 1, name.c_str(),
               PlayerPrefs(e).GetInt(keys::Card(slot), 0), Slots(e).c_str());
  }
  if (!anyEmpty) {
    // A full squad: the chooser for the first slot has nobody left to offer.
    if (!Tap(tour, "Slot0")) return false;
    Frames(e, 2);
    PrintLineF(tour.out, "  chooser for slot 1 lists: %zu characters", ChooserButtons(e).size());
    ScreenshotMoment(e, "squad-chooser");
    if (!Tap(tour, "CloseChooser")) return false;
  }
  return Back(tour, "SquadScreen");
}

// Moves two markers and prints the positions before and after the drag, then the texts that were
// saved.
bool VisitFormation(Tour& tour) {
  Engine& e = tour.engine;
  if (!Open(tour, menu::kFormationButton, "FormationScreen")) return false;
  auto markers = [&] {
    std::string out;
    for (int slot = 0; slot < 6; ++slot) {
      GameObject* m = e.Find("Marker" + std::to_string(slot));
      if (!m) return std::string(" (no marker ") + std::to_string(slot + 1) + ")";
      const glm::vec2 at = FormationPosition(*m->GetComponent<RectTransform>());
      char buf[64];
      std::snprintf(buf, sizeof buf, " %d@%.1f:%.1f", slot + 1, at.x, at.y);
      out += buf;
    }
    return out;
  };
  PrintLineF(tour.out, "  markers:%s", markers().c_str());
  // Offsets from where each marker stands, not target positions.
  const struct {
    int slot;
    glm::vec2 by;
  } moves[] = {{0, {60, 40}}, {1, {-50, -30}}};
  for (const auto& m : moves) {
    GameObject* marker = e.Find("Marker" + std::to_string(m.slot));
    if (!marker) return Fail(tour, "no marker for slot " + std::to_string(m.slot + 1));
    if (!Drag(tour, *marker, m.by, "marker " + std::to_string(m.slot + 1))) return false;
  }
  PrintLineF(tour.out, "  dragged markers 1 and 2:%s", markers().c_str());
  Frames(e, 2);
  ScreenshotMoment(e, "formation-dragged");
  if (!Tap(tour, "SaveFormation")) return false;
  // Read back from the store after the tap, so the line shows what was saved and not just where
  // the markers are.
  std::string saved;
  for (int slot = 0; slot < 6; ++slot) saved += " " + PlayerPrefs(e).GetString(keys::CharPosition(slot));
  PrintLineF(tour.out, "  saved formation (custom_pos %d):%s", PlayerPrefs(e).GetInt(keys::kCustomPos, 0),
             saved.c_str());
  return Back(tour, "FormationScreen");
}

// Tries at most one upgrade, on the first panel. Too few coins, or too few to spare, still count
// as a successful visit; a missing answer or a refusal by the server does not.
bool VisitUpgrades(Tour& tour) {
  Engine& e = tour.engine;
  if (!Open(tour, menu::kUpgradesButton, "UpgradeScreen")) return false;
  // Searched again on every call, because the panels appear while the visit waits.
  auto panels = [&] { return e.FindObjectsOfType<CharacterAdditionalStats>(); };
  if (!WaitFor(
          e, [&] { return !panels().empty(); }, 30))
    return Fail(tour, "the upgrade screen shows no character");
  // The panels wait at most six seconds for the player's stats.
  WaitFor(
      e,
      [&] {
        // One panel still loading keeps the wait going. The wait's result is not checked: once it
        // runs out, the panels are printed as they stand.
        for (auto* p : panels())
          if (p->AttackStatInfo && p->AttackStatInfo->text == "Attack: loading") return false;
        return true;
      },
      7);
  auto line = [](CharacterAdditionalStats* p) {
    return (p->charnameInfo ? p->charnameInfo->text : "?") + ": " +
           OneLine(p->AttackStatInfo ? p->AttackStatInfo->text : "?");
  };
  for (auto* p : panels()) PrintLineF(tour.out, "  %s", line(p).c_str());
  Frames(e, 2);
  ScreenshotMoment(e, "upgrades");
  CharacterAdditionalStats* first = panels().front();
  // The panel's name in the path picks the button of this very panel.
  GameObject* button = Find(e, first->gameObject().name() + "/UpgradeButton");
  if (!button) return Fail(tour, "the first panel has no upgrade control");
  // Has to be read before the tap, as the upgrade changes the balance.
  const int before = PlayerPrefs(e).GetInt(keys::kPlayerCoin, 0);
  Ref<CharacterAdditionalStats> panel(first);
  // The listener outlives this visit, so what it learns is shared with it, not borrowed.
  auto outcome = std::make_shared<std::optional<bool>>();
  // Registered before the tap, so that even a quick answer is caught. The optional stays empty
  // until then, which keeps "no answer yet" apart from "refused".
  if (CharacterDatabase* db = CharacterDatabase::instance(e).get())
    db->upgradeFinished.AddListener(*first, [outcome](int, bool ok) { *outcome = ok; });
  // The tour buys only what leaves enough for the attacks that follow.
  constexpr int kKeptForAnAttack = 50;
  // Skips only the band just above the price. If the price were 100, 100 to 149 coins would skip,
  // 150 would buy, and 99 would go on to the tap to show the refusal.
  if (before >= CharacterDatabase::kUpgradePrice && before < CharacterDatabase::kUpgradePrice + kKeptForAnAttack) {
    PrintLineF(tour.out, "  upgrade skipped: %d coins, %d kept for an attack", before, kKeptForAnAttack);
    return Back(tour, "UpgradeScreen");
  }
  if (!Tap(tour, *button, "the upgrade control")) return false;
  // With too few coins the visit does not wait for an answer; it only clears the message and
  // leaves.
  if (before < CharacterDatabase::kUpgradePrice) {
    PrintLineF(tour.out, "  upgrade of %s refused: %d coins", line(first).c_str(), before);
    DismissMessage(tour);
    return Back(tour, "UpgradeScreen");
  }
  PrintLineF(tour.out, "  upgrade asked: %s", panel ? line(panel.get()).c_str() : "?");
  if (!WaitFor(
          e, [&] { return outcome->has_value(); }, 60))
    return Fail(tour, "the upgrade request did not finish");
  Frames(e, 1);
  // The first star reaches the shared optional, the second its value, which the wait above has
  // made sure of.
  const bool accepted = **outcome;
  PrintLineF(tour.out, "  upgrade %s: %s, coins %d -> %d", accepted ? "done" : "refused",
             panel ? line(panel.get()).c_str() : "?", before, PlayerPrefs(e).GetInt(keys::kPlayerCoin, 0));
  // Comes before the verdict, so the message is cleared after a refusal too.
  DismissMessage(tour);
  if (!accepted) return Fail(tour, "the server refused the upgrade");
  return Back(tour, "UpgradeScreen");
}

}  // namespace brawl::app::tour
