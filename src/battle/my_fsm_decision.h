// MyFSMDecision: decision node answering the AI controller's retreat flag.
#pragma once

#include "platform/melee/state_machine.h"

namespace brawl {

class MyFSMDecision : public melee::DecisionNode {
 public:
  bool LagiFlee = false;
  std::string categoryName() const override { return "MyCustomDecisions/"; }
  std::string defaultName() const override { return "MyFSMDecision"; }
  bool Decide(melee::StateMachineController& controller) override;
};

}  // namespace brawl
