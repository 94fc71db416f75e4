// State machine stepping: transitions first, then the current state's update actions.
#include "platform/melee/state_machine.h"

#include "platform/core/engine.h"
#include "platform/melee/ai_controller.h"
#include "platform/melee/melee.h"

namespace brawl::melee {

// Advances a character's state graph: each Update tries the current state's transitions in list
// order and takes the first whose cooldown and conditions allow it, or else runs the state's
// update actions. Start enters state 0, and Enter moves between states and stamps the clock that
// timeInState reads. Decision and action nodes get the controller back as an argument and reach
// health, AI and timers through it.
int StateMachine::IndexOf(const std::string& name) const {
  for (std::size_t i = 0; i < states.size(); ++i)
    if (states[i].name == name) return static_cast<int>(i);
  return -1;
}

// The melee pointer is a cast of the AI just found, so the two are refreshed together, while
// health may also sit on a parent object.
void StateMachineController::FindParts() const {
  looked_ = true;
  if (!ai_) {
    ai_ = Ref<AIController>(gameObject().GetComponent<AIController>());
    melee_ = Ref<MeleeAIController>(dynamic_cast<MeleeAIController*>(ai_.get()));
  }
  if (!health_) health_ = Ref<HealthController>(gameObject().GetComponentInParent<HealthController>());
}

FSMTimer& StateMachineController::Timer(const char* constantName) {
  // Compares addresses, not text. Equal text at another address only adds a second entry that
  // points to the same timer.
  for (auto& [name, timer] : timersByConstant_)
    if (name == constantName) return *timer;
  FSMTimer& timer = timers_[constantName];  // map nodes keep their place
  timersByConstant_.emplace_back(constantName, &timer);
  return timer;
}

const std::string& StateMachineController::currentStateName() const {
  static const std::string none;
  if (!machine || current_ < 0) return none;
  return machine->states[current_].name;
}

float StateMachineController::timeInState() const {
  return static_cast<float>(ToSeconds(engine().time().scaledMicros() - enteredAt_));
}

bool StateMachineController::HasTimerPassed(const std::string& name, float seconds) {
  // With 0.5 seconds and frames of 0.2, three asks gather 0.6 and the fourth answers true.
  return Timer(name).Ask(seconds, engine().time().deltaTime());
}

Micros& StateMachineController::AddLastFired(int state, std::size_t transition) {
  if (lastFired_.size() <= static_cast<std::size_t>(state)) lastFired_.resize(state + 1);
  std::vector<Micros>& times = lastFired_[state];
  if (times.size() <= transition) times.resize(transition + 1, kNever);
  return times[transition];
}

// Needs a valid index. Re-entering the current state also runs its exit and enter actions and
// restarts its time.
void StateMachineController::Enter(int state) {
  if (current_ >= 0)
    for (auto& a : machine->states[current_].actions) a->DoAction(*this, FSMExecution::OnStateExit);
  current_ = state;
  enteredAt_ = engine().time().scaledMicros();
  for (auto& a : machine->states[current_].actions) a->DoAction(*this, FSMExecution::OnStateEnter);
}

void StateMachineController::Start() {
  if (machine && !machine->states.empty() && current_ < 0) Enter(0);
}

void StateMachineController::Update() {
  if (!machine || current_ < 0) return;
  AIController* ai = aiController();
  if (ai && ai->halted()) return;
  const Micros now = engine().time().scaledMicros();
  const FSMState& state = machine->states[current_];
  for (std::size_t t = 0; t < state.transitions.size(); ++t) {
    const FSMTransition& tr = state.transitions[t];
    if (tr.cooldown > 0) {
      const Micros last = LastFired(current_, t);
      // kNever is tested first so that it never enters the subtraction.
      if (last != kNever && now - last < AtLeastMicros(tr.cooldown)) continue;
    }
    bool all = true;
    // A condition without a decision fails; an empty list passes.
    for (auto& c : tr.conditions)
      if (!c.decision || c.decision->Decide(*this) != c.expected) {
        all = false;
        break;
      }
    if (!all) continue;
    // The target state is looked up by name only for a transition that fires.
    const int to = machine->IndexOf(tr.to);
    // An unknown target name neither fires nor starts a cooldown, and later transitions are still
    // tried.
    if (to >= 0) {
      // Stamped before Enter changes current_.
      LastFired(current_, t) = now;
      Enter(to);
      // The new state gets its first update action on a later Update.
      return;
    }
  }
  for (auto& a : state.actions) a->DoAction(*this, FSMExecution::OnStateUpdate);
}

void CombatAction::DoAction(StateMachineController& controller, FSMExecution execution) {
  if (execution != FSMExecution::OnStateUpdate) return;
  if (auto* m = controller.meleeController()) m->UpdateCombat();
}

bool HealthBelowDecision::Decide(StateMachineController& controller) {
  auto* h = controller.health();
  // Strictly below: at a fraction of 0.5 and a maximum of 100, 50 answers false and 49 true.
  return h && h->maxHealth > 0 && h->currentHealth() / static_cast<float>(h->maxHealth) < fraction;
}

bool TimeInStateDecision::Decide(StateMachineController& controller) { return controller.timeInState() >= seconds; }

}  // namespace brawl::melee
