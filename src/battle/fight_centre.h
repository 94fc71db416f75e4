// FightCentre: keeps its object at the depth of the fighters still standing, the player's own fighter counted more,
// so the battle camera, which follows it, keeps the fight and the player's fighter in the middle of the screen
// wherever on the field they go.
#pragma once

#include "platform/core/component.h"

namespace brawl {

class FightCentre : public Component {
 public:
  // The depths the object may take (the field's), and how quickly it closes on the fighters (per second).
  float minZ = -50, maxZ = 5;
  float speed = 1.5f;
  float playerWeight = 3.0f;  // the player's own fighter counts as this many
  // The target never runs further than this beyond the player's fighter, so a player who walks back towards the
  // camera is not left behind it.
  float keepAhead = 8.0f;
  float lookEvery = 0.1f;  // seconds between counts of who still stands; the easing runs every frame

  void Update() override;

 private:
  float LookAtFighters(float fallback) const;
  float want_ = 0, sinceLook_ = 0;
  bool looked_ = false;
};

}  // namespace brawl
