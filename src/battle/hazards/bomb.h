// bomb: a field bomb that pushes every nearby body away when a defender walks into it or anything enters its zone.
#pragma once

#include "platform/core/component.h"
#include "platform/core/event.h"
#include "platform/core/object.h"
#include "platform/time/routine.h"

namespace brawl {

class AudioSource;

class bomb : public Component {
 public:
  Ref<GameObject> exp;
  float expForce = 0.0f;
  float radius = 0.0f;
  int c = 0;
  // Raised for every body a knock-back pushes (for observers such as the balance lab).
  Event<GameObject&> onPushed;

  void Start() override;
  void OnCollisionEnter(const Collision& collision) override;
  void OnTriggerEnter(Collider& other) override;

  void KnockBack();
  void Ledak();
  Routine functionName();
  void SetC(int val) { c = val; }
  void CrashPlayer(Collider&) {}

 private:
  Ref<AudioSource> soundBomb;
};

}  // namespace brawl
