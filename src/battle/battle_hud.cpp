// The battle's heads-up display.
#include "battle/battle_hud.h"

#include <cstdio>

#include "account/game_manager.h"
#include "account/pref_keys.h"
#include "battle/spawner.h"
#include "platform/core/engine.h"
#include "platform/melee/melee.h"
#include "platform/render/camera.h"
#include "platform/store/player_prefs.h"
#include "protocol/stakes.h"

namespace brawl {

// Whole seconds, cut off rather than rounded: 75.9 gives "1:15", and a negative time gives "0:00".
std::string BattleHud::ClockText(double seconds) {
  const int s = seconds < 0 ? 0 : static_cast<int>(seconds);
  char out[16];
  std::snprintf(out, sizeof out, "%d:%02d", s / 60, s % 60);
  return out;
}

std::string BattleHud::StakeText(bool schoolMode) {
  using namespace protocol::stakes;
  std::string out = "Win +" + std::to_string(kWinReward) + " coins";
  if (schoolMode) out += " and the school";
  // The escapes are the UTF-8 bytes of a middle dot and a true minus sign, so the text does not
  // depend on the encoding of this source file.
  return out + "  \xC2\xB7  Lose \xE2\x88\x92" + std::to_string(kAttackCost) + " coins";
}

// Names, colours and stake are read once here; a preference changed later in the battle does not
// show. An empty name falls back to a general one.
void BattleHud::Start() {
  PlayerPrefs prefs(engine());
  const std::string me = prefs.GetString(keys::kPlayerName);
  const std::string them = prefs.GetString(keys::kLastOpponentName);
  if (Text* t = attackerName.get()) {
    t->text = me.empty() ? "Your squad" : me;
    t->color = attackerColour;
  }
  if (Text* t = defenderName.get()) {
    t->text = them.empty() ? "Defenders" : them;
    t->color = defenderColour;
  }
  const GameManager* gm = GameManager::instance(engine()).get();
  // Without a game manager the battle is described as a non-school one.
  if (Text* t = stake.get()) t->text = StakeText(gm && gm->GetGameMode() == keys::kModeSchool);
}

// Pips show numbers, not which fighter fell: with six pips, 4 spawned and 2 standing, the first
// two take the side's colour, the next two the fallen colour, and the last two are hidden.
void BattleHud::Pips(const std::vector<Ref<Image>>& pips, int spawned, int standing, const glm::vec4& colour) {
  for (std::size_t i = 0; i < pips.size(); ++i) {
    Image* pip = pips[i].get();
    if (!pip) continue;
    const int n = static_cast<int>(i);
    pip->gameObject().SetActive(n < spawned);
    pip->color = n < standing ? colour : fallenColour;
  }
}

void BattleHud::LateUpdate() {
  const Spawner* spawner = Spawner::instance(engine()).get();
  const bool spawned = spawner && spawner->spawned();
  // Null until the teams are spawned. The clock and the counts below test this pointer, so a
  // non-null record also means that spawner is non-null.
  const BattleOutcome* record = spawned ? &spawner->outcome() : nullptr;
  if (Text* t = clock.get()) {
    // The clock runs from the fight's start and stops at the deciding death.
    if (!record || record->fightStart < 0) {
      t->text = spawned ? "Get ready" : "";
    } else {
      // Both times count from the spawn, so the start of the fight is taken off: decided at 65.4
      // with the barrier down at 5.0 leaves 60.4, shown as "1:00".
      const double end = record->decided() ? record->seconds : spawner->sinceSpawn();
      t->text = ClockText(end - record->fightStart);
    }
  }
  auto count = [](Text* t, int standing, int spawnedCount) {
    if (t) t->text = std::to_string(standing) + " of " + std::to_string(spawnedCount) + " standing";
  };
  if (record) {
    count(attackerCount.get(), record->standing(Team::Penyerang), record->attackers);
    count(defenderCount.get(), record->standing(Team::Bertahan), record->defenders);
    Pips(attackerPips, record->attackers, record->standing(Team::Penyerang), attackerColour);
    Pips(defenderPips, record->defenders, record->standing(Team::Bertahan), defenderColour);
  }
  if (GameObject* hint = countdownHint.get()) {
    const GameObject* panel = spawner ? spawner->CounterPanel.get() : nullptr;
    const bool show = spawned && panel && panel->activeInHierarchy();
    // SetActive is called only when the state changes, not on each frame.
    if (hint->activeSelf() != show) hint->SetActive(show);
  }
  if (spawner) PlaceMarker(*spawner);
}

void BattleHud::PlaceMarker(const Spawner& spawner) {
  GameObject* marker = playerMarker.get();
  if (!marker) return;
  const GameObject* me = spawner.playerFighter();
  // A fighter without a health controller counts as alive, so its marker stays.
  const auto* health = me ? me->GetComponentInParent<melee::HealthController>() : nullptr;
  const Camera* camera = Camera::main(engine());
  const Canvas* canvas = marker->GetComponentInParent<Canvas>();
  // Gone once the fighter falls, and while a result panel is up.
  bool show = me && camera && canvas && !(health && health->isDead()) && !spawner.AttackDone;
  glm::vec3 screen{0.0f};
  if (show) {
    screen = camera->WorldToScreenPoint(me->transform().position() + glm::vec3(0, markerHeight, 0));
    show = screen.z > 0;  // in front of the camera
  }
  // The marker is hidden before the early return below; otherwise it would stay at its last place
  // when its fighter falls or leaves the view.
  if (marker->activeSelf() != show) marker->SetActive(show);
  if (!show) return;
  if (auto* r = marker->GetComponent<RectTransform>()) {
    // Screen pixels from the lower left into the canvas's layout units, anchored at its lower left.
    const float scale = canvas->scaleFactor > 0 ? canvas->scaleFactor : 1.0f;
    // The camera may draw at another size than the canvas. With a camera 960 wide, a canvas 1920
    // wide and a scale of 1.5, x = 480 becomes 480 * 2 / 1.5 = 640 layout units.
    const float sx = static_cast<float>(canvas->pixelRect.width) / static_cast<float>(camera->pixelWidth);
    const float sy = static_cast<float>(canvas->pixelRect.height) / static_cast<float>(camera->pixelHeight);
    r->anchorMin = r->anchorMax = {0.0f, 0.0f};
    r->anchoredPosition = {screen.x * sx / scale, screen.y * sy / scale};
  }
}

}  // namespace brawl
