// Health, weapons, the weapon holder, ragdoll, object damage and the fighter registry.
#include "platform/melee/melee.h"

#include <algorithm>
#include <cmath>

#include "platform/core/engine.h"
#include "platform/melee/ai_controller.h"
#include "platform/melee/melee_world.h"
#include "platform/melee/state_machine.h"
#include "platform/physics/physics.h"
#include "platform/render/animator.h"

namespace brawl::melee {

// ---------------------------------------------------------------- health

void HealthController::Awake() {
  // Health already set by ChangeMaxHealth, or filled by damage that came before Awake, is not
  // overwritten.
  if (!filled_) currentHealth_ = static_cast<float>(maxHealth);
  filled_ = true;
}
void HealthController::OnEnable() { engine().Service<MeleeWorld>().Add(this); }
void HealthController::OnDisable() {
  if (auto* w = engine().FindService<MeleeWorld>()) w->Remove(this);
}

// Refills to the new maximum and sets the dead flag from it directly: a positive value clears the
// flag, zero or less sets it without invoking onDead.
void HealthController::ChangeMaxHealth(int value) {
  maxHealth = value;
  currentHealth_ = static_cast<float>(value);
  filled_ = true;
  dead_ = value <= 0;
}

// Lowers health, then takes one of three courses: death, knockdown or a hit animation. Listeners
// of onReceiveDamage see the reduced health, but run before the death it may cause is recorded.
void HealthController::TakeDamage(const Damage& damage) {
  if (!filled_) Awake();
  currentHealth_ = std::max(0.0f, currentHealth_ - static_cast<float>(damage.damageValue));
  onReceiveDamage.Invoke(damage);
  auto* ragdoll = gameObject().GetComponent<Ragdoll>();
  // The flag makes death happen once; later blows to a dead object still reach onReceiveDamage.
  // The controller is halted before onDead, so those listeners already find it stopped.
  if (!dead_ && currentHealth_ <= 0) {
    dead_ = true;
    if (auto* ai = gameObject().GetComponent<AIController>()) ai->Halt();
    onDead.Invoke();
    if (ragdoll) ragdoll->ActivateRagdoll(damage);
  } else if (damage.activeRagdoll && ragdoll) {
    ragdoll->ActivateRagdoll(damage);
  } else if (!damage.ignoreReaction && !dead_) {
    if (auto* an = gameObject().GetComponent<Animator>(); an && !hitState.empty() && an->HasState(hitState))
      an->CrossFadeInFixedTime(hitState, 0.05f);
  }
}

// ---------------------------------------------------------------- weapons

bool MeleeWeapon::Hit(GameObject& target, const std::vector<std::string>& hitTags, GameObject* attacker) {
  // The tag is read from the object struck, while the receiver may sit on one of its parents.
  if (!HasTag(hitTags, target.tag())) return false;
  auto* receiver = target.GetComponentInParent<DamageReceiver>();
  if (!receiver) return false;
  // Works on a copy, so the sender is not left behind in the weapon's own settings.
  Damage d = damage;
  d.sender = Ref<GameObject>(attacker);
  // Damage handlers may destroy the target, so it is held through a Ref and onDamageHit is skipped
  // when it is gone.
  Ref<GameObject> alive(&target);
  receiver->TakeDamage(d);
  if (GameObject* t = alive.get()) onDamageHit.Invoke(*t);
  return true;
}

void MeleeManager::Awake() {
  if (equipDelay <= 0)
    EquipRightWeapon();
  else
    Invoke([this] { EquipRightWeapon(); }, equipDelay, "EquipRightWeapon");
}

// Without a weapon object right_ stays as it was; a fighter with no right weapon has its Attack
// refused.
void MeleeManager::EquipRightWeapon() {
  GameObject* w = rightWeaponObject.get();
  if (!w) return;
  w->SetActive(true);
  right_ = Ref<MeleeWeapon>(w->GetComponentInChildren<MeleeWeapon>(true));
}

// ---------------------------------------------------------------- ragdoll

void Ragdoll::Start() {
  // This damage names no sender, so the direction of the fall comes from the body's own facing.
  if (startRagdolled && !active_) ActivateRagdoll(Damage(0, true));
}

// Takes the body away from steering, state machine and animator and hands it to the physics. A
// second call while active does nothing, so a killing blow on a body already down adds no new
// impulse.
void Ragdoll::ActivateRagdoll(const Damage& damage) {
  if (active_) return;
  active_ = true;
  GameObject& me = gameObject();
  // Must come before the impulse below, because Halt zeroes the ground velocity.
  if (auto* ai = me.GetComponent<AIController>()) ai->Halt();
  if (auto* fsm = me.GetComponent<StateMachineController>()) fsm->SetEnabled(false);
  if (auto* an = me.GetComponent<Animator>()) an->SetEnabled(false);
  if (auto* rb = me.GetComponent<Rigidbody>()) {
    rb->SetFreezeRotation(false);
    rb->isKinematic = false;
    rb->ApplySettings();
    // Tip the body away from whoever hit it (forward when nobody did) so it falls.
    glm::vec3 away = -me.transform().forward();
    if (GameObject* s = damage.sender.get()) {
      glm::vec3 d = me.transform().position() - s->transform().position();
      d.y = 0;
      // When both stand on the same spot there is no direction to normalize, and the default
      // stays.
      if (glm::length(d) > 1e-4f) away = glm::normalize(d);
    }
    rb->AddForce(away * fallImpulse + glm::vec3(0, 0.5f, 0), ForceMode::VelocityChange);
    // Up crossed with the push gives a level axis that carries the head along the push: for a push
    // along +z the axis is +x, which turns up towards +z.
    const glm::vec3 axis = glm::cross(glm::vec3(0, 1, 0), away);
    rb->SetAngularVelocity(axis * 3.0f);
  }
  if (settleSeconds > 0) Invoke([this] { Settle(); }, settleSeconds, "Settle");
  onActivateRagdoll.Invoke();
}

// Ends the physics of a dead body once it has come to rest, rescheduling itself until then. A
// living one is looked at again after settleSeconds, a dead one still in motion after 0.25 s.
void Ragdoll::Settle() {
  GameObject& me = gameObject();
  // A body knocked down but still alive (a truck's push) stays in the physics: it may yet slide off the field.
  if (auto* health = me.GetComponent<HealthController>(); health && !health->isDead()) {
    Invoke([this] { Settle(); }, settleSeconds, "Settle");
    return;
  }
  // Only a body that lies on something: one still flying (thrown off the field by a truck) lands first.
  auto* collider = me.GetComponent<Collider>();
  auto* rb = me.GetComponent<Rigidbody>();
  // Without a collider or a rigidbody contact cannot be judged, so the body counts as lying at
  // once.
  const bool lying = !collider || !rb ||
                     (engine().Service<PhysicsWorld>().IsTouchingSolid(*collider) && std::abs(rb->velocity().y) < 1.0f);
  if (!lying) {
    Invoke([this] { Settle(); }, 0.25, "Settle");
    return;
  }
  if (rb) {
    rb->SetVelocity(glm::vec3(0.0f));
    rb->SetAngularVelocity(glm::vec3(0.0f));
  }
  if (collider) collider->SetEnabled(false);
}

// ---------------------------------------------------------------- object damage

void ObjectDamage::OnCollisionEnter(const Collision& collision) { Apply(collision.gameObject()); }
void ObjectDamage::OnTriggerEnter(Collider& other) { Apply(other.gameObject()); }

// An empty tag list lets any object through. The sender is this object, so a ragdoll it causes
// tips away from it.
void ObjectDamage::Apply(GameObject& other) {
  if (!tags.empty() && !HasTag(tags, other.tag())) return;
  auto* receiver = other.GetComponentInParent<DamageReceiver>();
  if (!receiver) return;
  Damage d = damage;
  d.sender = Ref<GameObject>(&gameObject());
  receiver->TakeDamage(d);
}

// ---------------------------------------------------------------- registry

MeleeWorld::MeleeWorld(Engine& engine) : engine_(engine) {
  // Only marks the grid as out of date on a fixed step, because positions move; the rebuild itself
  // is left to Refresh.
  stepperId_ = engine_.AddFixedStepper([this] { stale_ = true; });
}
// The hook captures this object and must not outlive it.
MeleeWorld::~MeleeWorld() { engine_.RemoveHook(stepperId_); }

void MeleeWorld::Add(AIController* ai) {
  if (std::find(fighters_.begin(), fighters_.end(), ai) == fighters_.end()) fighters_.push_back(ai);
  stale_ = true;
}
// The grid slots hold plain pointers, so a removal has to mark them stale as well.
void MeleeWorld::Remove(AIController* ai) {
  std::erase(fighters_, ai);
  stale_ = true;
}
// Health targets are kept in a plain list outside the grid, so no stale mark is needed. Adding one
// twice has no effect.
void MeleeWorld::Add(HealthController* h) {
  if (std::find(targets_.begin(), targets_.end(), h) == targets_.end()) targets_.push_back(h);
}
void MeleeWorld::Remove(HealthController* h) { std::erase(targets_, h); }

// Rebuilds the grid as one sorted array instead of a container per cell. Halted fighters are left
// out, so the dead and the knocked down push nobody aside.
void MeleeWorld::Refresh() {
  stale_ = false;
  cells_.clear();
  cells_.reserve(fighters_.size());
  for (std::size_t i = 0; i < fighters_.size(); ++i) {
    AIController* ai = fighters_[i];
    if (ai->halted()) continue;
    const glm::vec3 p = ai->transform().position();
    const int cx = Cell(p.x), cz = Cell(p.z);
    cells_.push_back(Slot{Key(cx, cz), cx, cz, i, ai, p});
  }
  // The registration index breaks ties within a cell, which makes the order repeatable; std::sort
  // alone does not promise that for equal keys.
  std::sort(cells_.begin(), cells_.end(),
            [](const Slot& a, const Slot& b) { return a.key != b.key ? a.key < b.key : a.order < b.order; });
}

// Returns a half-open range of indices into cells_, valid only while the array stays sorted by
// key. An empty cell gives two equal indices.
std::pair<std::size_t, std::size_t> MeleeWorld::Range(std::int64_t key) const {
  auto lo =
      std::lower_bound(cells_.begin(), cells_.end(), key, [](const Slot& s, std::int64_t k) { return s.key < k; });
  auto hi = std::upper_bound(lo, cells_.end(), key, [](std::int64_t k, const Slot& s) { return k < s.key; });
  return {static_cast<std::size_t>(lo - cells_.begin()), static_cast<std::size_t>(hi - cells_.begin())};
}

}  // namespace brawl::melee
