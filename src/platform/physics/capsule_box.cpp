// Capsule-box contacts: nearest points of the capsule's core segment and the box, exact on the box's faces.
#include "platform/physics/capsule_box.h"

#include <algorithm>
#include <cmath>
#include <new>

#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>

namespace brawl::physics {

namespace {
btVector3 ClampToBox(const btVector3& p, const btVector3& he) {
  return btVector3(std::clamp(p.x(), -he.x(), he.x()), std::clamp(p.y(), -he.y(), he.y()),
                   std::clamp(p.z(), -he.z(), he.z()));
}
btScalar DistanceToBox(const btVector3& p, const btVector3& he) { return (p - ClampToBox(p, he)).length(); }
}  // namespace

namespace {
// The segment lies wholly beyond one face, within the box's extent along the other two axes: no face plane is
// crossed, so the search below has one piece and only that face counts. Same arithmetic, without the search.
bool BeyondOneFace(const btVector3& a, const btVector3& b, const btVector3& he, int& axis, btScalar& face) {
  for (int k = 0; k < 3; ++k) {
    const int i = (k + 1) % 3, j = (k + 2) % 3;
    if (!(std::abs(a[i]) <= he[i] && std::abs(b[i]) <= he[i] && std::abs(a[j]) <= he[j] && std::abs(b[j]) <= he[j]))
      continue;
    if (a[k] > he[k] && b[k] > he[k])
      face = he[k];
    else if (a[k] < -he[k] && b[k] < -he[k])
      face = -he[k];
    else
      return false;
    axis = k;
    return true;
  }
  return false;
}
}  // namespace

SegmentBoxResult SegmentBoxClosest(const btVector3& a, const btVector3& b, const btVector3& he) {
  const btVector3 d = b - a;
  int axis;
  btScalar face;
  if (BeyondOneFace(a, b, he, axis, face)) {
    SegmentBoxResult best;
    const btScalar num = btScalar(0) + d[axis] * (face - a[axis]);
    const btScalar den = btScalar(0) + d[axis] * d[axis];
    const btScalar t = den > SIMD_EPSILON ? std::clamp(num / den, btScalar(0), btScalar(1)) : btScalar(0);
    best.t = t;
    best.onSegment = a + d * t;
    best.distance = DistanceToBox(best.onSegment, he);
    best.onBox = ClampToBox(best.onSegment, he);
    const btScalar tolerance = btScalar(1e-4);
    best.flat = d.length2() > SIMD_EPSILON && std::abs(DistanceToBox(a, he) - best.distance) < tolerance &&
                std::abs(DistanceToBox(b, he) - best.distance) < tolerance;
    return best;
  }
  return SegmentBoxSearch(a, b, he);
}

SegmentBoxResult SegmentBoxSearch(const btVector3& a, const btVector3& b, const btVector3& he) {
  // The squared distance along the segment is convex and quadratic between the parameters where the segment
  // crosses a face plane, so the minimum is the best of one closed-form minimum per piece.
  const btVector3 d = b - a;
  btScalar cuts[8];
  int n = 0;
  cuts[n++] = 0;
  for (int k = 0; k < 3; ++k) {
    if (d[k] == 0) continue;
    for (btScalar face : {-he[k], he[k]}) {
      const btScalar t = (face - a[k]) / d[k];
      if (t > 0 && t < 1) {
        // At most eight cuts: insertion keeps them sorted.
        int at = n++;
        for (; at > 0 && cuts[at - 1] > t; --at) cuts[at] = cuts[at - 1];
        cuts[at] = t;
      }
    }
  }
  cuts[n++] = 1;
  SegmentBoxResult best;
  btScalar bestDist = BT_LARGE_FLOAT;
  for (int i = 0; i + 1 < n; ++i) {
    const btScalar t0 = cuts[i], t1 = cuts[i + 1];
    if (t1 <= t0) continue;
    const btVector3 mid = a + d * ((t0 + t1) / 2);
    btScalar num = 0, den = 0;
    for (int k = 0; k < 3; ++k) {
      btScalar face;
      if (mid[k] > he[k])
        face = he[k];
      else if (mid[k] < -he[k])
        face = -he[k];
      else
        continue;
      num += d[k] * (face - a[k]);
      den += d[k] * d[k];
    }
    const btScalar t = den > SIMD_EPSILON ? std::clamp(num / den, t0, t1) : t0;
    const btVector3 p = a + d * t;
    const btScalar dist = DistanceToBox(p, he);
    if (dist < bestDist) {
      bestDist = dist;
      best.t = t;
      best.onSegment = p;
    }
  }
  best.distance = bestDist;
  best.onBox = ClampToBox(best.onSegment, he);
  const btScalar tolerance = btScalar(1e-4);
  best.flat = d.length2() > SIMD_EPSILON && std::abs(DistanceToBox(a, he) - bestDist) < tolerance &&
              std::abs(DistanceToBox(b, he) - bestDist) < tolerance;
  return best;
}

namespace {
// What a contact of two objects carries of their materials, combined as Bullet combines them by default.
struct Materials {
  btScalar friction = 0, restitution = 0, rolling = 0, spinning = 0;
  static Materials Of(const btCollisionObject& a, const btCollisionObject& b) {
    return {btManifoldResult::calculateCombinedFriction(&a, &b), btManifoldResult::calculateCombinedRestitution(&a, &b),
            btManifoldResult::calculateCombinedRollingFriction(&a, &b),
            btManifoldResult::calculateCombinedSpinningFriction(&a, &b)};
  }
};

// Pairs whose contacts need nothing beyond the default bookkeeping: no material callbacks, contact stiffness or
// friction anchors. Their points are filed directly (below); any other pair goes through btManifoldResult.
bool PlainPair(const btCollisionObject& a, const btCollisionObject& b) {
  constexpr int special = btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK |
                          btCollisionObject::CF_HAS_CONTACT_STIFFNESS_DAMPING |
                          btCollisionObject::CF_HAS_FRICTION_ANCHOR;
  return !((a.getCollisionFlags() | b.getCollisionFlags()) & special) &&
         gCalculateCombinedFrictionCallback == &btManifoldResult::calculateCombinedFriction &&
         gCalculateCombinedRestitutionCallback == &btManifoldResult::calculateCombinedRestitution &&
         gCalculateCombinedRollingFrictionCallback == &btManifoldResult::calculateCombinedRollingFriction &&
         gCalculateCombinedSpinningFrictionCallback == &btManifoldResult::calculateCombinedSpinningFriction;
}

// One contact into the capsule's manifold, as btManifoldResult::addContactPoint files it (a new point, or the
// update of the kept point nearest to it, which keeps its impulses for warm starting), without its indirections:
// this runs for every fighter on the field each step. The caller has checked the distance against the reach.
void AddPoint(btPersistentManifold& manifold, const btCollisionObject& capsule, const btCollisionObject& box,
              const Materials& materials, const btVector3& normalOnBox, const btVector3& onBox, btScalar depth) {
  const btVector3 onCapsule = onBox + normalOnBox * depth;
  btManifoldPoint point(capsule.getWorldTransform().invXform(onCapsule), box.getWorldTransform().invXform(onBox),
                        normalOnBox, depth);
  point.m_positionWorldOnA = onCapsule;
  point.m_positionWorldOnB = onBox;
  const int kept = manifold.getCacheEntry(point);
  point.m_combinedFriction = materials.friction;
  point.m_combinedRestitution = materials.restitution;
  point.m_combinedRollingFriction = materials.rolling;
  point.m_combinedSpinningFriction = materials.spinning;
  btPlaneSpace1(point.m_normalWorldOnB, point.m_lateralFrictionDir1, point.m_lateralFrictionDir2);
  if (kept >= 0)
    manifold.replaceContactPoint(point, kept);
  else
    manifold.addManifoldPoint(point);
}
}  // namespace

CapsuleBoxAlgorithm::CapsuleBoxAlgorithm(const btCollisionAlgorithmConstructionInfo& ci,
                                         const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                                         bool swapped)
    : btActivatingCollisionAlgorithm(ci, body0, body1), swapped_(swapped) {
  const btCollisionObject* capsule = (swapped ? body1 : body0)->getCollisionObject();
  const btCollisionObject* box = (swapped ? body0 : body1)->getCollisionObject();
  if (m_dispatcher->needsCollision(capsule, box)) manifold_ = m_dispatcher->getNewManifold(capsule, box);
}

CapsuleBoxAlgorithm::~CapsuleBoxAlgorithm() {
  if (manifold_) m_dispatcher->releaseManifold(manifold_);
}

void CapsuleBoxAlgorithm::getAllContactManifolds(btManifoldArray& manifolds) {
  if (manifold_) manifolds.push_back(manifold_);
}

void CapsuleBoxAlgorithm::processCollision(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                                           const btDispatcherInfo&, btManifoldResult* result) {
  if (!manifold_) return;
  const btCollisionObjectWrapper* capsuleWrap = swapped_ ? body1 : body0;
  const btCollisionObjectWrapper* boxWrap = swapped_ ? body0 : body1;
  const auto* capsule = static_cast<const btCapsuleShape*>(capsuleWrap->getCollisionShape());
  const auto* box = static_cast<const btBoxShape*>(boxWrap->getCollisionShape());
  result->setPersistentManifold(manifold_);

  const btTransform& boxTr = boxWrap->getWorldTransform();
  const btTransform toBox = boxTr.inverseTimes(capsuleWrap->getWorldTransform());
  btVector3 axis(0, 0, 0);
  axis[capsule->getUpAxis()] = capsule->getHalfHeight();
  const btVector3 a = toBox(-axis), b = toBox(axis);
  const btVector3 he = box->getHalfExtentsWithMargin();
  const btScalar radius = capsule->getRadius();
  const btScalar reach = manifold_->getContactBreakingThreshold();

  // Contacts go in with the box as the manifold's second body: the point on the box, the normal towards the capsule.
  const btCollisionObject* capsuleObj = capsuleWrap->getCollisionObject();
  const btCollisionObject* boxObj = boxWrap->getCollisionObject();
  const bool plain = PlainPair(*capsuleObj, *boxObj);
  Materials materials;
  if (plain) materials = Materials::Of(*capsuleObj, *boxObj);
  const bool wasEmpty = manifold_->getNumContacts() == 0;
  auto add = [&](const btVector3& onBox, const btVector3& normal, btScalar distance) {
    if (distance >= reach) return;
    if (plain)
      AddPoint(*manifold_, *capsuleObj, *boxObj, materials, boxTr.getBasis() * normal, boxTr(onBox), distance);
    else
      result->addContactPoint(boxTr.getBasis() * normal, boxTr(onBox), distance);
  };
  const SegmentBoxResult near = SegmentBoxClosest(a, b, he);
  if (near.distance > btScalar(1e-6)) {
    if (near.flat) {
      // Lying along a face: both ends touch, as a line contact would.
      for (const btVector3& end : {a, b}) {
        const btVector3 q = ClampToBox(end, he);
        const btVector3 gap = end - q;
        const btScalar len = gap.length();
        if (len > btScalar(1e-6)) add(q, gap / len, len - radius);
      }
    } else {
      const btVector3 gap = near.onSegment - near.onBox;
      add(near.onBox, gap / near.distance, near.distance - radius);
    }
  } else {
    // The core segment reached into the box: push it out through the face that needs the shortest move.
    btScalar bestMove = BT_LARGE_FLOAT;
    int bestAxis = 1;
    btScalar bestSign = 1;
    for (int k = 0; k < 3; ++k) {
      const btScalar up = he[k] - std::min(a[k], b[k]);
      const btScalar down = std::max(a[k], b[k]) + he[k];
      if (up < bestMove) bestMove = up, bestAxis = k, bestSign = 1;
      if (down < bestMove) bestMove = down, bestAxis = k, bestSign = -1;
    }
    const btVector3& deep = (bestSign > 0 ? a[bestAxis] <= b[bestAxis] : a[bestAxis] >= b[bestAxis]) ? a : b;
    btVector3 q = ClampToBox(deep, he);
    q[bestAxis] = bestSign * he[bestAxis];
    btVector3 normal(0, 0, 0);
    normal[bestAxis] = bestSign;
    add(q, normal, -bestMove - radius);
  }
  if (plain && wasEmpty && manifold_->getNumContacts() && gContactStartedCallback) gContactStartedCallback(manifold_);
  if (manifold_->getNumContacts())
    manifold_->refreshContactPoints(capsuleObj->getWorldTransform(), boxObj->getWorldTransform());
}

btCollisionAlgorithm* CapsuleBoxAlgorithm::CreateFunc::CreateCollisionAlgorithm(
    btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* body0,
    const btCollisionObjectWrapper* body1) {
  void* mem = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(CapsuleBoxAlgorithm));
  return new (mem) CapsuleBoxAlgorithm(ci, body0, body1, m_swapped);
}

}  // namespace brawl::physics
