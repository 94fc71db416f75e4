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

SegmentBoxResult SegmentBoxClosest(const btVector3& a, const btVector3& b, const btVector3& he) {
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

CapsuleBoxAlgorithm::CapsuleBoxAlgorithm(const btCollisionAlgorithmConstructionInfo& ci,
                                         const btCollisionObjectWrapper* body0,
                                         const btCollisionObjectWrapper* body1, bool swapped)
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
  auto add = [&](const btVector3& onBox, const btVector3& normal, btScalar distance) {
    if (distance >= reach) return;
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
  if (manifold_->getNumContacts()) result->refreshContactPoints();
}

btCollisionAlgorithm* CapsuleBoxAlgorithm::CreateFunc::CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                                                const btCollisionObjectWrapper* body0,
                                                                                const btCollisionObjectWrapper* body1) {
  void* mem = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(CapsuleBoxAlgorithm));
  return new (mem) CapsuleBoxAlgorithm(ci, body0, body1, m_swapped);
}

}  // namespace brawl::physics
