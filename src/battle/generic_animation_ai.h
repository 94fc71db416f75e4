// GenericAnimationAI: plays a fighter's action animation once, and its win and hit-by-car animations on demand.
#pragma once

#include <string>

#include "platform/core/component.h"
#include "platform/melee/melee.h"

namespace brawl {

class GenericAnimationAI : public Component {
 public:
  std::string actionInput;
  std::string animationClip;
  std::string animationHitByCarClip;
  float animationEnd = 0;
  Event<> OnPlayAnimation;
  Event<> OnEndAnimation;
  bool isPlaying = false;
  bool triggerOnce = false;

  void TriggerAnimation() { PlayAnimation(); }
  void PlayAnimation();
  void PlayAnimationMenang();
  void PlayAnimationHitByCar();

 private:
  void Play(const std::string& state);
};

}  // namespace brawl
