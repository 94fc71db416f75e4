// Rigid bodies, colliders, contact events and queries over a Bullet world stepped at the engine's fixed step.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "platform/core/component.h"

namespace brawl {

class Engine;
class GameObject;
class Rigidbody;
class PhysicsWorld;
struct PhysicsBodyAccess;

enum class ForceMode { Force, Acceleration, Impulse, VelocityChange };

// Base of every collider; `center` is an offset in the object's local space.
class Collider : public Component {
 public:
  bool isTrigger = false;
  glm::vec3 center{0.0f};
  float friction = 0.5f;
  float restitution = 0.0f;

  // The body this collider moves with (on its own object or an ancestor), if any.
  Rigidbody* attachedRigidbody() const;
  int physicsId() const { return id_; }
  // Re-reads shape, trigger flag and material into the world (call after changing them at run time).
  void ApplySettings();

  void OnEnable() override;
  void OnDisable() override;

 protected:
  friend class PhysicsWorld;
  friend struct PhysicsBodyAccess;
  int id_ = 0;
};

class BoxCollider : public Collider {
 public:
  glm::vec3 size{1.0f};  // full extents
};

class SphereCollider : public Collider {
 public:
  float radius = 0.5f;
};

// Upright capsule along the local y axis; `height` includes both caps.
class CapsuleCollider : public Collider {
 public:
  float radius = 0.5f;
  float height = 2.0f;
};

// What OnCollisionEnter/Exit receives: the other side of the contact.
class Collision {
 public:
  Collider* collider = nullptr;    // the other collider
  Rigidbody* rigidbody = nullptr;  // the other collider's body, if any
  glm::vec3 relativeVelocity{0.0f};
  glm::vec3 contactPoint{0.0f};
  GameObject& gameObject() const { return collider->gameObject(); }
  Transform& transform() const { return collider->transform(); }
};

class Rigidbody : public Component {
 public:
  float mass = 1.0f;
  bool isKinematic = false;
  bool useGravity = true;
  float drag = 0.0f;
  float angularDrag = 0.05f;
  // Rotation locks per axis; capsules with all three locked stay upright.
  bool freezeRotationX = false, freezeRotationY = false, freezeRotationZ = false;
  void SetFreezeRotation(bool on) { freezeRotationX = freezeRotationY = freezeRotationZ = on; }

  glm::vec3 velocity() const;
  void SetVelocity(const glm::vec3& v);
  glm::vec3 angularVelocity() const;
  void SetAngularVelocity(const glm::vec3& w);
  // Forces and impulses are applied at the next fixed step.
  void AddForce(const glm::vec3& force, ForceMode mode = ForceMode::Force);
  // Pushes the body away from `center`, fading linearly to nothing at `radius`; the push direction is
  // taken as if the centre lay `upwardsModifier` lower, which lifts bodies.
  void AddExplosionForce(float force, const glm::vec3& center, float radius, float upwardsModifier = 0.0f,
                         ForceMode mode = ForceMode::Force);
  // Re-reads mass, locks and flags into the simulated body (call after changing them at run time).
  void ApplySettings();

  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class PhysicsWorld;
  friend struct PhysicsBodyAccess;
  glm::vec3 velocity_{0.0f}, angularVelocity_{0.0f};
  glm::vec3 pendingForce_{0.0f}, pendingImpulse_{0.0f};  // impulse holds mass-scaled velocity change
  void* handle_ = nullptr;                               // the simulated body while it exists
};

struct RaycastHit {
  Collider* collider = nullptr;
  glm::vec3 point{0.0f};
  glm::vec3 normal{0.0f};
  float distance = 0.0f;
};

constexpr unsigned kAllLayers = 0xFFFFFFFFu;

// The engine's physics world (a service created on first use, stepped by a fixed stepper).
class PhysicsWorld {
 public:
  explicit PhysicsWorld(Engine& engine);
  ~PhysicsWorld();
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  glm::vec3 gravity() const { return gravity_; }
  void SetGravity(const glm::vec3& g);
  // A contact counts from this separation on (Bullet reports pairs slightly apart too).
  float contactThreshold = 0.01f;

  // One fixed step: transforms in, simulation, transforms out, enter/exit events.
  void Step(float seconds);
  // Pushes moved transforms into the world (queries do this themselves).
  void SyncTransforms();

  // Colliders touching or inside the sphere, ordered by creation; triggers included.
  std::vector<Collider*> OverlapSphere(const glm::vec3& center, float radius, unsigned layerMask = kAllLayers);
  bool Raycast(const glm::vec3& origin, const glm::vec3& direction, float maxDistance, RaycastHit& hit,
               unsigned layerMask = kAllLayers);

  std::size_t bodyCount() const;
  std::size_t contactPairCount() const;
  // Whether the collider touched a solid collider (not a trigger) at the end of the last step.
  bool IsTouchingSolid(const Collider& collider) const;

  // Collider and body notifications.
  void Register(Collider& c);
  void Unregister(Collider& c);
  void Rebuild(GameObject& object);
  struct Impl;

 private:
  friend class Rigidbody;
  Engine& engine_;
  glm::vec3 gravity_{0.0f, -9.81f, 0.0f};
  std::unique_ptr<Impl> impl_;
  int stepperId_ = 0;
};

// Short forms over the given engine's world.
namespace Physics {
std::vector<Collider*> OverlapSphere(Engine& engine, const glm::vec3& center, float radius,
                                     unsigned layerMask = kAllLayers);
bool Raycast(Engine& engine, const glm::vec3& origin, const glm::vec3& direction, float maxDistance, RaycastHit& hit,
             unsigned layerMask = kAllLayers);
}  // namespace Physics

}  // namespace brawl
