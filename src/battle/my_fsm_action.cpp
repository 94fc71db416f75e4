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
    case melee::FSMExecution::OnStateUpdate:
      Flee(controller);
      break;
    case melee::FSMExecution::OnStateExit:
      break;
  }
}

namespace {
// Asks the timer until it runs out or the questions are used up, as asking one at a time would. From 0 (where a
// run-out leaves it) the timer always needs the same number of questions for a given frame time, so once that is
// known those are counted rather than asked.
struct RunOutCount {
  float frameTime = 0;
  int fromZero = 0;  // 0: not known yet
};
bool AskUntilRunOut(melee::FSMTimer& timer, float seconds, float frameTime, int& questions, RunOutCount& known) {
  if (known.fromZero > 0 && known.frameTime == frameTime && timer.value == 0 && questions >= known.fromZero) {
    questions -= known.fromZero;
    return true;
  }
  const bool startedAtZero = timer.value == 0;
  int asked = 0;
  while (questions > 0) {
    --questions;
    ++asked;
    if (timer.Ask(seconds, frameTime)) {
      if (startedAtZero) known = {frameTime, asked};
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
  // The count depends only on the frame time (the timer's length is fixed here), so one battle thread learns it once.
  static thread_local RunOutCount known;
  // An attempt that finds the fighter far from its goal changes nothing, so every later one would find the same:
  // from then on the attempts only run the timer out.
  bool settled = false;
  for (int i = 1; i <= 35; ++i) {
    if (!AskUntilRunOut(timer, 1.0f, frameTime, questions, known)) break;
    if (settled) continue;
    const glm::vec3 pos = ai->transform().position();
    const float d = glm::length(ai->destination() - pos);
    if (!(d < fleeDistance * 0.25f + ai->stoppingDistance || ai->isInDestination())) {
      settled = true;
      continue;
    }
    if (debugMode) engine.log().Info("Fleeing from a target");
    glm::vec3 dir = pos - target->transform().position();
    const float len = glm::length(dir);
    dir = len > 0.00001f ? dir / len : glm::vec3(0.0f);
    const float angle = static_cast<float>(engine.random().Range(-5 * i, 5 * i));
    dir = glm::angleAxis(glm::radians(angle), glm::vec3(0, 1, 0)) * dir;
    if (debugFleeDirection)
      engine.Service<DebugLines>().DrawRay(engine, pos, dir * fleeDistance, glm::vec4(1.0f, 0.92f, 0.016f, 1.0f),
                                           10.0f);
    ai->MoveTo(pos + dir * fleeDistance, fleeSpeed);
    ai->ForceUpdatePath(1.0f);
  }
  ai->SetLagiMundur(false);
}

}  // namespace brawl
