// carMove: a truck that drives straight ahead, throws the first fighter it hits into a ragdoll and then stops.
#pragma once

#include <string>

#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/time/routine.h"

namespace brawl {

class Rigidbody;
class TruckAudioPlayer;
enum class ForceMode;

class carMove : public Component {
 public:
  // Template settings kept for the truck's layout; driving does not read them.
  unsigned applyDamageLayer = 0;
  unsigned applyForceLayer = 0;
  float explosionForce = 0.0f;
  float minExplosionRadius = 0.0f;
  float maxExplosionRadius = 0.0f;
  float upwardsModifier = 1.0f;
  int forceMode = 0;
  Ref<GameObject> grenade;

  void Start() override;
  void Update() override;
  void OnCollisionEnter(const Collision& collision) override;

  Routine DelayedStart();
  void DestroyMe();

  bool driving() const { return start; }
  bool stopped() const { return alreadystop; }

 private:
  Ref<Rigidbody> m_Rigidbody;
  Ref<TruckAudioPlayer> audio;
  float m_Speed = 0.0f;
  bool start = false;
  bool alreadystop = false;
};

}  // namespace brawl
