// Animator state switching and cross-fade timing.
#include "platform/render/animator.h"

#include <algorithm>

#include "platform/core/engine.h"

namespace brawl {

bool Animator::HasState(const std::string& name) const {
  return std::find(states.begin(), states.end(), name) != states.end();
}

bool Animator::GetBool(const std::string& name) const {
  auto it = bools_.find(name);
  return it != bools_.end() && it->second;
}

void Animator::Awake() {
  if (current_.empty() && !states.empty()) current_ = states.front();
}

void Animator::Play(const std::string& state) {
  if (!HasState(state)) {
    engine().log().Error("Animator: state \"" + state + "\" could not be found");
    return;
  }
  current_ = state;
  // A fade still pending would otherwise finish in a later Update and replace this state.
  next_.clear();
  fade_ = elapsed_ = 0;
}

void Animator::CrossFadeInFixedTime(const std::string& state, float seconds) {
  if (!HasState(state)) {
    engine().log().Error("Animator: state \"" + state + "\" could not be found");
    return;
  }
  if (seconds <= 0) return Play(state);
  // current_ is left alone, so a fade begun during another starts over from the state still being
  // left: Attack asked for halfway from Idle to Walk blends from Idle at weight 0.
  next_ = state;
  fade_ = seconds;
  elapsed_ = 0;
}

void Animator::Update() {
  if (next_.empty()) return;
  elapsed_ += engine().time().deltaTime();
  // The tolerance completes a fade whose summed frame times fall a rounding error short of its
  // length, instead of holding it one more frame.
  if (elapsed_ + 1e-6f >= fade_) {
    current_ = next_;
    next_.clear();
    fade_ = elapsed_ = 0;
  }
}

}  // namespace brawl
