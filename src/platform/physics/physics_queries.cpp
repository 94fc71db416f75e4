// The physics world's queries: sphere overlap, ray casts and what a collider touches.
#include "platform/physics/physics_world.h"

namespace brawl {

// Answers spatial questions by asking Bullet for objects and turning their user index, the
// collider id, back into a live collider through Find. The overlap and ray queries sync first, so
// transforms moved since the last step and entries marked dirty are taken into account. An overlap
// gathers candidates by bounds, measures each shape, then filters by layer, while a ray filters by
// layer before testing shapes. The touch check instead reads the pairs stored by the last step and
// does not sync. The Physics functions forward to the engine's world.
std::vector<Collider*> PhysicsWorld::OverlapSphere(const glm::vec3& center, float radius, unsigned layerMask) {
  Impl& w = *impl_;
  w.Sync();
  // A zero or negative radius becomes a tiny sphere, which keeps the bounds below from turning
  // inside out.
  const btScalar r = std::max(radius, 1e-4f);
  const btVector3 c = ToBt(center);
  struct Candidates : btBroadphaseAabbCallback {
    std::vector<btCollisionObject*> objects;
    bool process(const btBroadphaseProxy* proxy) override {
      objects.push_back(static_cast<btCollisionObject*>(proxy->m_clientObject));
      return true;
    }
  } near;
  // Overlapping bounds only make a candidate: a sphere near a box's corner can overlap its bounds
  // without touching it.
  w.broadphase.aabbTest(c - btVector3(r, r, r), c + btVector3(r, r, r), near);
  // Boxes, spheres and capsules are measured directly; anything else goes through Bullet's pair test.
  btSphereShape shape(r);
  btCollisionObject probe;
  probe.setCollisionShape(&shape);
  probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), c));
  struct Touching : btCollisionWorld::ContactResultCallback {
    bool any = false;
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper*, int, int,
                             const btCollisionObjectWrapper*, int, int) override {
      // Bullet also reports points that are slightly apart, so only zero or negative distance
      // counts.
      if (cp.getDistance() <= 0) any = true;
      return 0;
    }
  };
  std::vector<int> ids;
  for (btCollisionObject* obj : near.objects) {
    const btTransform& tr = obj->getWorldTransform();
    const btCollisionShape* s = obj->getCollisionShape();
    bool hit;
    switch (s->getShapeType()) {
      case SPHERE_SHAPE_PROXYTYPE:
        hit = (tr.getOrigin() - c).length() <= r + static_cast<const btSphereShape*>(s)->getRadius();
        break;
      case BOX_SHAPE_PROXYTYPE: {
        // In the box's own space, clamping the centre to the half extents gives the nearest point.
        // With half extents of 1 and a centre at (3, 0, 0) that is (1, 0, 0), so a radius of 2
        // touches. A centre inside clamps to itself and always hits.
        const btVector3 local = tr.invXform(c);
        const btVector3 he = static_cast<const btBoxShape*>(s)->getHalfExtentsWithMargin();
        const btVector3 q(std::clamp(local.x(), -he.x(), he.x()), std::clamp(local.y(), -he.y(), he.y()),
                          std::clamp(local.z(), -he.z(), he.z()));
        hit = (local - q).length() <= r;
        break;
      }
      case CAPSULE_SHAPE_PROXYTYPE: {
        const auto* cap = static_cast<const btCapsuleShape*>(s);
        btVector3 axis(0, 0, 0);
        axis[cap->getUpAxis()] = cap->getHalfHeight();
        const btVector3 local = tr.invXform(c);
        const btScalar len2 = axis.length2();
        // Finds the nearest point on the core segment, where t runs from -1 to 1 between the cap
        // centres. A zero-length segment is a sphere, and t = 0 avoids dividing by zero.
        const btScalar t = len2 > 0 ? std::clamp(local.dot(axis) / len2, btScalar(-1), btScalar(1)) : 0;
        hit = (local - axis * t).length() <= r + cap->getRadius();
        break;
      }
      default: {
        Touching touching;
        w.world.contactPairTest(&probe, obj, touching);
        hit = touching.any;
      }
    }
    if (hit) ids.push_back(obj->getUserIndex());
  }
  // Broadphase order depends on its tree; sorting by id makes the result repeatable.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::vector<Collider*> out;
  for (int id : ids)
    if (Impl::Entry* e = w.Find(id))
      if (Collider* col = e->collider.get(); col && (layerMask & (1u << col->gameObject().layer()))) out.push_back(col);
  return out;
}

bool PhysicsWorld::Raycast(const glm::vec3& origin, const glm::vec3& direction, float maxDistance, RaycastHit& hit,
                           unsigned layerMask) {
  Impl& w = *impl_;
  w.Sync();
  const float len = glm::length(direction);
  // On every false return the caller's hit is left untouched.
  if (len <= 0 || maxDistance <= 0) return false;
  const glm::vec3 to = origin + direction / len * maxDistance;
  struct Callback : btCollisionWorld::ClosestRayResultCallback {
    Impl* impl;
    unsigned mask;
    Callback(Impl* i, unsigned m, const btVector3& a, const btVector3& b)
        : ClosestRayResultCallback(a, b), impl(i), mask(m) {}
    // The base group test is not called, so layer alone decides and triggers can be hit. Rejecting
    // here, not after the cast, keeps a masked collider from hiding one behind it.
    bool needsCollision(btBroadphaseProxy* proxy) const override {
      auto* obj = static_cast<btCollisionObject*>(proxy->m_clientObject);
      Impl::Entry* e = impl->Find(obj->getUserIndex());
      Collider* c = e ? e->collider.get() : nullptr;
      return c && (mask & (1u << c->gameObject().layer()));
    }
  } cb(&w, layerMask, ToBt(origin), ToBt(to));
  w.world.rayTest(ToBt(origin), ToBt(to), cb);
  if (!cb.hasHit()) return false;
  Impl::Entry* e = w.Find(cb.m_collisionObject->getUserIndex());
  if (!e || !e->collider) return false;
  hit.collider = e->collider.get();
  hit.point = ToGlm(cb.m_hitPointWorld);
  hit.normal = ToGlm(cb.m_hitNormalWorld);
  // The ray is exactly maxDistance long, so a fraction of 0.25 over 10 units is 2.5.
  hit.distance = cb.m_closestHitFraction * maxDistance;
  return true;
}

// Counts collider entries, static ones and triggers included, not just rigid bodies.
std::size_t PhysicsWorld::bodyCount() const { return impl_->entries.size(); }
std::size_t PhysicsWorld::contactPairCount() const { return impl_->pairs.size(); }

bool PhysicsWorld::IsTouchingSolid(const Collider& collider) const {
  const int id = Access::Id(const_cast<Collider&>(collider));
  if (!id) return false;
  for (const Impl::Pair& p : impl_->pairs) {
    // Pairs store the smaller id first, so this collider can be on either side.
    if (p.a != id && p.b != id) continue;
    const Impl::Entry* other = impl_->Find(p.a == id ? p.b : p.a);
    // A trigger does not end the search, since a later pair may be solid. The flag is the one
    // copied at the last build.
    if (other && other->collider && !other->trigger) return true;
  }
  return false;
}

std::vector<Collider*> Physics::OverlapSphere(Engine& engine, const glm::vec3& center, float radius,
                                              unsigned layerMask) {
  return engine.Service<PhysicsWorld>().OverlapSphere(center, radius, layerMask);
}
bool Physics::Raycast(Engine& engine, const glm::vec3& origin, const glm::vec3& direction, float maxDistance,
                      RaycastHit& hit, unsigned layerMask) {
  return engine.Service<PhysicsWorld>().Raycast(origin, direction, maxDistance, hit, layerMask);
}

}  // namespace brawl
