// CharacterProperty: the game's handle on an AI-driven fighter of either team (tags, health bar, death report).
#pragma once

#include "battle/fighter.h"

namespace brawl {

class CharacterProperty : public FighterBase {
 public:
  void Awake() override;
  void SetBecomePenyerang();
  void SetBecomeBertahan();
};

}  // namespace brawl
