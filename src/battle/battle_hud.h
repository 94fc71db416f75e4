// BattleHud: the battle's heads-up display, read from the battle controller's outcome record each frame: the fight
// clock, the fighters standing per side under each side's name, what this battle is for, the hint that goes with
// the countdown, and a marker over the player's own fighter. The layout (content) places its texts and pictures.
#pragma once

#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/ui/widgets.h"

namespace brawl {

class Spawner;

class BattleHud : public Component {
 public:
  Ref<Text> clock;
  Ref<Text> attackerName, attackerCount;
  Ref<Text> defenderName, defenderCount;
  std::vector<Ref<Image>> attackerPips, defenderPips;  // one per fighter slot, lit while that many stand
  Ref<Text> stake;
  Ref<GameObject> countdownHint;  // shown while the counter panel is up
  Ref<GameObject> playerMarker;   // kept over the player's own fighter while it stands
  glm::vec4 attackerColour{0.25f, 0.55f, 1.0f, 1.0f};
  glm::vec4 defenderColour{1.0f, 0.55f, 0.1f, 1.0f};
  glm::vec4 fallenColour{0.35f, 0.35f, 0.38f, 0.8f};
  float markerHeight = 2.7f;  // above the fighter's feet, in world units

  void Start() override;
  void LateUpdate() override;

  // "m:ss" of a fight clock.
  static std::string ClockText(double seconds);
  // What a win and a loss move in this battle's mode (the player's mirror of the server's rules).
  static std::string StakeText(bool schoolMode);

 private:
  void Pips(const std::vector<Ref<Image>>& pips, int spawned, int standing, const glm::vec4& colour);
  void PlaceMarker(const Spawner& spawner);
};

}  // namespace brawl
