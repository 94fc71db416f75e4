// Deadly ground contacts.
#include "battle/hazards/ground_checker.h"

#include "battle/fighter.h"
#include "platform/core/engine.h"
#include "platform/melee/melee.h"
#include "platform/physics/physics.h"

namespace brawl {

void GroundChecker::OnCollisionEnter(const Collision& collision) {
  GameObject& other = collision.gameObject();
  // Both fighter variants die through their own Damage, so the player-controlled one reports its death too.
  if (auto* fighter = other.GetComponent<FighterBase>()) {
    try {
      fighter->Damage(melee::Damage(1000, true));
      return;
    } catch (const std::exception&) {
      // A fighter that cannot take the blow is removed like any other object.
    }
  }
  Destroy(other);
}

}  // namespace brawl
