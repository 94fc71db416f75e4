// Bullet-backed physics world: body building, transform sync, fixed stepping and contact events.
#include "platform/physics/physics.h"

#include <algorithm>

#include "platform/core/event.h"
#include "platform/physics/physics_world.h"

namespace brawl {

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

}  // namespace brawl
