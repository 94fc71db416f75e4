// MyFSMDecision reads the retreat flag.
#include "battle/my_fsm_decision.h"

#include "platform/melee/ai_controller.h"

namespace brawl {

bool MyFSMDecision::Decide(melee::StateMachineController& controller) {
  melee::AIController* ai = controller.aiController();
  return ai && ai->ApakahLagiMundur();
}

}  // namespace brawl
