// State machine of a character: states run action nodes on enter, update and exit; transitions ask decision nodes.
#pragma once

#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/time/clock.h"

namespace brawl::melee {

class AIController;
class HealthController;
class MeleeAIController;
class StateMachineController;

enum class FSMExecution { OnStateEnter, OnStateUpdate, OnStateExit };

class DecisionNode {
 public:
  virtual ~DecisionNode() = default;
  virtual std::string categoryName() const { return ""; }
  virtual std::string defaultName() const = 0;
  virtual bool Decide(StateMachineController& controller) = 0;
};

class ActionNode {
 public:
  virtual ~ActionNode() = default;
  virtual std::string categoryName() const { return ""; }
  virtual std::string defaultName() const = 0;
  virtual void DoAction(StateMachineController& controller, FSMExecution execution) = 0;
};

struct FSMCondition {
  std::shared_ptr<DecisionNode> decision;
  bool expected = true;
};

// Taken when every condition answers as expected, and not again within `cooldown` seconds.
struct FSMTransition {
  std::vector<FSMCondition> conditions;
  std::string to;
  float cooldown = 0;
};

struct FSMState {
  std::string name;
  std::vector<std::shared_ptr<ActionNode>> actions;
  std::vector<FSMTransition> transitions;
};

// A graph shared by every character of a template; the first state is the entry state.
class StateMachine {
 public:
  std::vector<FSMState> states;
  FSMState& AddState(const std::string& name) {
    states.push_back(FSMState{name, {}, {}});
    return states.back();
  }
  int IndexOf(const std::string& name) const;
};

// A named timer of one controller. Asking it adds the frame time; it answers true (and restarts from 0)
// once the time gathered before the question exceeds `seconds`.
struct FSMTimer {
  float value = 0;
  bool Ask(float seconds, float frameTime) {
    if (value > seconds) {
      value = 0;
      return true;
    }
    value += frameTime;
    return false;
  }
};

class StateMachineController : public Component {
 public:
  std::shared_ptr<const StateMachine> machine;

  // The AI and health controllers of this character, looked up once (the nodes ask for them every step).
  // Inline: every node asks every step, and after the first step the answer is at hand.
  AIController* aiController() const {
    LookUp();
    return ai_.get();
  }
  MeleeAIController* meleeController() const {
    LookUp();
    return melee_.get();
  }
  HealthController* health() const {
    LookUp();
    return health_.get();
  }
  const std::string& currentStateName() const;
  float timeInState() const;
  // Timers live as long as the controller; the reference stays valid.
  FSMTimer& Timer(const std::string& name) { return timers_[name]; }
  // The same timer, for a node that names it by a constant: found by the constant's address after the first ask.
  FSMTimer& Timer(const char* constantName);
  bool HasTimerPassed(const std::string& name, float seconds);

  void Start() override;
  void Update() override;

 private:
  void Enter(int state);
  int current_ = -1;
  Micros enteredAt_ = 0;  // on the engine's integer clock
  std::map<std::string, FSMTimer> timers_;
  // When each transition last fired, by state and then transition index (kNever: not yet).
  static constexpr Micros kNever = std::numeric_limits<Micros>::min();
  std::vector<std::vector<Micros>> lastFired_;
  Micros& LastFired(int state, std::size_t transition) {
    const auto s = static_cast<std::size_t>(state);
    if (s < lastFired_.size() && transition < lastFired_[s].size()) return lastFired_[s][transition];
    return AddLastFired(state, transition);
  }
  Micros& AddLastFired(int state, std::size_t transition);
  std::vector<std::pair<const char*, FSMTimer*>> timersByConstant_;
  mutable Ref<AIController> ai_;
  mutable Ref<MeleeAIController> melee_;
  mutable Ref<HealthController> health_;
  mutable bool looked_ = false;
  // Looked up again while missing (a part added later is found then); a part once found is kept while it lives.
  void LookUp() const {
    if (!looked_ || !ai_ || !health_) FindParts();
  }
  void FindParts() const;
};

// Built-in nodes the templates combine with the game's own.
class CombatAction : public ActionNode {
 public:
  std::string defaultName() const override { return "Combat"; }
  void DoAction(StateMachineController& controller, FSMExecution execution) override;
};
class HealthBelowDecision : public DecisionNode {
 public:
  explicit HealthBelowDecision(float f) : fraction(f) {}
  float fraction;
  std::string defaultName() const override { return "HealthBelow"; }
  bool Decide(StateMachineController& controller) override;
};
class TimeInStateDecision : public DecisionNode {
 public:
  explicit TimeInStateDecision(float s) : seconds(s) {}
  float seconds;
  std::string defaultName() const override { return "TimeInState"; }
  bool Decide(StateMachineController& controller) override;
};

}  // namespace brawl::melee
