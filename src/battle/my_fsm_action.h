// MyFSMAction: action node that makes the fighter flee from its current target, raising the retreat flag meanwhile.
#pragma once

#include "platform/melee/ai_controller.h"
#include "platform/melee/state_machine.h"

namespace brawl {

class MyFSMAction : public melee::ActionNode {
 public:
  melee::MovementSpeed fleeSpeed = melee::MovementSpeed::Running;
  float fleeDistance = 5.0f;
  bool debugMode = false;
  bool debugFleeDirection = false;

  // A paused game (frame time 0) never runs the flee timer out, so one call asks it at most this often.
  static constexpr int kMaxTimerQuestions = 10000;

  std::string categoryName() const override { return "MyCustomActions/"; }
  std::string defaultName() const override { return "MyFSMAction"; }
  void DoAction(melee::StateMachineController& controller, melee::FSMExecution execution) override;
  void Flee(melee::StateMachineController& controller);
};

}  // namespace brawl
