// Animator: named states with timed cross-fades and boolean parameters, read by the window to pose a model.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/core/component.h"

namespace brawl {

class Animator : public Component {
 public:
  // States the model has (set by its template); the first is where it starts.
  std::vector<std::string> states;
  float speed = 1.0f;

  bool HasState(const std::string& name) const;
  void SetBool(const std::string& name, bool value) { bools_[name] = value; }
  // Where the parameter is kept (made false if new), for a caller that sets it every step: parameters are never
  // removed, so the reference stays valid as long as the animator.
  bool& BoolSlot(const std::string& name) { return bools_[name]; }
  // False for a parameter never set.
  bool GetBool(const std::string& name) const;
  const std::map<std::string, bool>& bools() const { return bools_; }

  // Switches at once; an unknown state logs an error and changes nothing.
  void Play(const std::string& state);
  // Blends into the state over `seconds` of game time, whatever the animation speed.
  void CrossFadeInFixedTime(const std::string& state, float seconds);

  // The state being left while a fade runs, else the state shown.
  const std::string& currentState() const { return current_.empty() && !states.empty() ? states.front() : current_; }
  // The state a fade is heading to (empty when none runs).
  const std::string& nextState() const { return next_; }
  bool isInTransition() const { return !next_.empty(); }
  // Blend weight of the next state, 0..1.
  float transitionProgress() const { return fade_ > 0 ? elapsed_ / fade_ : 0.0f; }

  void Awake() override;
  void Update() override;

 private:
  std::map<std::string, bool> bools_;
  std::string current_, next_;
  float fade_ = 0, elapsed_ = 0;
};

}  // namespace brawl
