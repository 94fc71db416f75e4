// The physics world's inside: the Bullet objects of each collider, the stepping state and the touching pairs,
// shared by the world's stepping (physics.cpp), its queries and the components.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include <btBulletDynamicsCommon.h>

#include "platform/core/engine.h"
#include "platform/physics/capsule_box.h"
#include "platform/physics/contact_solver.h"
#include "platform/physics/physics.h"

namespace brawl {

namespace physics_detail {
inline btVector3 ToBt(const glm::vec3& v) { return btVector3(v.x, v.y, v.z); }
inline glm::vec3 ToGlm(const btVector3& v) { return glm::vec3(v.x(), v.y(), v.z()); }
inline btQuaternion ToBt(const glm::quat& q) { return btQuaternion(q.x, q.y, q.z, q.w); }
inline glm::quat ToGlm(const btQuaternion& q) { return glm::quat(q.w(), q.x(), q.y(), q.z()); }
inline float MaxAbs(float a, float b) { return std::max(std::abs(a), std::abs(b)); }
}  // namespace physics_detail
using physics_detail::MaxAbs;
using physics_detail::ToBt;
using physics_detail::ToGlm;

struct PhysicsBodyAccess {
  static void*& Handle(Rigidbody& rb) { return rb.handle_; }
  static glm::vec3& Velocity(Rigidbody& rb) { return rb.velocity_; }
  static glm::vec3& AngularVelocity(Rigidbody& rb) { return rb.angularVelocity_; }
  static glm::vec3& PendingForce(Rigidbody& rb) { return rb.pendingForce_; }
  static glm::vec3& PendingImpulse(Rigidbody& rb) { return rb.pendingImpulse_; }
  static int& Id(Collider& c) { return c.id_; }
};
using Access = PhysicsBodyAccess;

struct PhysicsWorld::Impl {
  struct Entry {
    int id = 0;
    Ref<Collider> collider;
    Ref<Rigidbody> body;  // set when this entry is its body's simulated object
    bool dynamic = false;
    bool trigger = false;
    bool dirty = true;
    std::unique_ptr<btCollisionShape> shape;
    std::unique_ptr<btCollisionObject> object;
    glm::vec3 lastPos{0.0f};
    glm::quat lastRot{1, 0, 0, 0};
  };
  struct Pair {
    int a, b;
    glm::vec3 point;
    bool operator<(const Pair& o) const { return a != o.a ? a < o.a : b < o.b; }
    bool operator==(const Pair& o) const { return a == o.a && b == o.b; }
  };

  // Bullet's default pools hold 4,096 manifolds and algorithms, cleared when a world is made: a battle needs
  // a few dozen, and a full pool only spills over to the heap.
  static btDefaultCollisionConstructionInfo SmallPools() {
    btDefaultCollisionConstructionInfo info;
    info.m_defaultMaxPersistentManifoldPoolSize = 256;
    info.m_defaultMaxCollisionAlgorithmPoolSize = 256;
    return info;
  }
  btDefaultCollisionConfiguration config{SmallPools()};
  physics::CapsuleBoxAlgorithm::CreateFunc capsuleBox, boxCapsule;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  ContactSolver solver;
  DynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  std::vector<std::unique_ptr<Entry>> entries;  // ordered by id
  std::unordered_map<int, Entry*> byId;
  std::vector<Pair> pairs;              // touching pairs after the last step, sorted
  std::vector<Pair> now, began, ended;  // a step's scratch lists
  std::vector<Pair> raw, lastRaw;       // touching pairs in the dispatcher's order, this step and when last sorted
  std::vector<std::size_t> order, rawToSorted;  // rawToSorted: where each of lastRaw sits in `pairs`
  static constexpr std::size_t kDropped = ~std::size_t{0};
  int nextId = 0;

  Impl() {
    // Fighters stand on boxes: a closed-form pair test instead of GJK for every one of them each step.
    boxCapsule.m_swapped = true;
    dispatcher.registerCollisionCreateFunc(CAPSULE_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE, &capsuleBox);
    dispatcher.registerCollisionCreateFunc(BOX_SHAPE_PROXYTYPE, CAPSULE_SHAPE_PROXYTYPE, &boxCapsule);
  }
  ~Impl() {
    for (auto& e : entries) Drop(*e);
  }

  Entry* Find(int id) {
    auto it = byId.find(id);
    return it == byId.end() ? nullptr : it->second;
  }

  void Drop(Entry& e) {
    if (!e.object) return;
    if (auto* rb = btRigidBody::upcast(e.object.get()))
      world.removeRigidBody(rb);
    else
      world.removeCollisionObject(e.object.get());
    if (Rigidbody* b = e.body.get()) {
      Access::Velocity(*b) = ToGlm(static_cast<btRigidBody*>(e.object.get())->getLinearVelocity());
      Access::AngularVelocity(*b) = ToGlm(static_cast<btRigidBody*>(e.object.get())->getAngularVelocity());
      Access::Handle(*b) = nullptr;
    }
    e.body.reset();
    e.object.reset();
    e.shape.reset();
  }

  static void ColliderPose(const Collider& c, glm::vec3& pos, glm::quat& rot) {
    const Transform& t = c.transform();
    rot = t.rotation();
    pos = t.position() + rot * (c.center * t.lossyScale());
  }

  bool OwnsBody(const Entry& e, Rigidbody* rb) const {
    // The first collider registered on the body's own object is the simulated one; later ones follow it.
    for (auto& other : entries) {
      if (other.get() == &e) return true;
      Collider* oc = other->collider.get();
      if (oc && &oc->gameObject() == &rb->gameObject()) return false;
    }
    return false;
  }

  std::unique_ptr<btCollisionShape> MakeShape(Collider& c) {
    const glm::vec3 s = c.transform().lossyScale();
    if (auto* box = dynamic_cast<BoxCollider*>(&c))
      return std::make_unique<btBoxShape>(ToBt(glm::abs(box->size * s) * 0.5f));
    if (auto* sphere = dynamic_cast<SphereCollider*>(&c))
      return std::make_unique<btSphereShape>(sphere->radius * std::max(MaxAbs(s.x, s.y), std::abs(s.z)));
    if (auto* cap = dynamic_cast<CapsuleCollider*>(&c)) {
      const float r = cap->radius * MaxAbs(s.x, s.z);
      const float h = std::max(0.0f, cap->height * std::abs(s.y) - 2 * r);
      return std::make_unique<btCapsuleShape>(r, h);
    }
    return std::make_unique<btSphereShape>(0.5f);
  }

  void Build(Entry& e) {
    Drop(e);
    e.dirty = false;
    Collider* c = e.collider.get();
    if (!c) return;
    e.trigger = c->isTrigger;
    e.shape = MakeShape(*c);
    glm::vec3 pos;
    glm::quat rot;
    ColliderPose(*c, pos, rot);
    btTransform tr(ToBt(rot), ToBt(pos));
    Rigidbody* rb = c->gameObject().GetComponent<Rigidbody>();
    if (rb && rb->destroyRequested()) rb = nullptr;
    const int flagsTrigger = e.trigger ? btCollisionObject::CF_NO_CONTACT_RESPONSE : 0;
    if (rb && OwnsBody(e, rb)) {
      e.dynamic = !rb->isKinematic;
      const float mass = e.dynamic ? std::max(rb->mass, 1e-4f) : 0.0f;
      btVector3 inertia(0, 0, 0);
      if (e.dynamic) e.shape->calculateLocalInertia(mass, inertia);
      btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, e.shape.get(), inertia);
      info.m_startWorldTransform = tr;
      info.m_friction = c->friction;
      info.m_restitution = c->restitution;
      info.m_linearDamping = std::clamp(rb->drag * 0.02f, 0.0f, 1.0f);
      info.m_angularDamping = std::clamp(rb->angularDrag, 0.0f, 1.0f);
      auto body = std::make_unique<btRigidBody>(info);
      body->setAngularFactor(
          btVector3(rb->freezeRotationX ? 0 : 1, rb->freezeRotationY ? 0 : 1, rb->freezeRotationZ ? 0 : 1));
      // A body that cannot turn gets no gyroscopic term (it is zero without spin, and costs a 3x3 solve a step).
      if (rb->freezeRotationX && rb->freezeRotationY && rb->freezeRotationZ)
        body->setFlags(body->getFlags() & ~BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_BODY);
      if (!e.dynamic) {
        body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        body->setActivationState(DISABLE_DEACTIVATION);
      }
      body->setCollisionFlags(body->getCollisionFlags() | flagsTrigger);
      if (!rb->useGravity) body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
      body->setUserIndex(e.id);
      world.addRigidBody(body.get());
      if (!rb->useGravity) body->setGravity(btVector3(0, 0, 0));
      if (e.dynamic) {
        body->setLinearVelocity(ToBt(Access::Velocity(*rb)));
        body->setAngularVelocity(ToBt(Access::AngularVelocity(*rb)));
      }
      Access::Handle(*rb) = body.get();
      e.body = Ref<Rigidbody>(rb);
      e.object = std::move(body);
    } else {
      e.dynamic = false;
      auto obj = std::make_unique<btCollisionObject>();
      obj->setCollisionShape(e.shape.get());
      obj->setWorldTransform(tr);
      obj->setFriction(c->friction);
      obj->setRestitution(c->restitution);
      obj->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT | flagsTrigger);
      // Asleep, a static collider's bounds are not refreshed every step (Sync does it when it moves); bodies
      // touching it still collide with it, as they are awake.
      obj->setActivationState(ISLAND_SLEEPING);
      obj->setUserIndex(e.id);
      world.addCollisionObject(obj.get(), btBroadphaseProxy::StaticFilter,
                               btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
      e.object = std::move(obj);
    }
    e.lastPos = c->transform().position();
    e.lastRot = c->transform().rotation();
  }

  // Within a step the world refreshes the bounds of every active body itself, so only static objects (and
  // everything, before a query) need it done here.
  void Sync(bool forQuery = true) {
    for (auto& ep : entries) {
      Entry& e = *ep;
      Collider* c = e.collider.get();
      if (!c) continue;
      if (e.dirty) {
        Build(e);
        continue;
      }
      const glm::vec3 tp = c->transform().position();
      const glm::quat tq = c->transform().rotation();
      if (tp != e.lastPos || tq != e.lastRot) {
        glm::vec3 pos;
        glm::quat rot;
        ColliderPose(*c, pos, rot);
        btTransform tr(ToBt(rot), ToBt(pos));
        e.object->setWorldTransform(tr);
        auto* rb = btRigidBody::upcast(e.object.get());
        if (rb) {
          rb->setInterpolationWorldTransform(tr);
          rb->activate(true);
        }
        if (forQuery || !rb) world.updateSingleAabb(e.object.get());
        e.lastPos = tp;
        e.lastRot = tq;
      }
    }
  }

  void ApplyPending() {
    for (auto& ep : entries) {
      Rigidbody* rb = ep->body.get();
      if (!rb || !ep->dynamic) continue;
      auto* body = static_cast<btRigidBody*>(ep->object.get());
      glm::vec3& f = Access::PendingForce(*rb);
      glm::vec3& j = Access::PendingImpulse(*rb);
      if (f != glm::vec3(0.0f) || j != glm::vec3(0.0f)) {
        body->activate(true);
        body->applyCentralForce(ToBt(f));
        body->applyCentralImpulse(ToBt(j));
        f = j = glm::vec3(0.0f);
      }
    }
  }

  // Poses of moving bodies back into their transforms, and every dynamic body's velocities into its component.
  void WriteBack() {
    for (auto& ep : entries) {
      Entry& e = *ep;
      if (!e.dynamic) continue;
      Rigidbody* rb = e.body.get();
      if (!rb) continue;
      auto* body = static_cast<btRigidBody*>(e.object.get());
      Access::Velocity(*rb) = ToGlm(body->getLinearVelocity());
      Access::AngularVelocity(*rb) = ToGlm(body->getAngularVelocity());
      Collider* c = e.collider.get();
      if (!c) continue;
      if (!body->isActive()) continue;
      const btTransform& tr = body->getWorldTransform();
      const glm::quat rot = ToGlm(tr.getRotation());
      Transform& t = c->transform();
      const glm::vec3 pos = ToGlm(tr.getOrigin()) - rot * (c->center * t.lossyScale());
      t.SetPosition(pos);
      t.SetRotation(rot);
      e.lastPos = t.position();
      e.lastRot = t.rotation();
    }
  }

  // The touching pairs in the dispatcher's order (the first close point of each), as `raw`.
  void TouchingPairs(float threshold) {
    raw.clear();
    const int n = dispatcher.getNumManifolds();
    for (int i = 0; i < n; ++i) {
      btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
      const int points = m->getNumContacts();
      for (int p = 0; p < points; ++p) {
        const btManifoldPoint& pt = m->getContactPoint(p);
        if (pt.getDistance() > threshold) continue;
        int a = m->getBody0()->getUserIndex(), b = m->getBody1()->getUserIndex();
        if (a > b) std::swap(a, b);
        raw.push_back(Pair{a, b, ToGlm(pt.getPositionWorldOnB())});
        break;
      }
    }
  }

  // Most steps touch the very pairs of the step before, found in the same order: then only their points are
  // brought up to date, and nothing began or ended.
  bool SamePairsAsBefore() {
    if (raw.size() != lastRaw.size() || !std::equal(raw.begin(), raw.end(), lastRaw.begin())) return false;
    for (std::size_t i = 0; i < raw.size(); ++i)
      if (rawToSorted[i] != kDropped) pairs[rawToSorted[i]].point = raw[i].point;
    return true;
  }

  // The touching pairs sorted, each once (the later points of a pair seen twice are dropped).
  void SortPairs(std::vector<Pair>& now) {
    order.resize(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return raw[x] < raw[y]; });
    now.clear();
    rawToSorted.assign(raw.size(), kDropped);
    for (std::size_t i : order) {
      if (!now.empty() && now.back() == raw[i]) continue;  // a pair seen twice keeps its first point
      now.push_back(raw[i]);
      rawToSorted[i] = now.size() - 1;
    }
    lastRaw = raw;
  }
};

}  // namespace brawl
