// The fighter templates: "Character/Card1".."Character/Card6" and "Character/PlayerController".
#pragma once

#include "platform/core/component.h"

namespace brawl {

class Engine;

// Per-card tunables of the fighter templates.
struct CardStats {
  int weaponDamage;
  float runSpeed;
  float attackCooldown;
  float attackDistance;
};
CardStats StatsOfCard(int card);

void RegisterCharacterTemplates(Engine& engine);

// Drives the player-controlled character from the keyboard when a player is at it; otherwise its melee AI
// pilots it (seek and strike), so a battle without a player still ends.
class PlayerDriver : public Component {
 public:
  float moveSpeed = 4.0f;
  void FixedUpdate() override;
};

}  // namespace brawl
