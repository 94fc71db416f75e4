// Battle hazards on the real physics world: bomb contacts by tag, the truck's one hit, the truck schedule.
#include <gtest/gtest.h>

#include "battle/character_property.h"
#include "battle/hazards/bomb.h"
#include "battle/hazards/car_move.h"
#include "battle/hazards/ground_checker.h"
#include "battle/hazards/truck_audio_player.h"
#include "battle/hazards/truck_spawner.h"
#include "battle/player_property.h"
#include "battle/spawner.h"
#include "platform/melee/melee.h"
#include "platform/physics/physics.h"
#include "platform/render/audio_source.h"
#include "support/test_game.h"

namespace brawl {
namespace {

using testing::TestGame;

// The scene owns the new object, so callers hold only a reference, which dangles once the object
// is destroyed. The frozen rotation keeps the capsule upright when something hits it.
GameObject& Body(Engine& e, const std::string& name, const std::string& tag, glm::vec3 pos) {
  auto& o = e.CreateObject(name);
  o.SetTag(tag);
  o.transform().SetPosition(pos);
  o.AddComponent<CapsuleCollider>();
  o.AddComponent<Rigidbody>()->SetFreezeRotation(true);
  return o;
}

// A solid bomb with a trigger zone on a child, and a bystander body within its reach.
struct BombField {
  TestGame game;
  bomb* b = nullptr;
  GameObject* bystander = nullptr;
  explicit BombField(bool withZone) {
    // Without gravity the bodies stay at the height they were given, so the walker meets the bomb
    // head on and the bystander moves only if something pushes it.
    game.engine().Service<PhysicsWorld>().SetGravity({0, 0, 0});
    auto& o = game->CreateObject("bomb");
    o.AddComponent<BoxCollider>()->size = {1, 1, 1};
    b = o.AddComponent<bomb>();
    b->expForce = 400;
    b->radius = 6;
    b->c = 7;
    if (withZone) {
      auto& zone = game->CreateObject("zone");
      // The zone spans x from 19 to 21, far from the solid box at the origin, so a body sent here
      // touches the zone and not the first bomb.
      zone.transform().SetPosition({20, 0, 0});
      auto* box = zone.AddComponent<BoxCollider>();
      box->isTrigger = true;
      box->size = {2, 2, 2};
      auto* zb = zone.AddComponent<bomb>();
      zb->expForce = 400;
      zb->radius = 6;
    }
    // At 4 units from the origin the bystander is inside the radius of 6 and off the x axis that
    // the walkers come along.
    bystander = &Body(game.engine(), "bystander", "Untagged", {0, 0, 4});
  }
  // Sends a body with this tag at the given target from 3 units away.
  GameObject& Send(const std::string& name, const std::string& tag, glm::vec3 target) {
    auto& o = Body(game.engine(), name, tag, target + glm::vec3(-3, 0, 0));
    // At 6 units per second the 3 units take half a second, so the one-second runs in the tests
    // leave time for the contact and what follows it.
    o.GetComponent<Rigidbody>()->SetVelocity({6, 0, 0});
    return o;
  }
};

TEST(Bomb, SolidContactExplodesOnlyForDefenders) {
  struct Case {
    const char* tag;
    bool explodes;
  };
  // Each case builds its own field, because a log line or a moved bystander left over from the
  // "Enemy" case would spoil the two that expect nothing.
  for (Case c : {Case{"Enemy", true}, Case{"Player", false}, Case{"Untagged", false}}) {
    SCOPED_TRACE(c.tag);
    BombField f(false);
    f.game.RunFrames(1);
    EXPECT_TRUE(f.game.Logged("result % 7"));
    f.Send("walker", c.tag, {0, 0, 0});
    f.game.RunFor(1.0);
    EXPECT_EQ(f.game.Logged("ledak"), c.explodes);
    EXPECT_EQ(f.game.Logged("bom triggered"), c.explodes);
    EXPECT_EQ(f.game.Logged("ada nearby bystander"), c.explodes);
    // The push moves the bystander away from the bomb (along +z); nothing moves it otherwise.
    if (c.explodes)
      EXPECT_GT(f.bystander->transform().position().z, 4.05f);
    else
      EXPECT_NEAR(f.bystander->transform().position().z, 4.0f, 1e-3f);
  }
}

// The zone separates the two log lines: "ledak" comes with every explosion here, while "bom
// triggered" is added only when the body that entered is tagged "Enemy".
TEST(Bomb, TriggerZoneExplodesForAnyoneAndNamesDefenders) {
  BombField f(true);
  f.game.RunFrames(1);
  auto& attacker = f.Send("attacker", "Player", {20, 0, 0});
  f.game.RunFor(1.0);
  EXPECT_EQ(f.game.CountLogged("ledak"), 1);
  EXPECT_FALSE(f.game.Logged("bom triggered"));
  // The first body is taken away so that the second explosion can be put down to the defender
  // alone.
  f.game->Destroy(attacker);
  f.Send("defender", "Enemy", {20, 0, 0});
  f.game.RunFor(1.0);
  // The log is not cleared between the two bodies, so these counts are running totals: one
  // explosion each makes 2, and the single "bom triggered" belongs to the defender.
  EXPECT_EQ(f.game.CountLogged("ledak"), 2);
  EXPECT_EQ(f.game.CountLogged("bom triggered"), 1);
}

TEST(Bomb, IsNotUsedUpAndDelayedBlastWaits) {
  BombField f(false);
  f.game.RunFrames(1);
  f.Send("first", "Enemy", {0, 0, 0});
  f.game.RunFor(1.0);
  // The second walker starts 0.8 to the side of the first one's lane but still reaches the same
  // bomb, which must go off again.
  f.Send("second", "Enemy", {0, 0, -0.8f});
  f.game.RunFor(1.0);
  EXPECT_EQ(f.game.CountLogged("bom triggered"), 2);
  // The two contact explosions have already logged "ada nearby" lines, so the check that the
  // delayed blast is still waiting needs an empty log.
  f.game.ClearLog();
  Body(f.game.engine(), "late", "Untagged", {0, 3, 0});
  // The coroutine is started by hand, with no contact involved. The two runs below bracket its
  // blast: nothing by 2.4 s, done by 2.6 s. The body named "late" was added after both contacts,
  // so its name can only come from this blast.
  f.b->StartCoroutine(f.b->functionName());
  f.game.RunFor(2.4);
  EXPECT_FALSE(f.game.LoggedContaining("ada nearby"));
  f.game.RunFor(0.2);
  EXPECT_TRUE(f.game.Logged("ada nearby late"));
}

// A truck: box body, sounds, object damage against fighters.
GameObject& Truck(Engine& e, glm::vec3 pos) {
  auto& t = e.CreateObject("truck");
  t.transform().SetPosition(pos);
  t.AddComponent<BoxCollider>()->size = {2, 2, 4};
  auto* rb = t.AddComponent<Rigidbody>();
  rb->mass = 50;
  rb->SetFreezeRotation(true);
  // A blow of 30 against the 100 health of a fighter hurts without killing, and the tag list
  // leaves out untagged things such as the wall.
  auto* damage = t.AddComponent<melee::ObjectDamage>();
  damage->damage = melee::Damage(30);
  damage->tags = {"Player", "Enemy"};
  auto* sounds = t.AddComponent<TruckAudioPlayer>();
  auto clip = std::make_shared<AudioClip>(AudioClip{"engine", 2.0});
  // Each of the three sound slots gets a child object with its own source, so a test can ask one
  // sound whether it played without hearing the others.
  for (auto* slot : {&sounds->engine, &sounds->horn, &sounds->rem}) {
    auto& child = e.CreateObject("sound", &t.transform());
    auto* src = child.AddComponent<AudioSource>();
    src->clip = clip;
    *slot = Ref<AudioSource>(src);
  }
  // The driving component goes on last, when the body, the damage and the sounds are already in
  // place.
  t.AddComponent<carMove>();
  return t;
}

GameObject& Fighter(Engine& e, const std::string& name, const std::string& tag, glm::vec3 pos) {
  auto& f = Body(e, name, tag, pos);
  // The fighter weighs 1 against the truck's 50, so a truck that stops does so by its own rule and
  // not because the fighter's weight held it.
  f.GetComponent<Rigidbody>()->mass = 1;
  f.AddComponent<melee::HealthController>()->maxHealth = 100;
  f.AddComponent<melee::Ragdoll>();
  return f;
}

TEST(Truck, WaitsOneSecondThenDrivesAtFifteen) {
  TestGame game;
  game.engine().Service<PhysicsWorld>().SetGravity({0, 0, 0});
  auto& t = Truck(game.engine(), {0, 0, 0});
  game.RunFor(0.9);
  EXPECT_FALSE(t.GetComponent<carMove>()->driving());
  EXPECT_NEAR(t.transform().position().z, 0.0f, 1e-3f);
  // This brings the clock to 2.0 s, a full second after the wait ends, so the truck has settled at
  // its speed.
  game.RunFor(1.1);
  EXPECT_TRUE(t.GetComponent<carMove>()->driving());
  EXPECT_NEAR(t.GetComponent<Rigidbody>()->velocity().z, 15.0f, 1e-3f);
  EXPECT_TRUE(t.GetComponent<TruckAudioPlayer>()->engine->isPlaying());
}

// The wall at z 8 stands before the first fighter at z 20, so the truck has to get past it to stop
// at the fighter. The second fighter at z 26 is there to show that the one hit is spent.
TEST(Truck, WallDoesNotStopItFirstFighterDoesAndOnlyOnce) {
  TestGame game;
  game.engine().Service<PhysicsWorld>().SetGravity({0, 0, 0});
  auto& wall = game->CreateObject("wall");
  wall.transform().SetPosition({0, 0, 8});
  wall.AddComponent<BoxCollider>()->size = {0.5f, 0.5f, 0.5f};
  wall.AddComponent<Rigidbody>()->mass = 0.01f;
  auto& t = Truck(game.engine(), {0, 0, 0});
  auto* truck = t.GetComponent<carMove>();
  auto& first = Fighter(game.engine(), "first", "Player", {0, 0, 20});
  auto& second = Fighter(game.engine(), "second", "Enemy", {0, 0, 26});
  Ref<GameObject> secondRef(&second);
  // The truck's front starts at z 2, so at 15 units per second it needs at most 1.2 s to reach z
  // 20 after its one-second wait. The 5 s limit is reached only if it never stops.
  game.RunUntil([&] { return truck->stopped(); }, 5.0);
  EXPECT_TRUE(truck->stopped());
  EXPECT_FALSE(truck->driving());
  EXPECT_TRUE(first.GetComponent<melee::Ragdoll>()->isActive());
  EXPECT_LT(first.GetComponent<melee::HealthController>()->currentHealth(), 100.0f);
  EXPECT_GE(t.GetComponent<TruckAudioPlayer>()->horn->playCount(), 1u);
  // The damage component is looked for one frame after the stop, which gives its removal time to
  // take effect.
  game.RunFrames(1);
  EXPECT_EQ(t.GetComponent<melee::ObjectDamage>(), nullptr);
  // Pushed into the second fighter, the stopped truck neither hurts nor ragdolls it.
  t.transform().SetPosition({0, 0, 23});
  // From z 23 the front of the truck is at 25, so 5 units per second closes the gap to the fighter
  // at 26 well within the second that follows. The contact is real, and only the spent hit keeps
  // the fighter unhurt.
  t.GetComponent<Rigidbody>()->SetVelocity({0, 0, 5});
  game.RunFor(1.0);
  EXPECT_FALSE(second.GetComponent<melee::Ragdoll>()->isActive());
  EXPECT_EQ(second.GetComponent<melee::HealthController>()->currentHealth(), 100.0f);
}

TEST(Truck, RemovesItselfThirtySecondsAfterStart) {
  TestGame game;
  game.engine().Service<PhysicsWorld>().SetGravity({0, 0, 0});
  Truck(game.engine(), {0, 0, 0});
  game.RunFor(29.9);
  EXPECT_NE(game.Find("truck"), nullptr);
  game.RunFor(0.2);
  EXPECT_EQ(game.Find("truck"), nullptr);
}

// A seed whose first draw in 0..99 is (or is not) 0.
std::uint64_t SeedDrawing(bool zero) {
  // The search has no upper limit and relies on both outcomes turning up among the seeds. A seed
  // found here suits the spawner only while its roll is the first draw made from the game's random
  // source.
  for (std::uint64_t s = 1;; ++s)
    if ((Random(s).Range(0, 100) == 0) == zero) return s;
}

struct TruckScene {
  TestGame game;
  TruckSpawner* spawner = nullptr;
  int built = 0;
  TruckScene(std::uint64_t seed, int points) : game(testing::TestOptions(seed)) {
    game.engine().Service<PhysicsWorld>().SetGravity({0, 0, 0});
    auto& o = game->CreateObject("trucks");
    spawner = o.AddComponent<TruckSpawner>();
    for (int i = 0; i < points; ++i) {
      auto& p = game->CreateObject("point" + std::to_string(i));
      // The points lie 100 units apart along x, and trucks drive along z, so a truck's x still
      // tells which point it started from.
      p.transform().SetPosition({100.0f * static_cast<float>(i + 1), 0, 0});
      spawner->spawnGangguan.push_back(Ref<GameObject>(&p));
    }
    // The template captures this scene by pointer, so the scene must stay where it was built. The
    // counter goes up with every build and never down, unlike Trucks(), which sees only the trucks
    // that still exist.
    spawner->truckTemplate = Prefab{"truck", [this](GameObject& root) {
                                      ++built;
                                      root.AddComponent<BoxCollider>()->size = {2, 2, 4};
                                      root.AddComponent<Rigidbody>();
                                      root.AddComponent<carMove>();
                                    }};
  }
  int Trucks() { return static_cast<int>(game.engine().FindObjectsOfType<carMove>().size()); }
};

TEST(TruckSpawner, ThreeTrucksFromSeventeenSecondsAndNoneWhenTheDrawIsZero) {
  TruckScene none(SeedDrawing(true), 2);
  none.game.RunFor(60);
  EXPECT_EQ(none.built, 0);

  TruckScene some(SeedDrawing(false), 1);
  some.game.RunFor(16.9);
  EXPECT_EQ(some.built, 0);
  // The sum is 22.2 s and brings the clock to 39.1 s, just past the latest possible third truck at
  // 39 s. No truck existed at 16.9 s, so none is 30 s old yet and all three can still be checked
  // below.
  some.game.RunFor(12 + 3 * 9 - 16.9 + 0.1);  // the latest schedule: 12 s, then three waits of 9 s
  EXPECT_EQ(some.built, 3);
  // With one spawn point every truck starts there (and drives off from it).
  for (auto* t : some.game.engine().FindObjectsOfType<carMove>())
    EXPECT_NEAR(t->transform().position().x, 100.0f, 1e-3f);
  some.game.RunFor(31);
  EXPECT_EQ(some.Trucks(), 0);  // each removed 30 s after it started
}

TEST(TruckSpawner, MissingPointsOrTemplateAreSwallowed) {
  TruckScene noPoints(SeedDrawing(false), 0);
  // Fifty seconds go past the latest schedule of 39 s, so all three attempts have come due and
  // failed by the time the checks run.
  noPoints.game.RunFor(50);
  EXPECT_EQ(noPoints.built, 0);
  EXPECT_FALSE(noPoints.game.LoggedError(""));
  TruckScene noTemplate(SeedDrawing(false), 2);
  // An empty template never runs the scene's builder, so the test counts trucks in the scene
  // instead of reading the build counter.
  noTemplate.spawner->truckTemplate = Prefab{};
  noTemplate.game.RunFor(50);
  EXPECT_EQ(noTemplate.Trucks(), 0);
  // A spawn point that is gone skips its truck quietly; a template that throws is reported and skipped.
  TruckScene gonePoint(SeedDrawing(false), 1);
  // The spawner's list still has its one entry, but the object behind it is gone, which is a
  // different path from the empty list above.
  gonePoint.game->Destroy(*gonePoint.game.Find("point0"));
  gonePoint.game.RunFor(50);
  EXPECT_EQ(gonePoint.built, 0);
  EXPECT_FALSE(gonePoint.game.LoggedError(""));
  TruckScene throwing(SeedDrawing(false), 1);
  throwing.spawner->truckTemplate = Prefab{"truck", [](GameObject&) { throw std::runtime_error("no wheels"); }};
  throwing.game.RunFor(50);
  EXPECT_EQ(throwing.Trucks(), 0);
  EXPECT_TRUE(throwing.game.LoggedError("template \"truck\" failed: no wheels"));
}

TEST(GroundChecker, FinishesFightersOfBothKindsOnceAndRemovesEverythingElse) {
  TestGame game;
  auto& controller = game->CreateObject("spawner");
  auto* spawner = controller.AddComponent<Spawner>();
  auto& ground = game->CreateObject("deadly");
  // The box is 1 high, so its top lies at y 0. Gravity is left on in this test, and the bodies
  // dropped from y 3 fall onto it.
  ground.transform().SetPosition({0, -0.5f, 0});
  ground.AddComponent<BoxCollider>()->size = {100, 1, 100};
  ground.AddComponent<GroundChecker>();

  auto fighter = [&](const std::string& name, float x, bool player) -> GameObject& {
    // Both kinds carry the "Player" tag, so the tag cannot tell them apart; only the property
    // component added below differs.
    auto& o = Body(game.engine(), name, "Player", {x, 3, 0});
    o.AddComponent<melee::HealthController>()->maxHealth = 100;
    if (player) {
      o.AddComponent<PlayerProperty>();
    } else {
      // The computer-controlled fighter has to join the attackers, or its death would not show in
      // the attackers' count.
      o.AddComponent<CharacterProperty>()->SetBecomePenyerang();
    }
    return o;
  };
  auto& ai = fighter("ai", 0, false);
  auto& hero = fighter("hero", 5, true);
  auto& crate = Body(game.engine(), "crate", "Untagged", {-5, 3, 0});
  // The crate is expected to be destroyed, after which the plain reference must not be used; this
  // handle can still be asked whether it lives.
  Ref<GameObject> crateRef(&crate);
  game.RunFor(3.0);
  EXPECT_EQ(spawner->penyerangDie, 2);  // each fighter once, the player-controlled one included
  EXPECT_TRUE(ai.GetComponent<CharacterProperty>()->alreadDead);
  EXPECT_TRUE(hero.GetComponent<PlayerProperty>()->alreadDead);
  EXPECT_NE(game.Find("hero"), nullptr);
  EXPECT_FALSE(crateRef.alive());
}

TEST(GroundChecker, RemovesAFighterThatCannotTakeTheBlow) {
  TestGame game;
  auto& ground = game->CreateObject("deadly");
  ground.transform().SetPosition({0, -0.5f, 0});
  ground.AddComponent<BoxCollider>()->size = {100, 1, 100};
  ground.AddComponent<GroundChecker>();
  // Its health controller is gone before it lands, so the ground takes it away like a crate.
  auto& stray = Body(game.engine(), "stray", "Player", {0, 3, 0});
  auto* health = stray.AddComponent<melee::HealthController>();
  auto* fighter = stray.AddComponent<PlayerProperty>();
  // The frame that follows completes the removal, and the assertion after it makes sure the
  // fighter really cannot take damage before it lands. Otherwise the test would repeat the
  // ordinary death.
  game->Destroy(*health);
  game.RunFrames(1);
  ASSERT_FALSE(fighter->CanTakeDamage());
  Ref<GameObject> strayRef(&stray);
  game.RunFor(3.0);
  EXPECT_FALSE(strayRef.alive());
  EXPECT_FALSE(game.LoggedError(""));
}

}  // namespace
}  // namespace brawl
