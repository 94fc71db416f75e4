// AI controllers: ground steering to a destination with separation, and the melee fighter that seeks and strikes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "platform/core/component.h"
#include "platform/time/clock.h"
#include "platform/core/game_object.h"
#include "platform/core/object.h"

namespace brawl {

class Rigidbody;
class Animator;

namespace melee {

class HealthController;
class MeleeManager;
class MeleeWorld;
class Ragdoll;

enum class MovementSpeed { Idle, Walking, Running, Sprinting };

// Moves the character over the field's plane towards its destination, keeping clear of other characters.
class AIController : public Component {
 public:
  float walkSpeed = 1.5f;
  float runSpeed = 3.5f;
  float sprintSpeed = 5.0f;
  float stoppingDistance = 1.0f;
  float turnSpeed = 720.0f;  // degrees per second
  float separationRadius = 1.1f;
  float separationStrength = 2.0f;
  // How fast steering may change the body's ground velocity, so pushes (explosions, blows) play out.
  float acceleration = 30.0f;
  // Animator boolean held true while the controller walks (the template names it; empty: none).
  std::string movingParameter;
  // Game-side retreat flag (see ApakahLagiMundur); LagiMundur is carried and never used.
  bool LagiMundur = false;

  GameObject* currentTarget() const { return target_.get(); }
  void SetCurrentTarget(GameObject* target) { target_ = Ref<GameObject>(target); }

  glm::vec3 destination() const { return destination_; }
  void MoveTo(const glm::vec3& destination, MovementSpeed speed = MovementSpeed::Walking);
  // Within the stopping distance of the destination, on the plane.
  bool isInDestination() const;
  float remainingDistance() const;
  // Steering re-plans every step anyway; the request is kept so callers can ask whether it holds.
  void ForceUpdatePath(float seconds);
  bool isPathForced() const;

  bool ApakahLagiMundur() const { return lagiMundur_; }
  void SetLagiMundur(bool value) { lagiMundur_ = value; }

  // Stops moving and thinking for good (death, ragdoll).
  void Halt();
  bool halted() const { return halted_; }
  // While manual, steering leaves the body alone (a player drives it).
  bool manual = false;
  // Faces this point while standing (combat); cleared by ClearLook.
  void LookAt(const glm::vec3& point) { look_ = point, hasLook_ = true; }
  void ClearLook() { hasLook_ = false; }
  HealthController* health() const;
  Rigidbody* body() const;
  bool isMoving() const { return moving_; }

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void FixedUpdate() override;

 protected:
  float SpeedOf(MovementSpeed s) const;
  // Sets the animator's moving parameter, if the template names one.
  void ShowMoving(bool moving);
  Ref<GameObject> target_;
  Ref<Rigidbody> body_;
  Ref<HealthController> health_;
  Ref<Animator> animator_;
  // The engine's fighter registry, joined on enable (it outlives every object).
  MeleeWorld* world_ = nullptr;
  glm::vec3 destination_{0.0f};
  glm::vec3 look_{0.0f};
  bool hasLook_ = false;
  MovementSpeed speed_ = MovementSpeed::Idle;
  Micros forcedUntil_ = -1;  // deadlines on the engine's integer clock
  bool lagiMundur_ = false;
  bool halted_ = false;
  bool moving_ = false;
  // The animator's slot for movingParameter, found once per animator and name.
  bool* movingSlot_ = nullptr;
  const Animator* movingSlotOf_ = nullptr;
  std::string movingSlotName_;
};

// A fighter: seeks the nearest live object with a detection tag, walks to it, and swings its right-hand
// weapon at it when in reach (once per cooldown). A state machine on the object calls UpdateCombat;
// without one the controller does it itself each step.
class MeleeAIController : public AIController {
 public:
  std::vector<std::string> detectionTags;
  std::vector<std::string> meleeHitTags;
  float detectionRange = 200.0f;
  float attackDistance = 1.6f;
  float attackCooldown = 1.2f;
  float hitDelay = 0.3f;  // from the start of a swing to the blow
  float retargetInterval = 0.5f;
  // Seconds, at most, between a target coming within reach and the first swing at it, and the share by which
  // each swing's cooldown may differ from attackCooldown: two equal fighters do not trade blows in lockstep,
  // where the one that happens to be stepped first would always win.
  float reactionTime = 0.3f;
  float cooldownSpread = 0.15f;
  // Animator state a swing cross-fades to (the template names it; empty: none).
  std::string attackState;
  MovementSpeed chaseSpeed = MovementSpeed::Running;

  void SetDetectionTags(const std::vector<std::string>& tags) { detectionTags = tags; }
  void SetMeleeHitTags(const std::vector<std::string>& tags) { meleeHitTags = tags; }

  // Picks or keeps a target, chases it and starts swings; once per state-machine update.
  void UpdateCombat();
  // Starts a swing now if the weapon is ready (a player's key does this).
  bool Attack();
  bool isAttacking() const { return swinging_; }
  int swings() const { return swings_; }

  void Start() override;
  void FixedUpdate() override;

 private:
  GameObject* FindTarget() const;
  bool IsValidTarget(GameObject* o) const;
  // The same check for the target kept from the last step, with its parts remembered while its components stay.
  bool IsKeptTargetValid(GameObject* o);
  bool IsValidTarget(GameObject* o, HealthController* h, Ragdoll* r) const;
  void ResolveHit();
  Ref<MeleeManager> melee_;
  struct TargetParts {
    const GameObject* object = nullptr;
    std::uint64_t revision = 0;
    HealthController* health = nullptr;
    Ragdoll* ragdoll = nullptr;
  } kept_;
  Micros nextRetarget_ = 0;
  Micros nextAttack_ = 0;
  Micros hitAt_ = 0;
  bool swinging_ = false;
  bool inReach_ = false;
  bool drivenByStateMachine_ = false;
  int swings_ = 0;
};

}  // namespace melee
}  // namespace brawl
