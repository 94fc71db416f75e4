// MeAsTarget compares the target's target with this fighter by object name.
#include "battle/me_as_target.h"

#include "platform/core/engine.h"
#include "platform/melee/ai_controller.h"

namespace brawl {

// Takes this fighter's own target from the melee controller, then asks that target's AI controller
// whom it is after. A missing controller or target on this fighter's side answers false at once.
bool MeAsTarget::Decide(melee::StateMachineController& controller) {
  melee::AIController* ai = controller.aiController();
  if (!ai) return false;
  const std::string& myName = ai->transform().gameObject().name();
  auto* combat = controller.meleeController();
  if (!combat) return false;
  GameObject* target = combat->currentTarget();
  if (!target) return false;
  // Stays empty when the target has no AI controller or no target, so a named fighter gets false.
  std::string otherName;
  if (auto* theirs = target->GetComponent<melee::AIController>())
    if (GameObject* theirTarget = theirs->currentTarget()) otherName = theirTarget->name();
  controller.engine().log().Info("TargetLockMe " + otherName + " - " + myName);
  if (otherName != myName) return false;
  controller.engine().log().Info("TargetLockMe oke");
  return true;
}

}  // namespace brawl
