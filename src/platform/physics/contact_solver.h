// The contact solver with the battle's short cuts, and the dynamics world that hands it the awake islands in one
// batch: each gives Bullet's own result to the bit and steps aside where its condition fails. Included by the
// physics world alone.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btSimulationIslandManager.h>

namespace brawl {

// A fighter's capsule has no friction, so most contacts carry a friction row whose impulse is held at exactly 0
// (both limits 0). Solving such a row only adds zero to the bodies' velocities: it is skipped here.
inline thread_local btSingleConstraintRowSolver tGenericRow = nullptr;
inline btScalar SolveRowUnlessHeldAtZero(btSolverBody& a, btSolverBody& b, const btSolverConstraint& c) {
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
  btScalar solveSingleIteration(int iteration, btCollisionObject** bodies, int numBodies,
                                btPersistentManifold** manifolds, int numManifolds, btTypedConstraint** constraints,
                                int numConstraints, const btContactSolverInfo& info,
                                btIDebugDraw* debugDrawer) override {
    const bool contactsOnly =
        numConstraints == 0 && m_tmpSolverNonContactConstraintPool.size() == 0 &&
        m_tmpSolverContactRollingFrictionConstraintPool.size() == 0 &&
        !(info.m_solverMode & (SOLVER_RANDMIZE_ORDER | SOLVER_INTERLEAVE_CONTACT_AND_FRICTION_CONSTRAINTS)) &&
        m_resolveSingleConstraintRowLowerLimit == getScalarConstraintRowSolverLowerLimit();
    if (!contactsOnly)
      return btSequentialImpulseConstraintSolver::solveSingleIteration(
          iteration, bodies, numBodies, manifolds, numManifolds, constraints, numConstraints, info, debugDrawer);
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
        const btScalar r = m_resolveSingleConstraintRowGeneric(m_tmpSolverBodyPool[f.m_solverBodyIdA],
                                                               m_tmpSolverBodyPool[f.m_solverBodyIdB], f);
        residual2 = btMax(residual2, r * r);
      }
    }
    return residual2;
  }

  static constexpr int kOwnSoftness =
      BT_CONTACT_FLAG_HAS_CONTACT_CFM | BT_CONTACT_FLAG_HAS_CONTACT_ERP | BT_CONTACT_FLAG_CONTACT_STIFFNESS_DAMPING;

  // A body that neither turns nor can be made to: fixed, or held upright and not spinning.
  static bool Still(const btSolverBody& body) {
    return CannotTurn(body) &&
           (!body.m_originalBody || (body.m_angularVelocity.isZero() && body.m_externalTorqueImpulse.isZero()));
  }

  // Bullet's set-up of a contact row, for two still bodies: every turning term is zero there (the rows of such
  // bodies are solved without them as well), so only the straight-line terms are worked out, in Bullet's order.
  void SetupStillContact(btSolverConstraint& row, int idA, int idB, btManifoldPoint& cp,
                         const btContactSolverInfo& info, const btVector3& relA, const btVector3& relB) {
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
    btScalar restitution =
        restitutionCurve(n.dot(vel1 - vel2), cp.m_combinedRestitution, info.m_restitutionVelocityThreshold);
    if (restitution <= btScalar(0)) restitution = 0;
    if (info.m_solverMode & SOLVER_USE_WARMSTARTING) {
      row.m_appliedImpulse = cp.m_appliedImpulse * info.m_warmstartingFactor;
      if (rb0)
        bodyA->internalGetDeltaLinearVelocity() +=
            row.m_contactNormal1 * bodyA->internalGetInvMass() * row.m_appliedImpulse * bodyA->m_linearFactor;
      if (rb1)
        bodyB->internalGetDeltaLinearVelocity() += -row.m_contactNormal2 * bodyB->internalGetInvMass() *
                                                   -btScalar(row.m_appliedImpulse) * bodyB->m_linearFactor;
    } else {
      row.m_appliedImpulse = 0;
    }
    row.m_appliedPushImpulse = 0;
    const btVector3 forceA = rb0 ? bodyA->m_externalForceImpulse : btVector3(0, 0, 0);
    const btVector3 forceB = rb1 ? bodyB->m_externalForceImpulse : btVector3(0, 0, 0);
    const btScalar relVel = row.m_contactNormal1.dot(bodyA->m_linearVelocity + forceA) +
                            row.m_contactNormal2.dot(bodyB->m_linearVelocity + forceB);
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
    return !body.m_originalBody ||
           (body.m_angularFactor.x() == 0 && body.m_angularFactor.y() == 0 && body.m_angularFactor.z() == 0);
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
      if (a.m_originalBody)
        a.internalGetDeltaLinearVelocity() += c.m_contactNormal1 * a.internalGetInvMass() * delta * a.m_linearFactor;
      if (b.m_originalBody)
        b.internalGetDeltaLinearVelocity() += c.m_contactNormal2 * b.internalGetInvMass() * delta * b.m_linearFactor;
    }
    return static_cast<btScalar>(delta * (1. / c.m_jacDiagABInv));
  }

  std::vector<std::pair<std::uint64_t, btPersistentManifold*>> sorted_;  // by the touching pair's ids
  int zeroFrictionRow_ = -1;
  std::vector<char> turning_;  // per contact row of the solve: does either body turn?

  btScalar solveGroupCacheFriendlyIterations(btCollisionObject** bodies, int numBodies,
                                             btPersistentManifold** manifolds, int numManifolds,
                                             btTypedConstraint** constraints, int numConstraints,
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
      const bool awake =
          (!a->isStaticOrKinematicObject() && a->isActive()) || (!b->isStaticOrKinematicObject() && b->isActive());
      if (awake && dispatcher->needsResponse(a, b)) touching_.push_back(m);
    }
    m_constraintSolver->prepareSolve(getNumCollisionObjects(), count);
    m_constraintSolver->solveGroup(awake_.size() ? &awake_[0] : nullptr, awake_.size(),
                                   touching_.size() ? &touching_[0] : nullptr, touching_.size(), nullptr, 0, info,
                                   m_debugDrawer, dispatcher);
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

}  // namespace brawl
