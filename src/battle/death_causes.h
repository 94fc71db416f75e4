// DeathCauses: tells what killed a fighter — a blow in the fight, a truck, a bomb's push or the deadly ground — from
// the blow's sender and what happened to the fighter shortly before.
#pragma once

#include <unordered_map>

#include "battle/battle_outcome.h"
#include "platform/core/object.h"
#include "platform/melee/melee.h"

namespace brawl {

class DeathCauses {
 public:
  // A fall onto the deadly ground this soon after a bomb's push counts as the bomb's doing.
  static constexpr double kBombBlameSeconds = 5.0;

  void Pushed(const GameObject& body, double now) { pushedAt_[&body] = now; }
  // Every blow a fighter takes, so that a truck's knock onto the ground is put down to the truck.
  void Hit(const GameObject& fighter, const melee::Damage& blow, double now);
  DeathCause Classify(const GameObject& fighter, const melee::Damage& blow, double now) const;

 private:
  std::unordered_map<const GameObject*, double> pushedAt_, truckHitAt_;
};

}  // namespace brawl
