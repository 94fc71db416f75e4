// MyFSMAction flee steps.
#include "battle/my_fsm_action.h"

#include "platform/core/engine.h"
#include "platform/render/debug_draw.h"

namespace brawl {

void MyFSMAction::DoAction(melee::StateMachineController& controller, melee::FSMExecution execution) {
  switch (execution) {
    case melee::FSMExecution::OnStateEnter:
      Flee(controller);
      if (auto* ai = controller.aiController()) ai->ForceUpdatePath(1.0f);
      break;
    case melee::FSMExecution::OnStateUpdate: Flee(controller); break;
    case melee::FSMExecution::OnStateExit: break;
  }
}

namespace {
// Asks the timer until it runs out or the questions are used up, as asking one at a time would. From 0 (where a
// run-out leaves it) the timer always needs the same number of questions, so after one such run those are counted
// rather than asked.
bool AskUntilRunOut(melee::FSMTimer& timer, float seconds, float frameTime, int& questions, int& fromZero) {
  if (fromZero > 0 && timer.value == 0 && questions >= fromZero) {
    questions -= fromZero;
    return true;
  }
  const bool startedAtZero = timer.value == 0;
  int asked = 0;
  while (questions > 0) {
    --questions;
    ++asked;
    if (timer.Ask(seconds, frameTime)) {
      if (startedAtZero) fromZero = asked;
      return true;
    }
  }
  return false;
}
}  // namespace

void MyFSMAction::Flee(melee::StateMachineController& controller) {
  melee::AIController* ai = controller.aiController();
  if (!ai) return;
  GameObject* target = ai->currentTarget();
  if (!target) return;
  Engine& engine = controller.engine();
  ai->SetLagiMundur(true);
  static constexpr const char* kFleeTimer = "FleeTimer";
  melee::FSMTimer& timer = controller.Timer(kFleeTimer);
  const float frameTime = engine.time().deltaTime();
  int questions = kMaxTimerQuestions;
  int fromZero = 0;
  for (int i = 1; i <= 35; ++i) {
    if (!AskUntilRunOut(timer, 1.0f, frameTime, questions, fromZero)) break;
    const glm::vec3 pos = ai->transform().position();
    const float d = glm::length(ai->destination() - pos);
    if (!(d < fleeDistance * 0.25f + ai->stoppingDistance || ai->isInDestination())) continue;
    if (debugMode) engine.log().Info("Fleeing from a target");
    glm::vec3 dir = pos - target->transform().position();
    const float len = glm::length(dir);
    dir = len > 0.00001f ? dir / len : glm::vec3(0.0f);
    const float angle = static_cast<float>(engine.random().Range(-5 * i, 5 * i));
    dir = glm::angleAxis(glm::radians(angle), glm::vec3(0, 1, 0)) * dir;
    if (debugFleeDirection)
      engine.Service<DebugLines>().DrawRay(engine, pos, dir * fleeDistance, glm::vec4(1.0f, 0.92f, 0.016f, 1.0f), 10.0f);
    ai->MoveTo(pos + dir * fleeDistance, fleeSpeed);
    ai->ForceUpdatePath(1.0f);
  }
  ai->SetLagiMundur(false);
}

}  // namespace brawl
