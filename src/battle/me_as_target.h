// MeAsTarget: decision node, true when the fighter's current target is itself targeting this fighter.
#pragma once

#include "platform/melee/state_machine.h"

namespace brawl {

class MeAsTarget : public melee::DecisionNode {
 public:
  std::string categoryName() const override { return "MyCustomDecisions/"; }
  std::string defaultName() const override { return "MeAsTarget"; }
  bool Decide(melee::StateMachineController& controller) override;
};

}  // namespace brawl
