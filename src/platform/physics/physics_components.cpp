// The physics components' operations: colliders and rigid bodies reaching their world.
#include "platform/physics/physics_world.h"

namespace brawl {

// ---------------------------------------------------------------- components

Rigidbody* Collider::attachedRigidbody() const { return gameObject().GetComponentInParent<Rigidbody>(); }
void Collider::OnEnable() { engine().Service<PhysicsWorld>().Register(*this); }
void Collider::ApplySettings() {
  // A zero id means the world holds no entry for this collider, so there is nothing to rebuild;
  // the fields are read when an entry is built.
  if (id_) engine().Service<PhysicsWorld>().Rebuild(gameObject());
}
void Collider::OnDisable() {
  // FindService may return null, which skips the call, so disabling during shutdown does not
  // create a world just to leave it.
  if (auto* w = engine().FindService<PhysicsWorld>()) w->Unregister(*this);
}

// Whether a collider is simulated or static is decided while its entry is built, so adding a body
// means rebuilding the object.
void Rigidbody::OnEnable() { engine().Service<PhysicsWorld>().Rebuild(gameObject()); }
void Rigidbody::OnDisable() {
  if (auto* w = engine().FindService<PhysicsWorld>()) w->Rebuild(gameObject());
}
void Rigidbody::ApplySettings() { engine().Service<PhysicsWorld>().Rebuild(gameObject()); }

glm::vec3 Rigidbody::velocity() const {
  // Without a simulated body the stored value answers; Drop copies Bullet's last velocity there
  // before clearing the handle.
  if (handle_) return ToGlm(static_cast<btRigidBody*>(handle_)->getLinearVelocity());
  return velocity_;
}
void Rigidbody::SetVelocity(const glm::vec3& v) {
  // Stored even without a handle, because Build starts a dynamic body from this value.
  velocity_ = v;
  if (handle_ && !isKinematic) {
    auto* b = static_cast<btRigidBody*>(handle_);
    b->setLinearVelocity(ToBt(v));
    // Setting zero does not wake a sleeping body, so code that repeats it each step lets the body
    // rest.
    if (v != glm::vec3(0.0f)) b->activate(true);
  }
}
glm::vec3 Rigidbody::angularVelocity() const {
  if (handle_) return ToGlm(static_cast<btRigidBody*>(handle_)->getAngularVelocity());
  return angularVelocity_;
}
void Rigidbody::SetAngularVelocity(const glm::vec3& w) {
  angularVelocity_ = w;
  if (handle_ && !isKinematic) {
    auto* b = static_cast<btRigidBody*>(handle_);
    b->setAngularVelocity(ToBt(w));
    b->activate(true);
  }
}
// Requests add up until ApplyPending hands them to Bullet and clears them. Bullet divides by mass,
// so the mass-independent modes multiply by it first: a VelocityChange of 3 on mass 2 queues 6 and
// yields 3. This needs the mass of the last build to match the field.
void Rigidbody::AddForce(const glm::vec3& force, ForceMode mode) {
  if (isKinematic) return;
  switch (mode) {
    case ForceMode::Force:
      pendingForce_ += force;
      break;
    case ForceMode::Acceleration:
      pendingForce_ += force * mass;
      break;
    case ForceMode::Impulse:
      pendingImpulse_ += force;
      break;
    case ForceMode::VelocityChange:
      pendingImpulse_ += force * mass;
      break;
  }
}
void Rigidbody::AddExplosionForce(float force, const glm::vec3& center, float radius, float upwardsModifier,
                                  ForceMode mode) {
  const glm::vec3 pos = transform().position();
  const float dist = glm::length(pos - center);
  if (radius > 0 && dist >= radius) return;
  // With radius 10 and distance 4, 0.6 of the force remains; a radius of zero or less gives full
  // force at any distance.
  const float falloff = radius > 0 ? 1.0f - dist / radius : 1.0f;
  glm::vec3 dir = pos - (center - glm::vec3(0, upwardsModifier, 0));
  const float len = glm::length(dir);
  dir = len > 1e-5f ? dir / len : glm::vec3(0, 1, 0);
  AddForce(dir * (force * falloff), mode);
}

}  // namespace brawl
