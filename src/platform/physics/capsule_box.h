// Closed-form capsule-against-box contacts for Bullet, in place of the general GJK pair test.
#pragma once

#include <BulletCollision/CollisionDispatch/btActivatingCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCollisionCreateFunc.h>
#include <LinearMath/btTransform.h>

class btPersistentManifold;

namespace brawl::physics {

// Nearest points of a segment and an axis-aligned box centred on the origin, in the box's frame.
struct SegmentBoxResult {
  btScalar distance = 0;  // 0 when the segment touches or enters the box
  btScalar t = 0;         // where on the segment (0 = a, 1 = b)
  btVector3 onSegment{0, 0, 0};
  btVector3 onBox{0, 0, 0};
  bool flat = false;  // the whole segment lies at the same distance (a capsule lying on a face)
};
SegmentBoxResult SegmentBoxClosest(const btVector3& a, const btVector3& b, const btVector3& halfExtents);
// The same answer by the general search over the pieces between face planes (the one above takes a shortcut).
SegmentBoxResult SegmentBoxSearch(const btVector3& a, const btVector3& b, const btVector3& halfExtents);

// One capsule-box pair: every fighter stands on the field box, so this pair runs once per fighter each step.
class CapsuleBoxAlgorithm : public btActivatingCollisionAlgorithm {
 public:
  CapsuleBoxAlgorithm(const btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* body0,
                      const btCollisionObjectWrapper* body1, bool swapped);
  ~CapsuleBoxAlgorithm() override;

  void processCollision(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                        const btDispatcherInfo& info, btManifoldResult* result) override;
  btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                 btManifoldResult*) override {
    return 1;
  }
  void getAllContactManifolds(btManifoldArray& manifolds) override;

  struct CreateFunc : btCollisionAlgorithmCreateFunc {
    btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                   const btCollisionObjectWrapper* body0,
                                                   const btCollisionObjectWrapper* body1) override;
  };

 private:
  btPersistentManifold* manifold_ = nullptr;
  bool swapped_;  // body0 is the box
};

}  // namespace brawl::physics
