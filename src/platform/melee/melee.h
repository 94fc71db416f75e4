// The melee-combat and health layer: damage records, health, weapons, the weapon holder, ragdoll, object damage.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "platform/core/component.h"
#include "platform/core/event.h"
#include "platform/core/game_object.h"
#include "platform/core/object.h"

namespace brawl {

class Collider;
class Collision;

namespace melee {

// One blow: how much it takes off and how the victim reacts.
struct Damage {
  int damageValue = 15;
  bool ignoreReaction = false;
  bool activeRagdoll = false;
  Ref<GameObject> sender;  // who dealt it, when known
  Damage() = default;
  explicit Damage(int value, bool ignoreReactionFlag = false)
      : damageValue(value), ignoreReaction(ignoreReactionFlag) {}
};

// Anything that can be hurt.
class DamageReceiver {
 public:
  virtual ~DamageReceiver() = default;
  virtual void TakeDamage(const Damage& damage) = 0;
};

// Health of a character: raises onReceiveDamage for every blow, dies at 0 (the AI stops, the ragdoll takes over).
class HealthController : public Component, public DamageReceiver {
 public:
  int maxHealth = 100;
  // Animator state a blow that gets a reaction cross-fades to (the template names it; empty: none).
  std::string hitState;
  Event<const Damage&> onReceiveDamage;
  Event<> onDead;

  float currentHealth() const { return currentHealth_; }
  bool isDead() const { return dead_; }
  // Sets the maximum and refills health to it.
  void ChangeMaxHealth(int value);
  void TakeDamage(const Damage& damage) override;

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  float currentHealth_ = 0;
  bool dead_ = false;
  bool filled_ = false;
};

// A hand weapon; its damage record is what each hit deals.
class MeleeWeapon : public Component {
 public:
  Damage damage{15};
  Event<GameObject&> onDamageHit;
  // Deals the damage to target when its tag is among hitTags; false when nothing was hurt.
  bool Hit(GameObject& target, const std::vector<std::string>& hitTags, GameObject* attacker);
};

// Holds the character's weapons; the right-hand one appears once equipped, `equipDelay` seconds after creation.
class MeleeManager : public Component {
 public:
  Ref<GameObject> rightWeaponObject;  // inactive until equipped (template)
  float equipDelay = 0.0f;

  MeleeWeapon* rightWeapon() const { return right_.get(); }
  void EquipRightWeapon();
  void SetRightWeapon(MeleeWeapon* weapon) { right_ = Ref<MeleeWeapon>(weapon); }

  void Awake() override;

 private:
  Ref<MeleeWeapon> right_;
};

// Makes the character limp: the AI stops and the body is handed to physics.
class Ragdoll : public Component {
 public:
  bool startRagdolled = false;
  float fallImpulse = 2.0f;
  // Seconds after the fall when a dead body has settled: it stays lying where it is and leaves the physics (it
  // no longer slides, rolls or blocks anyone). Zero keeps it in the physics for good.
  float settleSeconds = 2.0f;
  Event<> onActivateRagdoll;

  bool isActive() const { return active_; }
  void ActivateRagdoll(const Damage& damage);
  void Start() override;

 private:
  void Settle();
  bool active_ = false;
};

// Damages objects with one of `tags` that touch this object (both solid contacts and trigger entries).
class ObjectDamage : public Component {
 public:
  Damage damage{10};
  std::vector<std::string> tags;  // empty: any object
  void OnCollisionEnter(const Collision& collision) override;
  void OnTriggerEnter(Collider& other) override;

 private:
  void Apply(GameObject& other);
};

// Inline: fighters check their target's tag every step.
inline bool HasTag(const std::vector<std::string>& tags, const std::string& tag) {
  for (const std::string& t : tags)
    if (t == tag) return true;
  return false;
}

}  // namespace melee
}  // namespace brawl
