// Steering on the field's plane with separation, target seeking and timed melee swings.
#include "platform/melee/ai_controller.h"

#include <algorithm>
#include <cmath>

#include "platform/core/engine.h"
#include "platform/melee/melee.h"
#include "platform/melee/melee_world.h"
#include "platform/melee/state_machine.h"
#include "platform/physics/physics.h"
#include "platform/render/animator.h"

namespace brawl::melee {

namespace {
// Drops the height, so the distances, speeds and headings built on it depend on x and z alone.
glm::vec3 Flat(glm::vec3 v) { return {v.x, 0.0f, v.z}; }

// std::fmod(x, 360) without the library call. fmod is exact, and so is this: a float is m * 2^e with |m| < 2^24, so
// x / 360 is either a whole number or at least 2^-24 of itself away from one, and the division in double (good to
// 2^-53) truncates to the same quotient; quotient times 360 and the difference are then exact in double too.
float Mod360(float x) {
  // The test is negated so that NaN, which fails every comparison, also takes the library path.
  // Below the limit the quotient fits a long long with room to spare.
  if (!(std::abs(x) < 1e15f)) return std::fmod(x, 360.0f);  // also NaN and infinities
  const double d = static_cast<double>(x);
  const auto q = static_cast<long long>(d / 360.0);
  const auto r = static_cast<float>(d - 360.0 * static_cast<double>(q));
  // Subtracting equal values gives +0, so the sign of x is put back as fmod does: -720 yields -0.
  return r == 0.0f ? std::copysign(0.0f, x) : r;
}

// The heading about y in degrees, [0, 360): the same arithmetic as eulerAngles().y, without the other two angles
// (a fighter only turns about y, so they are never needed here).
float Heading(const Transform& t) {
  const glm::quat q = glm::normalize(t.rotation());
  const float qxx = q.x * q.x, qyy = q.y * q.y, qxz = q.x * q.z, qyz = q.y * q.z, qwx = q.w * q.x, qwy = q.w * q.y;
  // Near a pitch of 90 degrees up or down both atan2 arguments below shrink towards zero and the
  // heading loses meaning, so the full conversion decides. The negated test sends NaN there too.
  if (!(std::abs(std::clamp(-(2.0f * (qyz - qwx)), -1.0f, 1.0f)) < 0.9999f)) return t.eulerAngles().y;
  float w = Mod360(glm::degrees(std::atan2(2.0f * (qxz + qwy), 1.0f - 2.0f * (qxx + qyy))));
  if (w < 0) w += 360.0f;
  // Keeps the result below 360 after the shift above: -0.0001 becomes 359.9999 and then 0, while
  // -90 simply becomes 270.
  if (w >= 359.9995f) w = 0;
  return w;
}
float FlatDistance(const glm::vec3& a, const glm::vec3& b) { return glm::length(Flat(a - b)); }
}  // namespace

// ---------------------------------------------------------------- steering

void AIController::Awake() {
  body_ = Ref<Rigidbody>(gameObject().GetComponent<Rigidbody>());
  health_ = Ref<HealthController>(gameObject().GetComponentInParent<HealthController>());
  animator_ = Ref<Animator>(gameObject().GetComponent<Animator>());
  // Starting at its own position, a controller that was never given a MoveTo has nowhere to go.
  destination_ = transform().position();
}
HealthController* AIController::health() const { return health_.get(); }
Rigidbody* AIController::body() const { return body_.get(); }

void AIController::OnEnable() {
  world_ = &engine().Service<MeleeWorld>();
  world_->Add(this);
}
void AIController::OnDisable() {
  // Unlike OnEnable, this tolerates an engine without the registry; there is then nothing to
  // leave.
  if (auto* w = engine().FindService<MeleeWorld>()) w->Remove(this);
}

float AIController::SpeedOf(MovementSpeed s) const {
  switch (s) {
    case MovementSpeed::Idle:
      return 0.0f;
    case MovementSpeed::Walking:
      return walkSpeed;
    case MovementSpeed::Running:
      return runSpeed;
    case MovementSpeed::Sprinting:
      return sprintSpeed;
  }
  // Reached only by a value outside the enumerators.
  return walkSpeed;
}

// Only records the order. FixedUpdate reads it on its next run, so a later call before then simply
// replaces this one.
void AIController::MoveTo(const glm::vec3& destination, MovementSpeed speed) {
  destination_ = destination;
  speed_ = speed;
}

bool AIController::isInDestination() const { return remainingDistance() <= stoppingDistance; }
float AIController::remainingDistance() const { return FlatDistance(destination_, transform().position()); }

// Stores a deadline in scaled time; a second call replaces the first, even with an earlier one.
void AIController::ForceUpdatePath(float seconds) {
  forcedUntil_ = engine().time().scaledMicros() + AtLeastMicros(seconds);
}
bool AIController::isPathForced() const { return engine().time().scaledMicros() < forcedUntil_; }

// Removes ground speed but keeps the vertical part, so a body in the air goes on falling. Nothing
// in this class clears halted_ again, and both FixedUpdate methods return early once it is set.
void AIController::Halt() {
  halted_ = true;
  moving_ = false;
  if (Rigidbody* rb = body_.get()) {
    const glm::vec3 v = rb->velocity();
    rb->SetVelocity({0.0f, v.y, 0.0f});
  }
  ShowMoving(false);
}

void AIController::ShowMoving(bool moving) {
  Animator* an = animator_.get();
  if (!an || movingParameter.empty()) return;
  // The slot is looked up again when either the animator or the parameter name differs from the
  // cached pair, so changing movingParameter at run time takes effect on the next call.
  if (movingSlotOf_ != an || movingSlotName_ != movingParameter) {
    movingSlot_ = &an->BoolSlot(movingParameter);
    movingSlotOf_ = an;
    movingSlotName_ = movingParameter;
  }
  *movingSlot_ = moving;
}

void AIController::FixedUpdate() {
  if (halted_ || manual) return;
  if (health_ && health_->isDead()) return Halt();
  const float dt = engine().time().fixedDeltaTime();
  const glm::vec3 pos = transform().position();
  glm::vec3 desired(0.0f);
  const glm::vec3 to = Flat(destination_ - pos);
  const float dist = glm::length(to);
  const float speed = SpeedOf(speed_);
  // The speed is limited to what would reach the stopping ring in exactly one step, which prevents
  // overshooting and jitter. With a stopping distance of 1, a distance of 1.05 and a step of 0.02
  // s, that is 2.5 instead of a run of 3.5.
  if (dist > stoppingDistance && speed > 0) desired = to / dist * std::min(speed, (dist - stoppingDistance) / dt);

  // Keep clear of neighbours; a stronger push the closer they stand.
  glm::vec3 push(0.0f);
  if (separationRadius > 0)
    world_->ForNeighbours(pos, separationRadius, [&](AIController* other, const glm::vec3& p) {
      if (other == this) return;
      glm::vec3 d = Flat(pos - p);
      const float len = glm::length(d);
      if (len >= separationRadius) return;
      // Two characters on the same spot have no direction between them. Comparing addresses gives
      // the two opposite signs, so they part instead of sliding along together.
      if (len < 1e-4f)
        d = glm::vec3(1, 0, 0) * (other < this ? 1.0f : -1.0f);
      else
        d /= len;
      // The weight falls linearly to zero at the radius: 0.55 apart with a radius of 1.1 gives
      // 0.5, which the default strength turns into a speed of 1.
      push += d * (1.0f - len / separationRadius);
    });
  glm::vec3 v = desired + push * separationStrength;
  // Based on at least the walking speed, so an idle character can still be pushed aside: at most
  // 1.875 with the defaults, against 4.375 while running.
  const float cap = std::max(speed, walkSpeed) * 1.25f;
  if (glm::length(v) > cap) v = glm::normalize(v) * cap;
  // Taken from the wanted motion without the push, so a standing fighter nudged by neighbours
  // neither shows walking nor turns away from its look point.
  moving_ = glm::length(desired) > 0.05f;

  if (Rigidbody* rb = body_.get()) {
    const glm::vec3 now = rb->velocity();
    // Both terms are flat, so adding the change leaves the vertical velocity to the physics. With
    // the default acceleration and a step of 0.02 s, ground speed shifts by at most 0.6 per step.
    glm::vec3 change = v - Flat(now);
    const float maxChange = acceleration * dt;
    if (glm::length(change) > maxChange) change = glm::normalize(change) * maxChange;
    rb->SetVelocity(now + change);
  } else {
    transform().SetPosition(pos + v * dt);
  }

  // Turn towards the way we go, or towards what we look at while standing.
  glm::vec3 face(0.0f);
  if (moving_)
    face = desired;
  else if (hasLook_)
    face = Flat(look_ - pos);
  if (glm::length(face) > 1e-4f) {
    // With x first, heading 0 points along +z and 90 along +x, matching the rotation about y set
    // below.
    const float want = glm::degrees(std::atan2(face.x, face.z));
    const float have = Heading(transform());
    // Picks the shorter way round. Wanting 10 while at 350 gives 200 after the modulo and so +20,
    // not -340. The 540 keeps the argument from going negative, since want is at least -180 and
    // have is below 360.
    float delta = Mod360(want - have + 540.0f) - 180.0f;
    const float maxTurn = turnSpeed * dt;
    delta = std::clamp(delta, -maxTurn, maxTurn);
    // Built from the heading alone, so any tilt the character had picked up is dropped here.
    transform().SetRotation(glm::angleAxis(glm::radians(have + delta), glm::vec3(0, 1, 0)));
  }
  ShowMoving(moving_);
}

// ---------------------------------------------------------------- melee fighter

void MeleeAIController::Start() {
  melee_ = Ref<MeleeManager>(gameObject().GetComponent<MeleeManager>());
  drivenByStateMachine_ = gameObject().GetComponent<StateMachineController>() != nullptr;
  // Fighters of one template should not all swing in the same step.
  const Micros now = engine().time().scaledMicros();
  // The first swing waits a random time of up to half a cooldown, 0.6 s with the defaults.
  nextAttack_ = now + AtLeastMicros(engine().random().Range(0.0f, attackCooldown * 0.5f));
  nextRetarget_ = now;
}

bool MeleeAIController::IsValidTarget(GameObject* o) const {
  if (!o) return false;
  return IsValidTarget(o, o->GetComponent<HealthController>(), o->GetComponent<Ragdoll>());
}

// Remembers the component lookups for one object and repeats them when the object or its component
// revision differs. Activity, tag, death and ragdoll state are still tested on each call, because
// they can change without a new revision.
bool MeleeAIController::IsKeptTargetValid(GameObject* o) {
  if (!o) return false;
  if (kept_.object != o || kept_.revision != o->componentsRevision())
    kept_ = {o, o->componentsRevision(), o->GetComponent<HealthController>(), o->GetComponent<Ragdoll>()};
  return IsValidTarget(o, kept_.health, kept_.ragdoll);
}

// A missing health or ragdoll does not rule a target out; only a dead health or an active ragdoll
// does.
bool MeleeAIController::IsValidTarget(GameObject* o, HealthController* h, Ragdoll* r) const {
  if (o == &gameObject() || !o->activeInHierarchy()) return false;
  if (!HasTag(detectionTags, o->tag())) return false;
  if (h && h->isDead()) return false;
  if (r && r->isActive()) return false;
  return true;
}

GameObject* MeleeAIController::FindTarget() const {
  const glm::vec3 pos = transform().position();
  GameObject* best = nullptr;
  // Squared, to compare with the squared distances below without a root. The strict comparison
  // leaves out a target exactly at the range and keeps the earlier of two equally near ones.
  float bestDist = detectionRange * detectionRange;
  for (HealthController* h : engine().Service<MeleeWorld>().targets()) {
    if (h->isDead()) continue;
    GameObject* o = &h->gameObject();
    const glm::vec3 d = Flat(o->transform().position() - pos);
    const float dd = glm::dot(d, d);
    // Distance first: the tag and component checks cost more and only matter for a closer candidate.
    if (dd < bestDist && IsValidTarget(o)) {
      bestDist = dd;
      best = o;
    }
  }
  return best;
}

void MeleeAIController::UpdateCombat() {
  if (halted_ || manual) return;
  const Micros now = engine().time().scaledMicros();
  GameObject* target = target_.get();
  if (!IsKeptTargetValid(target)) target = nullptr;
  // Without a valid target the search runs on every call; with one, it waits for retargetInterval
  // and may then switch to a nearer one.
  if (!target || now >= nextRetarget_) {
    target = FindTarget();
    nextRetarget_ = now + AtLeastMicros(retargetInterval);
  }
  if (target != target_.get()) target_ = Ref<GameObject>(target);  // kept: no reference count traffic
  const glm::vec3 pos = transform().position();
  if (!target) {
    inReach_ = false;
    MoveTo(pos, MovementSpeed::Idle);
    ClearLook();
    return;
  }
  const glm::vec3 tp = target->transform().position();
  LookAt(tp);
  if (FlatDistance(tp, pos) > attackDistance) {
    inReach_ = false;
    MoveTo(tp, chaseSpeed);
  } else {
    // Drawn only on the step that enters reach, and again after leaving and returning. Taking the
    // maximum means the delay can never shorten a cooldown still running.
    if (!inReach_ && reactionTime > 0) {
      nextAttack_ = std::max(nextAttack_, now + AtLeastMicros(engine().random().Range(0.0f, reactionTime)));
    }
    inReach_ = true;
    MoveTo(pos, MovementSpeed::Idle);
    Attack();
  }
}

// Only starts the swing and its timers; the blow falls later, when FixedUpdate sees hitAt_ pass.
// UpdateCombat can call this on each step in reach, since it refuses while swinging or cooling
// down.
bool MeleeAIController::Attack() {
  const Micros now = engine().time().scaledMicros();
  if (halted_ || swinging_ || now < nextAttack_) return false;
  MeleeManager* m = melee_.get();
  if (!m || !m->rightWeapon()) return false;
  swinging_ = true;
  ++swings_;
  hitAt_ = now + AtLeastMicros(hitDelay);
  // The upper clamp keeps the shortest cooldown at a tenth of the nominal one. The default 0.15
  // turns 1.2 s into 1.02 to 1.38 s; manual swings keep the exact value.
  const float spread = manual ? 0.0f : std::clamp(cooldownSpread, 0.0f, 0.9f);
  const float cooldown =
      spread > 0 ? attackCooldown * engine().random().Range(1.0f - spread, 1.0f + spread) : attackCooldown;
  // Counted from the start of the swing, so hitDelay is part of the cooldown.
  nextAttack_ = now + AtLeastMicros(cooldown);
  if (Animator* an = animator_.get(); an && !attackState.empty() && an->HasState(attackState))
    an->CrossFadeInFixedTime(attackState, 0.1f);
  return true;
}

// The flag is cleared first, so a swing that finds no weapon or target still ends and lets the
// next one start.
void MeleeAIController::ResolveHit() {
  swinging_ = false;
  MeleeManager* m = melee_.get();
  MeleeWeapon* w = m ? m->rightWeapon() : nullptr;
  if (!w) return;
  const glm::vec3 pos = transform().position();
  GameObject* target = target_.get();
  if (!target && manual) {
    // A player's swing hits whatever hit-tag object stands nearest in front.
    float best = attackDistance + 0.3f;
    for (HealthController* h : engine().Service<MeleeWorld>().targets()) {
      GameObject* o = &h->gameObject();
      const float d = FlatDistance(o->transform().position(), pos);
      if (o != &gameObject() && d <= best && HasTag(meleeHitTags, o->tag())) best = d, target = o;
    }
  }
  if (!target || target == &gameObject()) return;
  // The reach is checked again when the blow lands, with 0.3 of slack: by default a target that
  // backed off to 1.9 is still hit, one farther away escapes.
  if (FlatDistance(target->transform().position(), pos) > attackDistance + 0.3f) return;
  w->Hit(*target, meleeHitTags, &gameObject());
}

// A due blow lands before UpdateCombat may start another swing, and steering comes last so that it
// follows the destination just chosen. Halting drops a swing in progress.
void MeleeAIController::FixedUpdate() {
  if (halted_) return;
  if (swinging_ && engine().time().scaledMicros() >= hitAt_) ResolveHit();
  if (!drivenByStateMachine_ && !manual) UpdateCombat();
  AIController::FixedUpdate();
}

}  // namespace brawl::melee
