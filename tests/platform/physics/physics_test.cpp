// Physics layer over Bullet: falling bodies, contact and trigger events, queries, explosion force, replay.
#include <gtest/gtest.h>

#include "platform/physics/physics.h"
#include "support/test_game.h"

namespace brawl {
namespace {

using testing::TestGame;

struct ContactLog : Component {
  std::vector<std::string> enters, exits, triggers;
  void OnCollisionEnter(const Collision& c) override { enters.push_back(c.gameObject().name()); }
  void OnCollisionExit(const Collision& c) override { exits.push_back(c.gameObject().name()); }
  void OnTriggerEnter(Collider& c) override { triggers.push_back(c.gameObject().name()); }
};

GameObject& Ground(Engine& e) {
  auto& g = e.CreateObject("ground");
  g.transform().SetPosition({0, -0.5f, 0});
  g.AddComponent<BoxCollider>()->size = {100, 1, 100};
  return g;
}

GameObject& Capsule(Engine& e, const std::string& name, glm::vec3 pos) {
  auto& o = e.CreateObject(name);
  o.transform().SetPosition(pos);
  o.AddComponent<CapsuleCollider>();
  auto* rb = o.AddComponent<Rigidbody>();
  rb->SetFreezeRotation(true);
  return o;
}

TEST(Physics, FallingCapsuleLandsOnceAndStaysUpright) {
  TestGame game;
  Ground(game.engine());
  auto* log = Ground(game.engine()).AddComponent<ContactLog>();  // a second ground, same place
  auto& c = Capsule(game.engine(), "fighter", {0, 3, 0});
  auto* mine = c.AddComponent<ContactLog>();
  game.RunFor(3.0);
  EXPECT_NEAR(c.transform().position().y, 1.0f, 0.05f);
  EXPECT_NEAR(glm::dot(c.transform().up(), glm::vec3(0, 1, 0)), 1.0f, 1e-4f);
  EXPECT_EQ(mine->enters.size(), 2u);  // one per ground collider
  EXPECT_EQ(log->enters, std::vector<std::string>{"fighter"});
  EXPECT_TRUE(mine->exits.empty());
}

TEST(Physics, TriggerEnterRaisedOncePerEntryAndBodyPassesThrough) {
  TestGame game;
  auto& zone = game->CreateObject("zone");
  auto* box = zone.AddComponent<BoxCollider>();
  box->isTrigger = true;
  box->size = {4, 4, 4};
  auto* zoneLog = zone.AddComponent<ContactLog>();
  auto& ball = game->CreateObject("ball");
  ball.transform().SetPosition({0, 10, 0});
  ball.AddComponent<SphereCollider>();
  auto* ballLog = ball.AddComponent<ContactLog>();
  ball.AddComponent<Rigidbody>();
  game.RunFor(3.0);
  EXPECT_EQ(zoneLog->triggers, std::vector<std::string>{"ball"});
  EXPECT_EQ(ballLog->triggers, std::vector<std::string>{"zone"});
  EXPECT_LT(ball.transform().position().y, -5.0f);  // no contact response
  EXPECT_TRUE(zoneLog->enters.empty());
}

TEST(Physics, ContactsReachOnlyEnabledComponents) {
  TestGame game;
  auto& ground = Ground(game.engine());
  auto* hears = ground.AddComponent<ContactLog>();
  auto* deaf = ground.AddComponent<ContactLog>();
  deaf->SetEnabled(false);
  Capsule(game.engine(), "fighter", {0, 3, 0});
  auto& ball = game->CreateObject("ball");
  ball.transform().SetPosition({5, 10, 0});
  ball.AddComponent<SphereCollider>();
  ball.AddComponent<Rigidbody>();
  game.RunFor(1.0);
  deaf->SetEnabled(true);  // from now on it hears: the ball lands later than the fighter
  game.RunFor(2.0);
  EXPECT_EQ(hears->enters, (std::vector<std::string>{"fighter", "ball"}));
  EXPECT_EQ(deaf->enters, std::vector<std::string>{"ball"});
}

TEST(Physics, VelocityMovesBodyAndReadsBack) {
  TestGame game;
  game.engine().Service<PhysicsWorld>().SetGravity({0, 0, 0});
  auto& o = Capsule(game.engine(), "runner", {0, 0, 0});
  auto* rb = o.GetComponent<Rigidbody>();
  rb->SetVelocity({0, 0, 5});
  game.RunFor(1.0);
  EXPECT_NEAR(o.transform().position().z, 5.0f, 0.15f);
  EXPECT_NEAR(rb->velocity().z, 5.0f, 1e-3f);
  // Moving the transform by hand teleports the body.
  o.transform().SetPosition({10, 0, 0});
  rb->SetVelocity({0, 0, 0});
  game.RunFrames(1);
  EXPECT_NEAR(o.transform().position().x, 10.0f, 1e-4f);
}

// Contacts with friction and without are solved in one step: the crate sliding on the floor stops, the
// frictionless fighter beside it keeps its speed, and neither sinks.
TEST(Physics, FrictionStopsASlidingCrateButNotAFrictionlessFighter) {
  TestGame game;
  Ground(game.engine());
  auto& crate = game->CreateObject("crate");
  crate.transform().SetPosition({-3, 0.5f, 0});
  crate.AddComponent<BoxCollider>()->friction = 0.6f;
  auto* crateBody = crate.AddComponent<Rigidbody>();
  crateBody->SetFreezeRotation(true);
  auto& fighter = Capsule(game.engine(), "fighter", {3, 1, 0});
  fighter.GetComponent<CapsuleCollider>()->friction = 0;
  fighter.GetComponent<Rigidbody>()->mass = 70;
  auto* fighterBody = fighter.GetComponent<Rigidbody>();
  game.RunFor(0.5);
  crateBody->SetVelocity({0, 0, 4});
  fighterBody->SetVelocity({0, 0, 4});
  game.RunFor(2.0);
  EXPECT_NEAR(crateBody->velocity().z, 0.0f, 0.05f);
  // 4 m/s against 0.6 x 0.5 (the floor's) of g stops in about 2.7 m.
  EXPECT_NEAR(crate.transform().position().z, 2.7f, 0.3f);
  EXPECT_NEAR(fighterBody->velocity().z, 4.0f, 0.1f);
  EXPECT_NEAR(crate.transform().position().y, 0.5f, 0.05f);
  EXPECT_NEAR(fighter.transform().position().y, 1.0f, 0.05f);
}

// A crate left at rest falls asleep without sinking, and wakes when a fighter runs into it.
TEST(Physics, ASleepingCrateStaysPutUntilSomethingRunsIntoIt) {
  TestGame game;
  Ground(game.engine());
  auto& crate = game->CreateObject("crate");
  crate.transform().SetPosition({0, 0.5f, 0});
  crate.AddComponent<BoxCollider>();
  crate.AddComponent<Rigidbody>()->mass = 1;
  game.RunFor(5.0);  // long past the two seconds at rest that put a body to sleep
  const glm::vec3 rested = crate.transform().position();
  EXPECT_NEAR(rested.y, 0.5f, 0.02f);
  auto& fighter = Capsule(game.engine(), "fighter", {0, 1, -3});
  fighter.GetComponent<CapsuleCollider>()->friction = 0;
  fighter.GetComponent<Rigidbody>()->mass = 70;
  game.RunFor(0.3);
  EXPECT_EQ(crate.transform().position(), rested);
  fighter.GetComponent<Rigidbody>()->SetVelocity({0, 0, 6});
  game.RunFor(1.0);
  EXPECT_GT(crate.transform().position().z, rested.z + 0.5f);
  EXPECT_NEAR(crate.transform().position().y, 0.5f, 0.05f);
}

TEST(Physics, OverlapSphereFindsTouchingCollidersInCreationOrder) {
  TestGame game;
  auto make = [&](const char* name, glm::vec3 p) {
    auto& o = game->CreateObject(name);
    o.transform().SetPosition(p);
    o.AddComponent<SphereCollider>()->radius = 0.5f;
    return &o;
  };
  make("far", {5, 0, 0});
  make("inside", {0.5f, 0, 0});
  make("edge", {0, 0, 2.4f});  // surface 1.9 from the centre
  auto* trig = make("trigger", {0, 1, 0});
  trig->GetComponent<SphereCollider>()->isTrigger = true;
  trig->SetLayer(5);
  std::vector<std::string> names;
  for (auto* c : Physics::OverlapSphere(game.engine(), {0, 0, 0}, 2.0f)) names.push_back(c->gameObject().name());
  EXPECT_EQ(names, (std::vector<std::string>{"inside", "edge", "trigger"}));
  names.clear();
  for (auto* c : Physics::OverlapSphere(game.engine(), {0, 0, 0}, 2.0f, ~(1u << 5)))
    names.push_back(c->gameObject().name());
  EXPECT_EQ(names, (std::vector<std::string>{"inside", "edge"}));
}

TEST(Physics, OverlapSphereMeasuresBoxesAndCapsulesByTheirShape) {
  // Each shape sits just inside or just outside the reach of a 1 m sphere at the origin, measured by its own
  // surface: a box's turned edge, a capsule's side and its rounded end.
  TestGame game;
  const glm::quat turned = glm::angleAxis(glm::radians(45.0f), glm::vec3(0, 1, 0));
  auto place = [&](const char* name, glm::vec3 at, glm::quat rot) -> GameObject& {
    auto& o = game->CreateObject(name);
    o.transform().SetPosition(at);
    o.transform().SetRotation(rot);
    return o;
  };
  // A 2 m cube turned 45 degrees: its edge points at the centre, 1.414 m from its middle.
  place("boxEdgeIn", {2.35f, 0, 0}, turned).AddComponent<BoxCollider>()->size = {2, 2, 2};
  place("boxEdgeOut", {-2.5f, 0, 0}, turned).AddComponent<BoxCollider>()->size = {2, 2, 2};
  // A lying capsule (radius 0.3, 3 m long) whose side passes 0.9 m / 1.4 m from the centre.
  const glm::quat lying = glm::angleAxis(glm::radians(90.0f), glm::vec3(1, 0, 0));
  auto capsule = [&](const char* name, glm::vec3 at) {
    auto* c = place(name, at, lying).AddComponent<CapsuleCollider>();
    c->radius = 0.3f;
    c->height = 3.0f;
  };
  capsule("capsuleSideIn", {0, 1.2f, 0});
  capsule("capsuleSideOut", {0, -1.7f, 0});
  // Its end cap: the axis ends 1.2 m from the centre, so the cap reaches 0.9 m.
  capsule("capsuleCapIn", {0, 0, -2.4f});
  capsule("capsuleCapOut", {0, 0, 2.65f});
  game.RunFrames(1);
  std::vector<std::string> names;
  for (auto* c : Physics::OverlapSphere(game.engine(), {0, 0, 0}, 1.0f)) names.push_back(c->gameObject().name());
  EXPECT_EQ(names, (std::vector<std::string>{"boxEdgeIn", "capsuleSideIn", "capsuleCapIn"}));
}

TEST(Physics, RaycastHitsNearestCollider) {
  TestGame game;
  for (float z : {10.0f, 5.0f}) {
    auto& o = game->CreateObject("box" + std::to_string(static_cast<int>(z)));
    o.transform().SetPosition({0, 0, z});
    o.AddComponent<BoxCollider>();
  }
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(game.engine(), {0, 0, 0}, {0, 0, 1}, 100, hit));
  EXPECT_EQ(hit.collider->gameObject().name(), "box5");
  EXPECT_NEAR(hit.distance, 4.5f, 1e-3f);
  EXPECT_FALSE(Physics::Raycast(game.engine(), {0, 0, 0}, {0, 0, 1}, 4.0f, hit));
  EXPECT_FALSE(Physics::Raycast(game.engine(), {0, 0, 0}, {1, 0, 0}, 100, hit));
}

TEST(Physics, ExplosionForceFadesWithDistanceAndStopsAtReach) {
  TestGame game;
  game.engine().Service<PhysicsWorld>().SetGravity({0, 0, 0});
  std::vector<Rigidbody*> bodies;
  for (float x : {1.0f, 3.0f, 6.0f}) {
    auto& o = game->CreateObject("b");
    o.transform().SetPosition({x, 0, 0});
    o.AddComponent<SphereCollider>()->radius = 0.1f;
    bodies.push_back(o.AddComponent<Rigidbody>());
  }
  for (auto* rb : bodies) rb->AddExplosionForce(100, {0, 0, 0}, 5, 0, ForceMode::Impulse);
  game.RunFrames(1);
  // Linear fall-off: (1 - 1/5) * 100 and (1 - 3/5) * 100 for a unit mass.
  EXPECT_NEAR(bodies[0]->velocity().x, 80.0f, 0.01f);
  EXPECT_NEAR(bodies[1]->velocity().x, 40.0f, 0.01f);
  EXPECT_EQ(bodies[2]->velocity(), glm::vec3(0.0f));
  // Plain force mode acts over one step only; the upward modifier lifts.
  bodies[2]->AddExplosionForce(100, {5, 0, 0}, 5, 1.0f, ForceMode::Force);
  game.RunFrames(1);
  EXPECT_GT(bodies[2]->velocity().x, 0.0f);
  EXPECT_GT(bodies[2]->velocity().y, 0.0f);
  EXPECT_LT(glm::length(bodies[2]->velocity()), 100 * 0.8f * 0.02f + 1e-3f);
}

TEST(Physics, DestroyedColliderLeavesWorldAndRaisesNothing) {
  TestGame game;
  Ground(game.engine());
  auto& c = Capsule(game.engine(), "gone", {0, 1.0f, 0});
  game.RunFrames(5);
  EXPECT_EQ(game.engine().Service<PhysicsWorld>().bodyCount(), 2u);
  game->Destroy(c);
  game.RunFrames(2);
  EXPECT_EQ(game.engine().Service<PhysicsWorld>().bodyCount(), 1u);
  EXPECT_EQ(game.engine().Service<PhysicsWorld>().contactPairCount(), 0u);
}

std::vector<glm::vec3> Pile(std::uint64_t seed) {
  TestGame game(testing::TestOptions(seed));
  Ground(game.engine());
  std::vector<GameObject*> objs;
  for (int i = 0; i < 20; ++i) {
    auto& o = Capsule(game.engine(), "c",
                      {game->random().Range(-2.0f, 2.0f), 1.0f + i * 0.5f, game->random().Range(-2.0f, 2.0f)});
    objs.push_back(&o);
  }
  game.RunFor(4.0);
  std::vector<glm::vec3> out;
  for (auto* o : objs) out.push_back(o->transform().position());
  return out;
}

TEST(Physics, SameSeedReplaysTheSamePile) {
  EXPECT_EQ(Pile(7), Pile(7));
  EXPECT_NE(Pile(7), Pile(8));
}

}  // namespace
}  // namespace brawl
