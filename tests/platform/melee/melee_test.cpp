// Melee layer: health and damage events, weapon equip delay, object damage, the state machine and a real duel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "platform/melee/ai_controller.h"
#include "platform/melee/melee.h"
#include "platform/melee/melee_world.h"
#include "platform/melee/state_machine.h"
#include "platform/physics/physics.h"
#include "platform/render/animator.h"
#include "support/test_game.h"

namespace brawl {
namespace {

using namespace melee;
using testing::TestGame;

// Plays the melee layer out in a running simulation: fighters with colliders, bodies, weapons and
// AI stand on a box whose top lies at y = 0, and time is advanced until damage, death or movement
// can be checked. Fighter builds them from a FighterSpec, in which tag is a fighter's own side and
// enemy the side it seeks and hits. Tests then act on single components or let the AI fight by
// itself. The state machine, timer and neighbour tests do without fighters and set up just the
// nodes or objects they need.
void Ground(Engine& e) {
  auto& g = e.CreateObject("ground");
  g.transform().SetPosition({0, -0.5f, 0});
  g.AddComponent<BoxCollider>()->size = {200, 1, 200};
}

// The tests fill this by position, so a change in the order of the fields would change the meaning
// of those calls. Damage, equip delay and health may be left out.
struct FighterSpec {
  std::string name, tag, enemy;
  glm::vec3 pos;
  int damage = 20;
  float equipDelay = 0;
  int health = 100;
};

GameObject& Fighter(Engine& e, const FighterSpec& s) {
  // Covers the whole build, because fields such as maxHealth and equipDelay are set after
  // AddComponent and have to be in place before the components wake. When the function returns
  // they have woken: the equip test finds a weapon without running a frame.
  Engine::BuildScope scope(e);
  auto& o = e.CreateObject(s.name);
  o.SetTag(s.tag);
  o.transform().SetPosition(s.pos);
  auto* cap = o.AddComponent<CapsuleCollider>();
  cap->radius = 0.4f;
  cap->height = 1.8f;
  // Half the height, so the capsule ends at the object's origin and a fighter standing on the
  // ground has y = 0.
  cap->center = {0, 0.9f, 0};
  cap->friction = 0;
  auto* rb = o.AddComponent<Rigidbody>();
  // Keeps contacts from tipping the upright capsule over.
  rb->SetFreezeRotation(true);
  rb->mass = 70;
  o.AddComponent<HealthController>()->maxHealth = s.health;
  o.AddComponent<Animator>()->states = {"Idle", "Attack"};
  auto& weapon = e.CreateObject("sword", &o.transform());
  // Starts put away. MeleeManager gets the object and reports it as the right weapon only once
  // equipDelay is over.
  weapon.SetActive(false);
  weapon.AddComponent<MeleeWeapon>()->damage = Damage(s.damage);
  auto* mm = o.AddComponent<MeleeManager>();
  mm->rightWeaponObject = Ref<GameObject>(&weapon);
  mm->equipDelay = s.equipDelay;
  o.AddComponent<Ragdoll>();
  auto* ai = o.AddComponent<MeleeAIController>();
  // Both lists get the same tag. With only one of them set, a fighter would chase foes it can't
  // hit, or could hit foes it doesn't look for.
  ai->detectionTags = ai->meleeHitTags = {s.enemy};
  ai->attackState = "Attack";
  return o;
}

TEST(Health, DamageRaisesEventAndDeathHaltsAndRagdolls) {
  TestGame game;
  auto& f = Fighter(game.engine(), {"f", "Player", "Enemy", {0, 0, 0}});
  auto* h = f.GetComponent<HealthController>();
  std::vector<int> seen;
  h->onReceiveDamage.AddListener([&](const Damage& d) { seen.push_back(d.damageValue); });
  int deaths = 0;
  h->onDead.AddListener([&] { ++deaths; });
  // Damage goes in through the general receiver and must show up in the HealthController.
  DamageReceiver* receiver = f.GetComponent<DamageReceiver>();
  ASSERT_NE(receiver, nullptr);
  receiver->TakeDamage(Damage(60));
  EXPECT_FLOAT_EQ(h->currentHealth(), 40);
  EXPECT_FALSE(f.GetComponent<Ragdoll>()->isActive());
  receiver->TakeDamage(Damage(40));
  // Health goes from 100 to 40 to 0, and this hit finds a dead fighter. It still raises
  // onReceiveDamage, but onDead must not come a second time.
  receiver->TakeDamage(Damage(5));
  EXPECT_EQ(seen, (std::vector<int>{60, 40, 5}));
  EXPECT_EQ(deaths, 1);
  EXPECT_TRUE(h->isDead());
  EXPECT_TRUE(f.GetComponent<MeleeAIController>()->halted());
  EXPECT_TRUE(f.GetComponent<Ragdoll>()->isActive());
  // Changing the maximum also fills current health up to it, here from 0 to 250.
  h->ChangeMaxHealth(250);
  EXPECT_EQ(h->maxHealth, 250);
  EXPECT_FLOAT_EQ(h->currentHealth(), 250);
}

// A dead body falls, then settles where it lies and leaves the physics; one knocked down but alive stays in it.
TEST(Health, ADeadBodySettlesWhereItLiesAndAKnockedDownOneStaysInThePhysics) {
  TestGame game;
  Ground(game.engine());
  auto& dead = Fighter(game.engine(), {"dead", "Player", "Enemy", {0, 0, 0}});
  auto& down = Fighter(game.engine(), {"down", "Player", "Enemy", {10, 0, 0}});
  game.RunFor(0.5);
  dead.GetComponent<DamageReceiver>()->TakeDamage(Damage(1000));
  // Goes straight to the Ragdoll and takes no health, so this fighter lies down without being
  // dead.
  down.GetComponent<Ragdoll>()->ActivateRagdoll(Damage(30, true));
  const float settle = dead.GetComponent<Ragdoll>()->settleSeconds;
  // Stops 0.1 s before the settle time; the next run ends 0.1 s after it. The collider must go off
  // between the two.
  game.RunFor(settle - 0.1);
  EXPECT_TRUE(dead.GetComponent<Collider>()->isActiveAndEnabled());
  game.RunFor(0.2);
  EXPECT_FALSE(dead.GetComponent<Collider>()->isActiveAndEnabled());
  // Compared exactly further down, which works because a body that has left the physics is no
  // longer moved by it.
  const glm::vec3 lying = dead.transform().position();
  game.RunFor(2.0);
  EXPECT_EQ(dead.transform().position(), lying);  // neither falls through the ground nor glides on
  EXPECT_TRUE(down.GetComponent<Collider>()->isActiveAndEnabled());
  // A settled body would hang at this height. A fall of 5 takes about one second, so the two
  // seconds that follow are enough.
  down.transform().SetPosition({10, 5, 0});  // still a body: it falls back onto the ground
  game.RunFor(2.0);
  EXPECT_LT(down.transform().position().y, 1.0f);
}

// A dead body still in the air when its time comes (thrown by a truck) lands first, then settles.
TEST(Health, ADeadBodyThrownIntoTheAirSettlesOnlyOnceItHasLanded) {
  TestGame game;
  Ground(game.engine());
  auto& thrown = Fighter(game.engine(), {"thrown", "Player", "Enemy", {0, 0, 0}});
  game.RunFor(0.5);
  thrown.GetComponent<DamageReceiver>()->TakeDamage(Damage(1000));
  const float settle = thrown.GetComponent<Ragdoll>()->settleSeconds;
  game.RunFor(settle - 0.2);
  thrown.transform().SetPosition({0, 20, 0});  // about two seconds of fall from here
  // Drops any speed the body had, so that the fall starts from rest.
  thrown.GetComponent<Rigidbody>()->SetVelocity({0, 0, 0});
  // Ends 0.3 s past the settle time, when the body has fallen only a little over 1 of its 20. Time
  // alone must not settle it.
  game.RunFor(0.5);
  EXPECT_TRUE(thrown.GetComponent<Collider>()->isActiveAndEnabled());
  EXPECT_GT(thrown.transform().position().y, 5.0f);
  // Leaves time for the rest of the fall and for settling after the landing.
  game.RunFor(4.0);
  EXPECT_FALSE(thrown.GetComponent<Collider>()->isActiveAndEnabled());
  EXPECT_LT(thrown.transform().position().y, 1.0f);
}

TEST(Health, ListenerBoundToADestroyedObjectIsDropped) {
  TestGame game;
  auto& f = Fighter(game.engine(), {"f", "Player", "Enemy", {0, 0, 0}});
  auto& watcher = game->CreateObject("watcher");
  int calls = 0;
  // Passing the watcher ties the callback to that object's life. The form without an owner, used
  // in the other tests, has no such tie.
  f.GetComponent<HealthController>()->onReceiveDamage.AddListener(watcher, [&](const Damage&) { ++calls; });
  game->Destroy(watcher);
  // Destruction waits for the end of a frame. Without this one the watcher would still be alive
  // when the damage comes.
  game.RunFrames(1);
  f.GetComponent<HealthController>()->TakeDamage(Damage(1));
  EXPECT_EQ(calls, 0);
}

TEST(MeleeManager, RightWeaponAppearsAfterItsDelay) {
  TestGame game;
  auto& now = Fighter(game.engine(), {"a", "Player", "Enemy", {0, 0, 0}, 20, 0});
  auto& later = Fighter(game.engine(), {"b", "Player", "Enemy", {5, 0, 0}, 20, 1.5f});
  // A delay of 0 equips at once, before any frame has run.
  EXPECT_NE(now.GetComponent<MeleeManager>()->rightWeapon(), nullptr);
  EXPECT_EQ(later.GetComponent<MeleeManager>()->rightWeapon(), nullptr);
  // The checks fall at 1.4 s and 1.6 s, on either side of the 1.5 s delay, so the exact frame in
  // which the weapon comes doesn't matter.
  game.RunFor(1.4);
  EXPECT_EQ(later.GetComponent<MeleeManager>()->rightWeapon(), nullptr);
  game.RunFor(0.2);
  ASSERT_NE(later.GetComponent<MeleeManager>()->rightWeapon(), nullptr);
}

TEST(ObjectDamage, HurtsOnlyTaggedObjectsItTouches) {
  TestGame game;
  Ground(game.engine());
  auto& enemy = Fighter(game.engine(), {"enemy", "Enemy", "Player", {0, 0, 0}});
  auto& friendly = Fighter(game.engine(), {"friend", "Player", "Enemy", {4, 0, 0}});
  // With nothing to look for, both stay under their rocks and don't fight, so any loss of health
  // comes from the rocks.
  for (auto* f : {&enemy, &friendly}) f->GetComponent<MeleeAIController>()->detectionTags.clear();
  // One rock falls on each fighter, at x = 0 the Enemy and at x = 4 the Player. The rocks are
  // alike, so just the fighter's tag decides.
  for (float x : {0.0f, 4.0f}) {
    auto& rock = game->CreateObject("rock");
    rock.transform().SetPosition({x, 4, 0});
    rock.AddComponent<SphereCollider>()->radius = 0.3f;
    rock.AddComponent<Rigidbody>();
    auto* od = rock.AddComponent<ObjectDamage>();
    od->damage = Damage(25);
    od->tags = {"Enemy"};
  }
  game.RunFor(2.0);
  // One hit of 25 from 100. A rock that bounces or comes to rest against the fighter must not
  // count again within these two seconds.
  EXPECT_FLOAT_EQ(enemy.GetComponent<HealthController>()->currentHealth(), 75);
  EXPECT_FLOAT_EQ(friendly.GetComponent<HealthController>()->currentHealth(), 100);
}

// A gate the test can open, which also counts its questions. The count tells a transition that was
// asked and refused from one that wasn't asked at all.
struct Count : DecisionNode {
  int asked = 0;
  bool answer = false;
  std::string defaultName() const override { return "Count"; }
  bool Decide(StateMachineController&) override { return ++asked, answer; }
};
struct Trace : ActionNode {
  std::vector<std::string>* out;
  std::string tag;
  Trace(std::vector<std::string>* o, std::string t) : out(o), tag(std::move(t)) {}
  std::string defaultName() const override { return "Trace"; }
  void DoAction(StateMachineController&, FSMExecution e) override {
    // Indexed by the value of FSMExecution, so the names must stay in the order of that enum.
    static const char* names[] = {"enter", "update", "exit"};
    out->push_back(tag + " " + names[static_cast<int>(e)]);
  }
};

TEST(StateMachine, TransitionsRunExitAndEnterActionsAndRespectCooldown) {
  TestGame game;
  std::vector<std::string> trace;
  auto gate = std::make_shared<Count>();
  auto graph = std::make_shared<StateMachine>();
  auto& a = graph->AddState("A");
  a.actions.push_back(std::make_shared<Trace>(&trace, "A"));
  // Goes to B when gate answers true, and then rests for 1 second. The inner braces are a list of
  // decisions, each with the answer it must give.
  a.transitions.push_back({{{gate, true}}, "B", 1.0f});
  auto& b = graph->AddState("B");
  b.actions.push_back(std::make_shared<Trace>(&trace, "B"));
  // Leads back to A by itself after 0.1 s in B, with no rest of its own.
  b.transitions.push_back({{{std::make_shared<TimeInStateDecision>(0.1f), true}}, "A", 0});
  auto& o = game->CreateObject("fsm");
  auto* fsm = o.AddComponent<StateMachineController>();
  fsm->machine = graph;
  game.RunFrames(2);
  // The first frame both enters and updates A, so two frames give one enter and two updates.
  EXPECT_EQ(trace, (std::vector<std::string>{"A enter", "A update", "A update"}));
  gate->answer = true;
  trace.clear();
  game.RunFrames(1);
  // In the frame of the change neither state is updated: A's exit is followed directly by B's
  // enter.
  EXPECT_EQ(trace, (std::vector<std::string>{"A exit", "B enter"}));
  EXPECT_EQ(fsm->currentStateName(), "B");
  game.RunFor(0.2);
  EXPECT_EQ(fsm->currentStateName(), "A");
  // Taken once A is current again. If the number stays the same while gate would answer true, the
  // resting transition is skipped without asking its decisions.
  const int asked = gate->asked;
  game.RunFor(0.5);  // the A->B transition rests for a second after firing
  EXPECT_EQ(fsm->currentStateName(), "A");
  EXPECT_EQ(gate->asked, asked);
  // About 0.7 s of the rest have passed since the change to B, so the remaining 0.3 s fit into
  // this limit.
  EXPECT_TRUE(game.RunUntil([&] { return fsm->currentStateName() == "B"; }, 0.5));
}

TEST(StateMachine, TimerQuestionAddsFrameTimeAndAnswersOnceGatheredTimeExceedsTheLimit) {
  FSMTimer t;
  int questions = 0;
  while (!t.Ask(1.0f, 0.25f)) ++questions;
  // 0, .25, .5, .75, 1.0 are not above 1; the sixth question sees 1.25.
  EXPECT_EQ(questions, 5);
  // A yes empties the gathered time, so the next question starts again from 0 and is refused.
  EXPECT_EQ(t.value, 0.0f);
  EXPECT_FALSE(t.Ask(1.0f, 0.0f));
  EXPECT_EQ(t.value, 0.0f);
}

TEST(MeleeAI, DuelPlaysOut) {
  TestGame game;
  Ground(game.engine());
  auto& strong = Fighter(game.engine(), {"strong", "Player", "Enemy", {0, 0, -6}, 25});
  auto& weak = Fighter(game.engine(), {"weak", "Enemy", "Player", {1, 0, 6}, 10});
  auto* weakHealth = weak.GetComponent<HealthController>();
  int hitsOnWeak = 0, hitsOnStrong = 0;
  weakHealth->onReceiveDamage.AddListener([&](const Damage& d) {
    ++hitsOnWeak;
    // The sender must be the fighter itself, not the sword object that holds the damage.
    EXPECT_EQ(d.sender.get(), &strong);
  });
  strong.GetComponent<HealthController>()->onReceiveDamage.AddListener([&](const Damage&) { ++hitsOnStrong; });
  game.RunFor(1.0);
  // They walk towards each other, each facing its foe.
  EXPECT_GT(strong.transform().position().z, -5.0f);
  EXPECT_EQ(strong.GetComponent<MeleeAIController>()->currentTarget(), &weak);
  EXPECT_EQ(weak.GetComponent<MeleeAIController>()->currentTarget(), &strong);
  ASSERT_TRUE(game.RunUntil([&] { return weakHealth->isDead(); }, 30));
  // 100 health at 25 a hit is gone after exactly four.
  EXPECT_EQ(hitsOnWeak, 4);
  EXPECT_FALSE(strong.GetComponent<HealthController>()->isDead());
  // How often the weaker one hits is left open, so the expected health is worked out from the
  // count: three hits would leave 70.
  EXPECT_FLOAT_EQ(strong.GetComponent<HealthController>()->currentHealth(), 100.0f - 10.0f * hitsOnStrong);
  EXPECT_TRUE(weak.GetComponent<Ragdoll>()->isActive());
  // The winner stops swinging once nothing is left to seek; the loser lies down.
  const int swings = strong.GetComponent<MeleeAIController>()->swings();
  game.RunFor(3.0);
  EXPECT_EQ(strong.GetComponent<MeleeAIController>()->swings(), swings);
  EXPECT_EQ(strong.GetComponent<MeleeAIController>()->currentTarget(), nullptr);
  // This product is the cosine of the tilt. Upright gives 1, and below 0.5 the body leans by more
  // than 60 degrees.
  EXPECT_LT(glm::dot(weak.transform().up(), glm::vec3(0, 1, 0)), 0.5f);
}

// Two equal fighters meeting at the same moment: the one created (and so stepped) first must not always win.
TEST(MeleeAI, EqualFightersDoNotDecideByStepOrder) {
  int firstWins = 0, secondWins = 0;
  // The fighters have equal damage and health, so the seed is what differs from one duel to the
  // next.
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    TestGame game(testing::TestOptions(seed));
    Ground(game.engine());
    auto& first = Fighter(game.engine(), {"first", "Player", "Enemy", {0, 0, -6}});
    auto& second = Fighter(game.engine(), {"second", "Enemy", "Player", {0, 0, 6}});
    auto* a = first.GetComponent<HealthController>();
    auto* b = second.GetComponent<HealthController>();
    ASSERT_TRUE(game.RunUntil([&] { return a->isDead() || b->isDead(); }, 60)) << "seed " << seed;
    // Each comparison adds 0 or 1. A duel in which both are dead at the same check counts for
    // neither.
    firstWins += b->isDead() && !a->isDead();
    secondWins += a->isDead() && !b->isDead();
  }
  // Asks for at least one win on each side, not for an even split.
  EXPECT_GT(firstWins, 0);
  EXPECT_GT(secondWins, 0);
}

TEST(MeleeAI, AnimatorNamesAreTheTemplatesOwn) {
  TestGame game;
  Ground(game.engine());
  auto& a = Fighter(game.engine(), {"a", "Player", "Enemy", {0, 0, -3}});
  auto& b = Fighter(game.engine(), {"b", "Enemy", "Player", {0, 0, 3}});
  auto* walker = a.GetComponent<MeleeAIController>();
  walker->movingParameter = "Walking";
  walker->attackState = "Swing";
  // The default Attack is left out, so only a swing that uses the new name can reach its state.
  a.GetComponent<Animator>()->states = {"Idle", "Swing"};
  auto* bAi = b.GetComponent<MeleeAIController>();
  bAi->attackState.clear();  // names no state: it swings without an animation
  b.GetComponent<HealthController>()->hitState = "Flinch";
  b.GetComponent<Animator>()->states = {"Idle", "Attack", "Flinch"};
  game.RunFor(0.5);
  EXPECT_TRUE(a.GetComponent<Animator>()->GetBool("Walking"));
  // Looks for the key and not for a false value, since setting the parameter to false would leave
  // an entry too.
  EXPECT_EQ(b.GetComponent<Animator>()->bools().count("Moving"), 0u);  // b names no parameter
  walker->movingParameter = "Striding";  // a name changed while walking is the one set from then on
  game.RunFrames(1);
  EXPECT_TRUE(a.GetComponent<Animator>()->GetBool("Striding"));
  // Waits for b as well. If b had not swung, the last check, that it isn't going to Attack, would
  // prove nothing.
  ASSERT_TRUE(game.RunUntil([&] { return walker->swings() > 0 && bAi->swings() > 0; }, 10));
  // The animator may still be on its way into the state, so the next state counts as well as the
  // current one.
  EXPECT_TRUE(a.GetComponent<Animator>()->currentState() == "Swing" ||
              a.GetComponent<Animator>()->nextState() == "Swing");
  ASSERT_TRUE(game.RunUntil(
      [&] {
        auto* an = b.GetComponent<Animator>();
        return an->currentState() == "Flinch" || an->nextState() == "Flinch";
      },
      5));
  EXPECT_NE(b.GetComponent<Animator>()->nextState(), "Attack");
}

TEST(MeleeAI, KeptTargetIsCheckedWithTheComponentsItHasNow) {
  TestGame game;
  Ground(game.engine());
  auto& a = Fighter(game.engine(), {"a", "Player", "Enemy", {0, 0, 0}});
  // A target with a tag and health but no AI of its own, so it stays where it is and has no
  // Ragdoll at first.
  auto& dummy = game->CreateObject("dummy");
  dummy.SetTag("Enemy");
  dummy.transform().SetPosition({0, 0, 6});
  dummy.AddComponent<HealthController>()->maxHealth = 100;
  auto* ai = a.GetComponent<MeleeAIController>();
  game.RunFrames(3);
  ASSERT_EQ(ai->currentTarget(), &dummy);
  // A ragdoll added later is asked, one destroyed is not (its memory is gone), and a new one counts once it falls.
  dummy.AddComponent<Ragdoll>();
  game.RunFrames(1);
  game->Destroy(*dummy.GetComponent<Ragdoll>());
  // The first frame carries out the destruction, and the second makes the AI check its target
  // without that component.
  game.RunFrames(2);
  EXPECT_EQ(ai->currentTarget(), &dummy);
  // Called with no damage and not through the HealthController, so health stays full and the
  // active ragdoll alone makes the AI let go of this target.
  dummy.AddComponent<Ragdoll>()->ActivateRagdoll(Damage(0));
  game.RunFrames(1);
  EXPECT_EQ(ai->currentTarget(), nullptr);
}

TEST(MeleeWorld, NeighboursComeByCellZThenXThenCreationInSmallAndLargeBattles) {
  // Steering sums its pushes in visiting order, so both ways of answering must keep the same one.
  for (int count : {20, 120}) {
    SCOPED_TRACE(count);
    TestGame game;
    // Seeded with the count, so that a failing layout comes back on the next run.
    std::mt19937 rng(static_cast<unsigned>(count));
    std::uniform_real_distribution<float> coord(-5.0f, 5.0f);
    std::vector<AIController*> fighters;
    // Every seventh fighter gets an x that is a multiple of 2: i = 0 gives 2 * (0 - 2) = -4, and i
    // = 14 gives 2 * (4 - 2) = 4.
    for (int i = 0; i < count; ++i) {
      auto& o = game->CreateObject("f" + std::to_string(i));
      // Some exactly on cell borders, on both sides of zero.
      const float x = i % 7 == 0 ? 2.0f * static_cast<float>(i % 5 - 2) : coord(rng);
      o.transform().SetPosition({x, 0, coord(rng)});
      fighters.push_back(o.AddComponent<AIController>());
    }
    // The expected grid has cells 2 wide. Rounding down matters below zero: -0.5 belongs to cell
    // -1, where a plain cast would put it in cell 0.
    auto cell = [](float v) { return static_cast<int>(std::floor(v / 2.0f)); };
    for (const glm::vec3 at : {glm::vec3(0, 0, 0), glm::vec3(-2.0f, 0, 1.9f), glm::vec3(3.3f, 0, -4.1f)}) {
      const float radius = 3.0f;
      std::vector<AIController*> visited;
      game->Service<MeleeWorld>().ForNeighbours(at, radius, [&](AIController* ai, const glm::vec3& p) {
        const glm::vec3 d = p - at;
        // The test allows fighters outside the radius to be visited and drops them here, by the
        // same distance on the ground plane as for the expected list.
        if (d.x * d.x + d.z * d.z <= radius * radius) visited.push_back(ai);
      });
      std::vector<int> expected;
      for (int i = 0; i < count; ++i) {
        const glm::vec3 d = fighters[i]->transform().position() - at;
        if (d.x * d.x + d.z * d.z <= radius * radius) expected.push_back(i);
      }
      // The indices start in creation order, and a stable sort keeps that order within a cell. The
      // pairs compare the z cell first and the x cell second.
      std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
        const glm::vec3 pa = fighters[a]->transform().position(), pb = fighters[b]->transform().position();
        return std::pair(cell(pa.z), cell(pa.x)) < std::pair(cell(pb.z), cell(pb.x));
      });
      // With fewer than two fighters in reach, the order would not be tested.
      ASSERT_GT(expected.size(), 1u);
      std::vector<AIController*> want;
      for (int i : expected) want.push_back(fighters[i]);
      EXPECT_EQ(visited, want);
    }
  }
}

TEST(MeleeAI, PushesPlayOutBeforeSteeringTakesOverAgain) {
  TestGame game;
  Ground(game.engine());
  auto& f = Fighter(game.engine(), {"f", "Player", "Enemy", {0, 0, 0}});
  game.RunFrames(10);
  // VelocityChange sets the speed without regard to the mass of 70. At 8 a second the fighter
  // could get 1.6 far in 0.2 s, and the check asks for more than 0.5, so steering must not cancel
  // the push at once.
  f.GetComponent<Rigidbody>()->AddForce({8, 0, 0}, ForceMode::VelocityChange);
  game.RunFor(0.2);
  EXPECT_GT(f.transform().position().x, 0.5f);
  game.RunFor(2.0);
  const float x = f.transform().position().x;
  game.RunFor(1.0);
  EXPECT_NEAR(f.transform().position().x, x, 0.05f);  // at rest again, wherever it ended
}

TEST(MeleeAI, FightersKeepApartWhileCrowding) {
  TestGame game;
  Ground(game.engine());
  std::vector<GameObject*> crowd;
  for (int i = 0; i < 8; ++i) {
    // No fighter here has the tag None, so the crowd has nobody to fight. They start 0.3 apart,
    // closer than the 0.8 width of a capsule, and so overlap.
    auto& f = Fighter(game.engine(), {"p" + std::to_string(i), "Player", "None", {i * 0.3f, 0, 0}});
    // All are sent to the same point, which forces them together at the end of the walk.
    f.GetComponent<MeleeAIController>()->MoveTo({0, 0, 5}, MovementSpeed::Running);
    crowd.push_back(&f);
  }
  game.RunFor(4.0);
  for (std::size_t i = 0; i < crowd.size(); ++i)
    for (std::size_t j = i + 1; j < crowd.size(); ++j) {
      glm::vec3 d = crowd[i]->transform().position() - crowd[j]->transform().position();
      d.y = 0;
      // Two capsules of radius 0.4 touch at 0.8, so 0.7 leaves room for a slight overlap. The
      // difference in height was set to 0, so one standing on another would fail too.
      EXPECT_GT(glm::length(d), 0.7f) << i << " " << j;
    }
  // Crowding must not have lifted the first fighter or pressed it into the ground.
  EXPECT_NEAR(crowd[0]->transform().position().y, 0.0f, 0.05f);
}

}  // namespace
}  // namespace brawl
