// Bullet-backed physics world: body building, transform sync, fixed stepping, contact events and queries.
#include "platform/physics/physics.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btSimulationIslandManager.h>

#include "platform/core/engine.h"
#include "platform/core/event.h"
#include "platform/physics/capsule_box.h"

namespace brawl {

namespace {
btVector3 ToBt(const glm::vec3& v) { return btVector3(v.x, v.y, v.z); }
glm::vec3 ToGlm(const btVector3& v) { return glm::vec3(v.x(), v.y(), v.z()); }
btQuaternion ToBt(const glm::quat& q) { return btQuaternion(q.x, q.y, q.z, q.w); }
glm::quat ToGlm(const btQuaternion& q) { return glm::quat(q.w(), q.x(), q.y(), q.z()); }
float MaxAbs(float a, float b) { return std::max(std::abs(a), std::abs(b)); }
}  // namespace

// A fighter's capsule has no friction, so most contacts carry a friction row whose impulse is held at exactly 0
// (both limits 0). Solving such a row only adds zero to the bodies' velocities: it is skipped here.
static thread_local btSingleConstraintRowSolver tGenericRow = nullptr;
static btScalar SolveRowUnlessHeldAtZero(btSolverBody& a, btSolverBody& b, const btSolverConstraint& c) {
  if (c.m_lowerLimit == 0 && c.m_upperLimit == 0 && c.m_appliedImpulse == 0) return 0;
  return tGenericRow(a, b, c);
}
// Bullet's sequential-impulse solver with the short cuts a battle's contacts allow (frictionless rows, bodies that
// cannot turn, contacts only); each gives Bullet's result to the bit and steps aside where its condition fails.
class ContactSolver : public btSequentialImpulseConstraintSolver {
 protected:
  // Contacts are solved in the order of the touching pair's ids, not in the order the broadphase happened to
  // find the pairs: the outcome of a step then depends only on where the bodies are.
  void convertContacts(btPersistentManifold** manifolds, int count, const btContactSolverInfo& info) override {
    sorted_.clear();
    for (int i = 0; i < count; ++i) {
      const auto a = static_cast<std::uint32_t>(manifolds[i]->getBody0()->getUserIndex());
      const auto b = static_cast<std::uint32_t>(manifolds[i]->getBody1()->getUserIndex());
      sorted_.push_back({std::uint64_t{std::min(a, b)} << 32 | std::max(a, b), manifolds[i]});
    }
    std::sort(sorted_.begin(), sorted_.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    zeroFrictionRow_ = -1;
    for (auto [key, m] : sorted_) {
      if (Frictionless(*m))
        ConvertFrictionless(*m, info);
      else
        convertContact(m, info);
    }
  }

  static bool Frictionless(const btPersistentManifold& m) {
    for (int j = 0; j < m.getNumContacts(); ++j) {
      const btManifoldPoint& cp = m.getContactPoint(j);
      if (cp.m_combinedFriction != 0 || cp.m_combinedRollingFriction > 0) return false;
    }
    return true;
  }

  // A contact without friction needs only its normal row. Every friction row such a contact would get holds
  // its impulse at zero, so they all share one such row: the write-back of contacts reads a friction row for
  // each contact, and the solve of that one row changes nothing.
  void ConvertFrictionless(btPersistentManifold& m, const btContactSolverInfo& info) {
    btCollisionObject* a = const_cast<btCollisionObject*>(m.getBody0());
    btCollisionObject* b = const_cast<btCollisionObject*>(m.getBody1());
    const int idA = getOrInitSolverBody(*a, info.m_timeStep);
    const int idB = getOrInitSolverBody(*b, info.m_timeStep);
    if (m_tmpSolverBodyPool[idA].m_invMass.fuzzyZero() && m_tmpSolverBodyPool[idB].m_invMass.fuzzyZero()) return;
    const bool still = Still(m_tmpSolverBodyPool[idA]) && Still(m_tmpSolverBodyPool[idB]);
    for (int j = 0; j < m.getNumContacts(); ++j) {
      btManifoldPoint& cp = m.getContactPoint(j);
      if (cp.getDistance() > m.getContactProcessingThreshold()) continue;
      const int index = m_tmpSolverContactConstraintPool.size();
      btSolverConstraint& row = m_tmpSolverContactConstraintPool.expandNonInitializing();
      row.m_solverBodyIdA = idA;
      row.m_solverBodyIdB = idB;
      row.m_originalContactPoint = &cp;
      const btVector3 relA = cp.getPositionWorldOnA() - a->getWorldTransform().getOrigin();
      const btVector3 relB = cp.getPositionWorldOnB() - b->getWorldTransform().getOrigin();
      if (still && !(cp.m_contactPointFlags & kOwnSoftness)) {
        SetupStillContact(row, idA, idB, cp, info, relA, relB);
      } else {
        btScalar relaxation;
        setupContactConstraint(row, idA, idB, cp, info, relaxation, relA, relB);
      }
      if (zeroFrictionRow_ < 0) {
        zeroFrictionRow_ = m_tmpSolverContactFrictionConstraintPool.size();
        btSolverConstraint& zero = m_tmpSolverContactFrictionConstraintPool.expandNonInitializing();
        std::memset(static_cast<void*>(&zero), 0, sizeof zero);
        zero.m_solverBodyIdA = idA;
        zero.m_solverBodyIdB = idB;
        zero.m_frictionIndex = index;
      }
      m_tmpSolverContactConstraintPool[index].m_frictionIndex = zeroFrictionRow_;
    }
  }

  // One pass over the rows, as the base class makes it for contacts without joints, with the contact rows'
  // solve inlined: the solver spends most of its passes there. Anything else goes to the base class.
  btScalar solveSingleIteration(int iteration, btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds,
                                int numManifolds, btTypedConstraint** constraints, int numConstraints,
                                const btContactSolverInfo& info, btIDebugDraw* debugDrawer) override {
    const bool contactsOnly = numConstraints == 0 && m_tmpSolverNonContactConstraintPool.size() == 0 &&
                              m_tmpSolverContactRollingFrictionConstraintPool.size() == 0 &&
                              !(info.m_solverMode & (SOLVER_RANDMIZE_ORDER | SOLVER_INTERLEAVE_CONTACT_AND_FRICTION_CONSTRAINTS)) &&
                              m_resolveSingleConstraintRowLowerLimit == getScalarConstraintRowSolverLowerLimit();
    if (!contactsOnly)
      return btSequentialImpulseConstraintSolver::solveSingleIteration(iteration, bodies, numBodies, manifolds, numManifolds,
                                                                       constraints, numConstraints, info, debugDrawer);
    btScalar residual2 = 0;
    if (iteration >= info.m_numIterations) return residual2;
    const int contacts = m_tmpSolverContactConstraintPool.size();
    const bool known = turning_.size() == static_cast<std::size_t>(contacts);  // worked out for this solve
    for (int j = 0; j < contacts; ++j) {
      const int row = m_orderTmpConstraintPool[j];
      const btSolverConstraint& c = m_tmpSolverContactConstraintPool[row];
      btSolverBody& a = m_tmpSolverBodyPool[c.m_solverBodyIdA];
      btSolverBody& b = m_tmpSolverBodyPool[c.m_solverBodyIdB];
      const bool turning = !known || turning_[static_cast<std::size_t>(row)];
      const btScalar r = turning ? SolveContactRow<true>(a, b, c) : SolveContactRow<false>(a, b, c);
      residual2 = btMax(residual2, r * r);
    }
    const int frictions = m_tmpSolverContactFrictionConstraintPool.size();
    for (int j = 0; j < frictions; ++j) {
      btSolverConstraint& f = m_tmpSolverContactFrictionConstraintPool[m_orderFrictionConstraintPool[j]];
      const btScalar total = m_tmpSolverContactConstraintPool[f.m_frictionIndex].m_appliedImpulse;
      if (total > btScalar(0)) {
        f.m_lowerLimit = -(f.m_friction * total);
        f.m_upperLimit = f.m_friction * total;
        const btScalar r =
            m_resolveSingleConstraintRowGeneric(m_tmpSolverBodyPool[f.m_solverBodyIdA], m_tmpSolverBodyPool[f.m_solverBodyIdB], f);
        residual2 = btMax(residual2, r * r);
      }
    }
    return residual2;
  }

  static constexpr int kOwnSoftness =
      BT_CONTACT_FLAG_HAS_CONTACT_CFM | BT_CONTACT_FLAG_HAS_CONTACT_ERP | BT_CONTACT_FLAG_CONTACT_STIFFNESS_DAMPING;

  // A body that neither turns nor can be made to: fixed, or held upright and not spinning.
  static bool Still(const btSolverBody& body) {
    return CannotTurn(body) && (!body.m_originalBody || (body.m_angularVelocity.isZero() && body.m_externalTorqueImpulse.isZero()));
  }

  // Bullet's set-up of a contact row, for two still bodies: every turning term is zero there (the rows of such
  // bodies are solved without them as well), so only the straight-line terms are worked out, in Bullet's order.
  void SetupStillContact(btSolverConstraint& row, int idA, int idB, btManifoldPoint& cp, const btContactSolverInfo& info,
                         const btVector3& relA, const btVector3& relB) {
    btSolverBody* bodyA = &m_tmpSolverBodyPool[idA];
    btSolverBody* bodyB = &m_tmpSolverBodyPool[idB];
    btRigidBody* rb0 = bodyA->m_originalBody;
    btRigidBody* rb1 = bodyB->m_originalBody;
    const btScalar relaxation = info.m_sor;
    const btScalar invTimeStep = btScalar(1) / info.m_timeStep;
    btScalar cfm = info.m_globalCfm;
    const btScalar erp = info.m_erp2;
    cfm *= invTimeStep;
    const btVector3& n = cp.m_normalWorldOnB;
    row.m_angularComponentA.setZero();
    row.m_angularComponentB.setZero();
    const btScalar denom0 = rb0 ? rb0->getInvMass() : btScalar(0);
    const btScalar denom1 = rb1 ? rb1->getInvMass() : btScalar(0);
    row.m_jacDiagABInv = relaxation / (denom0 + denom1 + cfm);
    if (rb0) {
      row.m_contactNormal1 = n;
      row.m_relpos1CrossNormal = relA.cross(n);
    } else {
      row.m_contactNormal1.setZero();
      row.m_relpos1CrossNormal.setZero();
    }
    if (rb1) {
      row.m_contactNormal2 = -n;
      row.m_relpos2CrossNormal = -relB.cross(n);
    } else {
      row.m_contactNormal2.setZero();
      row.m_relpos2CrossNormal.setZero();
    }
    const btScalar penetration = cp.getDistance() + info.m_linearSlop;
    const btVector3 vel1 = rb0 ? rb0->getLinearVelocity() : btVector3(0, 0, 0);
    const btVector3 vel2 = rb1 ? rb1->getLinearVelocity() : btVector3(0, 0, 0);
    row.m_friction = cp.m_combinedFriction;
    btScalar restitution = restitutionCurve(n.dot(vel1 - vel2), cp.m_combinedRestitution, info.m_restitutionVelocityThreshold);
    if (restitution <= btScalar(0)) restitution = 0;
    if (info.m_solverMode & SOLVER_USE_WARMSTARTING) {
      row.m_appliedImpulse = cp.m_appliedImpulse * info.m_warmstartingFactor;
      if (rb0)
        bodyA->internalGetDeltaLinearVelocity() +=
            row.m_contactNormal1 * bodyA->internalGetInvMass() * row.m_appliedImpulse * bodyA->m_linearFactor;
      if (rb1)
        bodyB->internalGetDeltaLinearVelocity() +=
            -row.m_contactNormal2 * bodyB->internalGetInvMass() * -btScalar(row.m_appliedImpulse) * bodyB->m_linearFactor;
    } else {
      row.m_appliedImpulse = 0;
    }
    row.m_appliedPushImpulse = 0;
    const btVector3 forceA = rb0 ? bodyA->m_externalForceImpulse : btVector3(0, 0, 0);
    const btVector3 forceB = rb1 ? bodyB->m_externalForceImpulse : btVector3(0, 0, 0);
    const btScalar relVel =
        row.m_contactNormal1.dot(bodyA->m_linearVelocity + forceA) + row.m_contactNormal2.dot(bodyB->m_linearVelocity + forceB);
    btScalar positionalError = 0;
    btScalar velocityError = restitution - relVel;
    if (penetration > 0)
      velocityError -= penetration * invTimeStep;
    else
      positionalError = -penetration * erp * invTimeStep;
    const btScalar penetrationImpulse = positionalError * row.m_jacDiagABInv;
    const btScalar velocityImpulse = velocityError * row.m_jacDiagABInv;
    if (!info.m_splitImpulse || penetration > info.m_splitImpulsePenetrationThreshold) {
      row.m_rhs = penetrationImpulse + velocityImpulse;
      row.m_rhsPenetration = 0;
    } else {
      row.m_rhs = velocityImpulse;
      row.m_rhsPenetration = penetrationImpulse;
    }
    row.m_cfm = cfm * row.m_jacDiagABInv;
    row.m_lowerLimit = 0;
    row.m_upperLimit = 1e10f;
  }

  // A body whose turning the solver never changes: a fixed one, or one held upright (every fighter standing).
  static bool CannotTurn(const btSolverBody& body) {
    return !body.m_originalBody || (body.m_angularFactor.x() == 0 && body.m_angularFactor.y() == 0 &&
                                    body.m_angularFactor.z() == 0);
  }

  // A contact row with its impulse held non-negative, in the very arithmetic of Bullet's scalar row solver
  // (checked above to be the one in use), so a step comes out the same to the bit. Between bodies that cannot
  // turn, the turning terms only ever add zeros: they are left out.
  template <bool turning>
  static btScalar SolveContactRow(btSolverBody& a, btSolverBody& b, const btSolverConstraint& c) {
    btScalar delta = c.m_rhs - btScalar(c.m_appliedImpulse) * c.m_cfm;
    btScalar dv1 = c.m_contactNormal1.dot(a.internalGetDeltaLinearVelocity());
    btScalar dv2 = c.m_contactNormal2.dot(b.internalGetDeltaLinearVelocity());
    if constexpr (turning) {
      dv1 += c.m_relpos1CrossNormal.dot(a.internalGetDeltaAngularVelocity());
      dv2 += c.m_relpos2CrossNormal.dot(b.internalGetDeltaAngularVelocity());
    }
    delta -= dv1 * c.m_jacDiagABInv;
    delta -= dv2 * c.m_jacDiagABInv;
    const btScalar sum = btScalar(c.m_appliedImpulse) + delta;
    if (sum < c.m_lowerLimit) {
      delta = c.m_lowerLimit - c.m_appliedImpulse;
      c.m_appliedImpulse = c.m_lowerLimit;
    } else {
      c.m_appliedImpulse = sum;
    }
    if constexpr (turning) {
      a.internalApplyImpulse(c.m_contactNormal1 * a.internalGetInvMass(), c.m_angularComponentA, delta);
      b.internalApplyImpulse(c.m_contactNormal2 * b.internalGetInvMass(), c.m_angularComponentB, delta);
    } else {
      if (a.m_originalBody) a.internalGetDeltaLinearVelocity() += c.m_contactNormal1 * a.internalGetInvMass() * delta * a.m_linearFactor;
      if (b.m_originalBody) b.internalGetDeltaLinearVelocity() += c.m_contactNormal2 * b.internalGetInvMass() * delta * b.m_linearFactor;
    }
    return static_cast<btScalar>(delta * (1. / c.m_jacDiagABInv));
  }

  std::vector<std::pair<std::uint64_t, btPersistentManifold*>> sorted_;  // by the touching pair's ids
  int zeroFrictionRow_ = -1;
  std::vector<char> turning_;  // per contact row of the solve: does either body turn?

  btScalar solveGroupCacheFriendlyIterations(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds,
                                             int numManifolds, btTypedConstraint** constraints, int numConstraints,
                                             const btContactSolverInfo& info, btIDebugDraw* debugDrawer) override {
    // The set-up of each solve may choose the row solvers afresh: wrap whichever it chose.
    if (m_resolveSingleConstraintRowGeneric != &SolveRowUnlessHeldAtZero) {
      tGenericRow = m_resolveSingleConstraintRowGeneric;
      m_resolveSingleConstraintRowGeneric = &SolveRowUnlessHeldAtZero;
    }
    turning_.resize(static_cast<std::size_t>(m_tmpSolverContactConstraintPool.size()));
    for (int j = 0; j < m_tmpSolverContactConstraintPool.size(); ++j) {
      const btSolverConstraint& c = m_tmpSolverContactConstraintPool[j];
      turning_[static_cast<std::size_t>(j)] =
          !CannotTurn(m_tmpSolverBodyPool[c.m_solverBodyIdA]) || !CannotTurn(m_tmpSolverBodyPool[c.m_solverBodyIdB]);
    }
    const btScalar result = btSequentialImpulseConstraintSolver::solveGroupCacheFriendlyIterations(
        bodies, numBodies, manifolds, numManifolds, constraints, numConstraints, info, debugDrawer);
    turning_.clear();  // good for this solve only
    return result;
  }
};

// Swept (predictive) contacts are made only for bodies with a continuous-motion threshold, and no body here has
// one: the world skips the per-body motion prediction that would only find that out.
class DynamicsWorld : public btDiscreteDynamicsWorld {
 public:
  using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;

  // Every awake island goes to the solver in one batch (a battle has a few dozen contacts, far below the batch
  // size), so the batch is gathered directly: the awake bodies and the contacts that touch one of them. The
  // island pass still runs for what it decides, who sleeps and who wakes. Joints or kinematic bodies take the
  // general way; the solver orders the contacts itself, so the order of this gathering changes nothing.
  void solveConstraints(btContactSolverInfo& info) override {
    if (getNumConstraints() > 0 || !m_islandManager->getSplitIslands())
      return btDiscreteDynamicsWorld::solveConstraints(info);
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i)
      if (m_nonStaticRigidBodies[i]->isKinematicObject()) return btDiscreteDynamicsWorld::solveConstraints(info);
    m_islandManager->buildIslands(getDispatcher(), getCollisionWorld());
    awake_.resize(0);
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i)
      if (m_nonStaticRigidBodies[i]->isActive()) awake_.push_back(m_nonStaticRigidBodies[i]);
    touching_.resize(0);
    btDispatcher* dispatcher = getDispatcher();
    const int count = dispatcher->getNumManifolds();
    for (int i = 0; i < count; ++i) {
      btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(i);
      const btCollisionObject* a = m->getBody0();
      const btCollisionObject* b = m->getBody1();
      const bool awake = (!a->isStaticOrKinematicObject() && a->isActive()) || (!b->isStaticOrKinematicObject() && b->isActive());
      if (awake && dispatcher->needsResponse(a, b)) touching_.push_back(m);
    }
    m_constraintSolver->prepareSolve(getNumCollisionObjects(), count);
    m_constraintSolver->solveGroup(awake_.size() ? &awake_[0] : nullptr, awake_.size(), touching_.size() ? &touching_[0] : nullptr,
                                   touching_.size(), nullptr, 0, info, m_debugDrawer, dispatcher);
    m_constraintSolver->allSolved(info, m_debugDrawer);
  }

 protected:
  void createPredictiveContacts(btScalar timeStep) override {
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i)
      if (m_nonStaticRigidBodies[i]->getCcdSquareMotionThreshold() != 0)
        return btDiscreteDynamicsWorld::createPredictiveContacts(timeStep);
    releasePredictiveContacts();
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) m_nonStaticRigidBodies[i]->setHitFraction(1);
  }
  // Without continuous collision nothing reads the predicted pose, so only the damping of the bodies' own
  // velocities happens here (the same powers Bullet takes; no body uses its additional damping).
  void predictUnconstraintMotion(btScalar timeStep) override {
    if (getDispatchInfo().m_useContinuous) return btDiscreteDynamicsWorld::predictUnconstraintMotion(timeStep);
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
      btRigidBody* body = m_nonStaticRigidBodies[i];
      if (body->isStaticOrKinematicObject()) continue;
      body->setLinearVelocity(body->getLinearVelocity() * DampingFactor(body->getLinearDamping(), timeStep));
      body->setAngularVelocity(body->getAngularVelocity() * DampingFactor(body->getAngularDamping(), timeStep));
    }
  }

 private:
  // (1 - damping)^timeStep, remembered: every fighter has the same damping and the step never changes.
  btScalar DampingFactor(btScalar damping, btScalar timeStep) {
    for (const Power& p : powers_)
      if (p.damping == damping && p.timeStep == timeStep) return p.value;
    const btScalar value = btPow(btScalar(1) - damping, timeStep);
    if (powers_.size() < 8) powers_.push_back({damping, timeStep, value});
    return value;
  }
  struct Power {
    btScalar damping, timeStep, value;
  };
  std::vector<Power> powers_;
  btAlignedObjectArray<btCollisionObject*> awake_;
  btAlignedObjectArray<btPersistentManifold*> touching_;
};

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
  std::vector<Pair> pairs;  // touching pairs after the last step, sorted
  std::vector<Pair> now, began, ended;  // a step's scratch lists
  std::vector<Pair> raw, lastRaw;        // touching pairs in the dispatcher's order, this step and when last sorted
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
      body->setAngularFactor(btVector3(rb->freezeRotationX ? 0 : 1, rb->freezeRotationY ? 0 : 1,
                                       rb->freezeRotationZ ? 0 : 1));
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

// ---------------------------------------------------------------- world

PhysicsWorld::PhysicsWorld(Engine& engine) : engine_(engine), impl_(std::make_unique<Impl>()) {
  impl_->world.setGravity(ToBt(gravity_));
  // The solver stops once a pass no longer changes the impulses; most steps settle in a few of the ten passes.
  impl_->world.getSolverInfo().m_leastSquaresResidualThreshold = 1e-12f;
  // Static colliders only move through Sync, which refreshes their bounds there; a step updates active bodies.
  impl_->world.setForceUpdateAllAabbs(false);
  // Nothing sets a continuous-motion threshold, so bounds need not be stretched over each step's motion.
  impl_->world.getDispatchInfo().m_useContinuous = false;
  // The broadphase fattens a moving body's bounds along its motion, so a walking fighter is not re-filed every
  // step (contacts are solved in pair order, so this only changes how often the tree is touched).
  impl_->broadphase.m_prediction = 0.5;
  stepperId_ = engine_.AddFixedStepper([this] { Step(engine_.time().fixedDeltaTime()); });
}

PhysicsWorld::~PhysicsWorld() { engine_.RemoveHook(stepperId_); }

void PhysicsWorld::SetGravity(const glm::vec3& g) {
  gravity_ = g;
  impl_->world.setGravity(ToBt(g));
}

void PhysicsWorld::Register(Collider& c) {
  Impl::Entry* existing = Access::Id(c) ? impl_->Find(Access::Id(c)) : nullptr;
  if (existing) {
    existing->dirty = true;
    return;
  }
  auto e = std::make_unique<Impl::Entry>();
  e->id = Access::Id(c) = ++impl_->nextId;
  e->collider = Ref<Collider>(&c);
  impl_->byId[e->id] = e.get();
  impl_->entries.push_back(std::move(e));
  // A new collider on a body's object may change which collider simulates it.
  Rebuild(c.gameObject());
}

void PhysicsWorld::Unregister(Collider& c) {
  Impl::Entry* e = impl_->Find(Access::Id(c));
  if (!e) return;
  impl_->Drop(*e);
  impl_->byId.erase(e->id);
  std::erase_if(impl_->entries, [e](const std::unique_ptr<Impl::Entry>& p) { return p.get() == e; });
  Access::Id(c) = 0;
  Rebuild(c.gameObject());
}

void PhysicsWorld::Rebuild(GameObject& object) {
  for (auto& e : impl_->entries) {
    Collider* c = e->collider.get();
    if (c && &c->gameObject() == &object) e->dirty = true;
  }
}

void PhysicsWorld::SyncTransforms() { impl_->Sync(); }

void PhysicsWorld::Step(float seconds) {
  Impl& w = *impl_;
  w.Sync(false);
  // Static colliders never touch each other; a world without bodies is not stepped, so the broadphase's own
  // bookkeeping (which each step rebalances) is the same however many idle steps came before the first body.
  if (w.pairs.empty() && std::none_of(w.entries.begin(), w.entries.end(), [](auto& e) { return e->object && e->body; }))
    return;
  w.ApplyPending();
  w.world.stepSimulation(seconds, 0);
  w.WriteBack();

  // The pair lists keep their storage from step to step (a step never runs inside another).
  std::vector<Impl::Pair>& began = w.began;
  std::vector<Impl::Pair>& ended = w.ended;
  began.clear();
  ended.clear();
  w.TouchingPairs(contactThreshold);
  if (!w.SamePairsAsBefore()) {
    w.SortPairs(w.now);
    std::set_difference(w.now.begin(), w.now.end(), w.pairs.begin(), w.pairs.end(), std::back_inserter(began));
    std::set_difference(w.pairs.begin(), w.pairs.end(), w.now.begin(), w.now.end(), std::back_inserter(ended));
    std::swap(w.pairs, w.now);
  }

  auto dispatch = [&](const Impl::Pair& p, bool enter) {
    Impl::Entry* ea = w.Find(p.a);
    Impl::Entry* eb = w.Find(p.b);
    if (!ea || !eb) return;
    Ref<Collider> ca = ea->collider, cb = eb->collider;
    if (!ca || !cb) return;
    Rigidbody* ra = ca->attachedRigidbody();
    Rigidbody* rbB = cb->attachedRigidbody();
    if (ra && ra == rbB) return;  // parts of one body do not touch themselves
    if (ea->trigger || eb->trigger) {
      const char* hook = enter ? "OnTriggerEnter" : "OnTriggerExit";
      Raise(ca->gameObject(), hook, [&](Component& c) {
        if (Collider* other = cb.get()) enter ? c.OnTriggerEnter(*other) : c.OnTriggerExit(*other);
      });
      if (!ca || !cb) return;
      Raise(cb->gameObject(), hook, [&](Component& c) {
        if (Collider* other = ca.get()) enter ? c.OnTriggerEnter(*other) : c.OnTriggerExit(*other);
      });
      return;
    }
    const glm::vec3 va = ra ? ra->velocity() : glm::vec3(0.0f);
    const glm::vec3 vb = rbB ? rbB->velocity() : glm::vec3(0.0f);
    const char* hook = enter ? "OnCollisionEnter" : "OnCollisionExit";
    Collision forA{cb.get(), rbB, vb - va, p.point};
    Raise(ca->gameObject(), hook, [&](Component& c) {
      if (cb) enter ? c.OnCollisionEnter(forA) : c.OnCollisionExit(forA);
    });
    if (!ca || !cb) return;
    Collision forB{ca.get(), ra, va - vb, p.point};
    Raise(cb->gameObject(), hook, [&](Component& c) {
      if (ca) enter ? c.OnCollisionEnter(forB) : c.OnCollisionExit(forB);
    });
  };
  for (auto& p : ended) dispatch(p, false);
  for (auto& p : began) dispatch(p, true);
}

std::vector<Collider*> PhysicsWorld::OverlapSphere(const glm::vec3& center, float radius, unsigned layerMask) {
  Impl& w = *impl_;
  w.Sync();
  const btScalar r = std::max(radius, 1e-4f);
  const btVector3 c = ToBt(center);
  struct Candidates : btBroadphaseAabbCallback {
    std::vector<btCollisionObject*> objects;
    bool process(const btBroadphaseProxy* proxy) override {
      objects.push_back(static_cast<btCollisionObject*>(proxy->m_clientObject));
      return true;
    }
  } near;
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
  if (len <= 0 || maxDistance <= 0) return false;
  const glm::vec3 to = origin + direction / len * maxDistance;
  struct Callback : btCollisionWorld::ClosestRayResultCallback {
    Impl* impl;
    unsigned mask;
    Callback(Impl* i, unsigned m, const btVector3& a, const btVector3& b)
        : ClosestRayResultCallback(a, b), impl(i), mask(m) {}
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
  hit.distance = cb.m_closestHitFraction * maxDistance;
  return true;
}

std::size_t PhysicsWorld::bodyCount() const { return impl_->entries.size(); }
std::size_t PhysicsWorld::contactPairCount() const { return impl_->pairs.size(); }

bool PhysicsWorld::IsTouchingSolid(const Collider& collider) const {
  const int id = Access::Id(const_cast<Collider&>(collider));
  if (!id) return false;
  for (const Impl::Pair& p : impl_->pairs) {
    if (p.a != id && p.b != id) continue;
    const Impl::Entry* other = impl_->Find(p.a == id ? p.b : p.a);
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

// ---------------------------------------------------------------- components

Rigidbody* Collider::attachedRigidbody() const { return gameObject().GetComponentInParent<Rigidbody>(); }
void Collider::OnEnable() { engine().Service<PhysicsWorld>().Register(*this); }
void Collider::ApplySettings() {
  if (id_) engine().Service<PhysicsWorld>().Rebuild(gameObject());
}
void Collider::OnDisable() {
  if (auto* w = engine().FindService<PhysicsWorld>()) w->Unregister(*this);
}

void Rigidbody::OnEnable() { engine().Service<PhysicsWorld>().Rebuild(gameObject()); }
void Rigidbody::OnDisable() {
  if (auto* w = engine().FindService<PhysicsWorld>()) w->Rebuild(gameObject());
}
void Rigidbody::ApplySettings() { engine().Service<PhysicsWorld>().Rebuild(gameObject()); }

glm::vec3 Rigidbody::velocity() const {
  if (handle_) return ToGlm(static_cast<btRigidBody*>(handle_)->getLinearVelocity());
  return velocity_;
}
void Rigidbody::SetVelocity(const glm::vec3& v) {
  velocity_ = v;
  if (handle_ && !isKinematic) {
    auto* b = static_cast<btRigidBody*>(handle_);
    b->setLinearVelocity(ToBt(v));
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
void Rigidbody::AddForce(const glm::vec3& force, ForceMode mode) {
  if (isKinematic) return;
  switch (mode) {
    case ForceMode::Force: pendingForce_ += force; break;
    case ForceMode::Acceleration: pendingForce_ += force * mass; break;
    case ForceMode::Impulse: pendingImpulse_ += force; break;
    case ForceMode::VelocityChange: pendingImpulse_ += force * mass; break;
  }
}
void Rigidbody::AddExplosionForce(float force, const glm::vec3& center, float radius, float upwardsModifier,
                                  ForceMode mode) {
  const glm::vec3 pos = transform().position();
  const float dist = glm::length(pos - center);
  if (radius > 0 && dist >= radius) return;
  const float falloff = radius > 0 ? 1.0f - dist / radius : 1.0f;
  glm::vec3 dir = pos - (center - glm::vec3(0, upwardsModifier, 0));
  const float len = glm::length(dir);
  dir = len > 1e-5f ? dir / len : glm::vec3(0, 1, 0);
  AddForce(dir * (force * falloff), mode);
}

}  // namespace brawl
