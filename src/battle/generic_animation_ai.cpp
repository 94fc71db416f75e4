// GenericAnimationAI plays.
#include "battle/generic_animation_ai.h"

#include "platform/core/engine.h"
#include "platform/render/animator.h"
#include "platform/render/animation_names.h"

namespace brawl {

// Cross-fades the fighter's Animator to a named state. Each play sets triggerOnce but only
// PlayAnimation checks it, so a win or car-hit animation also blocks a later action, while those
// two can repeat.
void GenericAnimationAI::PlayAnimation() {
  if (triggerOnce) return;
  Play(animationClip);
}

void GenericAnimationAI::PlayAnimationMenang() { Play(animationClip); }

void GenericAnimationAI::PlayAnimationHitByCar() { Play(anim::kHitByCar); }

void GenericAnimationAI::Play(const std::string& state) {
  triggerOnce = true;
  // Raised before the Animator check, so listeners are told even when nothing can play.
  OnPlayAnimation.Invoke();
  engine().log().Info("hack animation");
  auto* animator = gameObject().GetComponent<Animator>();
  if (!Check(engine().log(), animator != nullptr, "GenericAnimationAI on '" + gameObject().name() + "': no Animator"))
    return;
  animator->CrossFadeInFixedTime(state, 0.1f);
}

}  // namespace brawl
