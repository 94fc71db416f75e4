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
  // One that cannot take the blow (no live health controller) is removed like any other object.
  FighterBase* fighter = other.GetComponent<FighterBase>();
  if (fighter && fighter->CanTakeDamage()) {
    melee::Damage blow(1000, true);
    blow.sender = Ref<GameObject>(&gameObject());
    fighter->Damage(blow);
    return;
  }
  Destroy(other);
}

}  // namespace brawl
