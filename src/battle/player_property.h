// PlayerProperty: the fighter component of the player-controlled character, always on the attacker side.
#pragma once

#include "battle/fighter.h"

namespace brawl {

class PlayerProperty : public FighterBase {
 public:
  void Awake() override;
  void Start() override;
  void Damage(const melee::Damage& damage) override;
};

}  // namespace brawl
