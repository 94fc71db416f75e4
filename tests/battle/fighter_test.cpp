// Fighter components on the real templates: damage and bar, death report, weapon routine, kills, teams.
#include <gtest/gtest.h>

#include "battle/generic_animation_ai.h"
#include "battle_fixture.h"
#include "platform/render/animator.h"

namespace brawl {
namespace {

using testing::BattleField;

// Puts fighters from the real templates through damage, death, weapon, team and win calls and
// reads the outcome from the health controller, the bar, the spawner's death counters, the sounds
// and the log. Blows mostly enter through the health controller, which passes them on to the
// fighter; the fighter updates its own figures and bar and reports its death to the spawner by
// side. A side therefore has to be set before a death can be counted. KillByCar bypasses the
// controller and strikes the fighter directly.
melee::HealthController& Health(FighterBase& f) { return *f.gameObject().GetComponent<melee::HealthController>(); }
Image& Bar(FighterBase& f) { return *f.HpBar; }

TEST(Fighter, ThirtyThenThirtyLeavesBarAtFourTenthsWithHitSounds) {
  BattleField field;
  auto& f = field.Fighter("bertahan_idchar_1");
  f.SetBecomeBertahan();
  Health(f).TakeDamage(melee::Damage(30));
  // Waiting longer than the 0.4 second clip frees the sources, so the second blow is sure to be
  // heard and the count below is exact.
  field.game.RunFor(0.5);  // the hit sound has ended
  Health(f).TakeDamage(melee::Damage(30));
  // 100 - 30 - 30 leaves 40, which the bar and hpPercent hold as a fraction and HpLeft as points.
  EXPECT_FLOAT_EQ(Bar(f).fillAmount(), 0.4f);
  EXPECT_FLOAT_EQ(f.hpPercent, 0.4f);
  EXPECT_FLOAT_EQ(f.HpLeft(), 40.0f);
  EXPECT_EQ(field.hitPlays(), 2);
  EXPECT_EQ(field.game.CountLogged("Damaged damage.damageValue 30"), 2);
  // A blow of 0 leaves the bar where it was and still sounds a hit.
  field.game.RunFor(0.5);
  Health(f).TakeDamage(melee::Damage(0));
  EXPECT_FLOAT_EQ(Bar(f).fillAmount(), 0.4f);
  EXPECT_EQ(field.hitPlays(), 3);
  EXPECT_EQ(field.spawner->bertahanDie, 0);
}

// One way to die, with the counters expected after a lethal blow and a further blow. The field
// reported tells whether the fighter had a side to report its death to.
struct DeathCase {
  const char* name;
  int team;  // 0 none, 1 attacker, 2 defender
  int lethal;
  int penyerangDie, bertahanDie;
  bool reported;
};

TEST(Fighter, DeathIsReportedOnceToItsSide) {
  const DeathCase cases[] = {
      {"defender exactly to zero", 2, 100, 0, 1, true},
      {"attacker overkill", 1, 150, 1, 0, true},
      {"no team yet", 0, 100, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BattleField field;
    auto& f = field.Fighter("fighter");
    if (c.team == 1) f.SetBecomePenyerang();
    if (c.team == 2) f.SetBecomeBertahan();
    Health(f).TakeDamage(melee::Damage(c.lethal));
    // A second blow must not raise the counters again.
    Health(f).TakeDamage(melee::Damage(10));  // a blow after death
    EXPECT_EQ(field.spawner->penyerangDie, c.penyerangDie);
    EXPECT_EQ(field.spawner->bertahanDie, c.bertahanDie);
    EXPECT_EQ(f.alreadDead, c.reported);
    // With a side, the first blow reports the death and just the second logs this line. Without
    // one neither blow can report, so both log it.
    EXPECT_EQ(field.game.CountLogged("already Die"), c.reported ? 1 : 2);
    // The sound does not depend on the report, and it starts again although no time has passed
    // since the first start.
    EXPECT_EQ(field.sound->mati->playCount(), 2u);  // the death sound each time
    EXPECT_FALSE(f.CanvasCharacter->activeSelf());
    EXPECT_EQ(field.game.CountLogged("char Die  " + f.type() + " fighter"), c.reported ? 1 : 0);
  }
}

// equipAt is the second at which the weapon appears, and waits is the number of looks that found
// none and were followed by a pause. At 1.5 the looks at 0 and 1 fail and the look at 2 succeeds,
// so waits is 2.
struct WeaponCase {
  float equipAt;  // < 0: never
  int waits;
  bool applied;
};

TEST(Fighter, WeaponValueAppliedWhenTheWeaponIsThereAtALook) {
  // Looks happen at 0, 1, 2 and 3 seconds; a weapon found at the last look gets the value as well.
  const WeaponCase cases[] = {{0, 0, true}, {0.5f, 1, true}, {1.5f, 2, true}, {2.5f, 3, true}, {-1, 3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.equipAt);
    BattleField field;
    auto& f = field.Fighter("f");
    auto* manager = f.gameObject().GetComponent<melee::MeleeManager>();
    // Drops the calls the manager has scheduled for itself, so that the weapon in hand changes
    // only when the case says so.
    manager->CancelInvoke();
    manager->SetRightWeapon(nullptr);
    // The sword is reached through its object, because the right weapon itself has just been
    // cleared.
    auto* sword = manager->rightWeaponObject->GetComponent<melee::MeleeWeapon>();
    const int templateDamage = sword->damage.damageValue;
    // Has to come before SetDamageWeapon, whose first look happens inside the call.
    if (c.equipAt == 0) manager->EquipRightWeapon();
    if (c.equipAt > 0) manager->Invoke([manager] { manager->EquipRightWeapon(); }, c.equipAt);
    f.SetDamageWeapon(42);
    if (c.waits == 0) {
      EXPECT_EQ(sword->damage.damageValue, 42);  // before SetDamageWeapon returned
      EXPECT_TRUE(field.game.Logged("SetDamageWeapon done"));
    }
    // Long enough to pass the last look at 3 seconds.
    field.game.RunFor(4.0);
    EXPECT_EQ(field.game.CountLogged("SetDamageWeapon wait"), c.waits);
    // This line is logged once even when no weapon ever appeared, so it does not tell whether the
    // value was applied; the damage check below does.
    EXPECT_EQ(field.game.CountLogged("SetDamageWeapon done"), 1);
    EXPECT_EQ(sword->damage.damageValue, c.applied ? 42 : templateDamage);
  }
}

TEST(Fighter, WeaponRoutineWithoutMeleeManagerStopsAtOnce) {
  BattleField field;
  auto& f = field.Fighter("f");
  field.game->Destroy(*f.gameObject().GetComponent<melee::MeleeManager>());
  // The destroyed component is gone only after a frame, so the call has to wait for it.
  field.game.RunFrames(1);
  f.SetDamageWeapon(5);
  EXPECT_TRUE(field.game.Logged("meleeManager null"));
  EXPECT_FALSE(field.game.Logged("SetDamageWeapon done"));
}

TEST(Fighter, KillByCarRagdollsAndReportsOnce) {
  BattleField field;
  auto& f = field.Fighter("penyerang_card_0");
  f.SetBecomePenyerang();
  field.game.RunFrames(2);
  f.KillByCar();
  auto* ragdoll = f.gameObject().GetComponent<melee::Ragdoll>();
  EXPECT_TRUE(ragdoll->startRagdolled);
  EXPECT_TRUE(ragdoll->isActive());
  EXPECT_EQ(field.spawner->penyerangDie, 1);
  EXPECT_EQ(f.gameObject().GetComponent<Animator>()->nextState(), "hitbycar");
  // The lethal blow went to the fighter itself, not through its health controller.
  EXPECT_FLOAT_EQ(Health(f).currentHealth(), 100.0f);
  f.KillByCar();
  // The second hit by the car finds the death already reported and leaves the counter alone.
  EXPECT_EQ(field.spawner->penyerangDie, 1);
  field.game.RunFor(2.0);
  EXPECT_TRUE(ragdoll->isActive());
  // A dot product below 0.5 means that the body leans more than 60 degrees from upright.
  EXPECT_LT(glm::dot(f.transform().up(), glm::vec3(0, 1, 0)), 0.5f);  // it fell
}

TEST(Fighter, KillMeGoesThroughTheHealthControllerAndFlagsTheAnimator) {
  BattleField field;
  auto& f = field.Fighter("f");
  f.SetBecomeBertahan();
  f.KillMe();
  // Unlike KillByCar, this way leaves the health controller dead too.
  EXPECT_TRUE(Health(f).isDead());
  EXPECT_EQ(field.spawner->bertahanDie, 1);
  EXPECT_TRUE(f.gameObject().GetComponent<Animator>()->GetBool("KilledByCar"));
}

TEST(Fighter, WinAnimationOnlyWhileAlive) {
  BattleField field;
  auto& alive = field.Fighter("alive");
  auto& dead = field.Fighter("dead", 2, {5, 0, 0});
  dead.SetBecomeBertahan();
  Health(dead).TakeDamage(melee::Damage(100));
  // Empties the log so that the count below covers just the two win calls.
  field.game.ClearLog();
  alive.PlayWinAnimation();
  dead.PlayWinAnimation();
  EXPECT_EQ(field.game.CountLogged("hack animation"), 1);
  EXPECT_EQ(alive.gameObject().GetComponent<Animator>()->nextState(), "Victory");
  // The flag is still down, so the dead fighter's animation component was not triggered at all.
  EXPECT_FALSE(dead.gameObject().GetComponent<GenericAnimationAI>()->triggerOnce);
}

TEST(Fighter, TeamOperationsSetTagsListsColourAndType) {
  BattleField field;
  auto& f = field.Fighter("f");
  auto* ai = f.gameObject().GetComponent<melee::MeleeAIController>();
  f.SetBecomeBertahan();
  EXPECT_EQ(f.gameObject().tag(), "Enemy");
  // A side carries its own tag and looks for the other one: defenders are "Enemy" and hunt
  // "Player".
  EXPECT_EQ(ai->detectionTags, std::vector<std::string>{"Player"});
  EXPECT_EQ(ai->meleeHitTags, std::vector<std::string>{"Player"});
  EXPECT_EQ(Bar(f).color, glm::vec4(1, 0, 1, 1));
  EXPECT_EQ(f.type(), "bertahan");
  EXPECT_TRUE(field.game.Logged("SetBecomeBertahan [Player]"));
  EXPECT_EQ(f.CanvasCharacter->tag(), "Untagged");  // children keep theirs
  f.SetBecomePenyerang();
  EXPECT_EQ(f.gameObject().tag(), "Player");
  // Changing sides replaces the old entry. A list that kept both tags would make the fighter hunt
  // its own side.
  EXPECT_EQ(ai->detectionTags, std::vector<std::string>{"Enemy"});
  EXPECT_EQ(Bar(f).color, glm::vec4(0, 1, 0, 1));
  EXPECT_EQ(f.type(), "penyerang");
}

TEST(Fighter, LayerGoesToEveryDescendantInactiveOnesIncluded) {
  BattleField field;
  auto& f = field.Fighter("f");
  // The layer is defined first, so that its name can be resolved and its number compared below.
  const int layer = field.game->layers().Define("Fighters");
  f.SetCharacterLayer("Fighters");
  EXPECT_EQ(f.gameObject().layer(), layer);
  EXPECT_EQ(f.CanvasCharacter->layer(), layer);
  auto* manager = f.gameObject().GetComponent<melee::MeleeManager>();
  // With the scheduled calls cancelled and no frame run, the weapon object is read in the state
  // the template gave it.
  manager->CancelInvoke();
  EXPECT_EQ(manager->rightWeaponObject->layer(), layer);
}

TEST(Fighter, SetMaxHealthResetsBothFigures) {
  BattleField field;
  auto& f = field.Fighter("f");
  f.SetMaxHealth(200);
  EXPECT_EQ(Health(f).maxHealth, 200);
  EXPECT_EQ(f.MaxValue(), 200);
  Health(f).TakeDamage(melee::Damage(50));
  // 150 of 200 is 0.75. Had the fighter kept its own maximum of 100, the result would be 0.5.
  EXPECT_FLOAT_EQ(f.hpPercent, 0.75f);
}

TEST(Fighter, WithoutHealthControllerTheObjectIsRemoved) {
  BattleField field;
  field.game->resources().RegisterTemplate("Character/Broken",
                                           [](GameObject& root) { root.AddComponent<CharacterProperty>(); });
  GameObject* o = field.game->Instantiate("Character/Broken", {0, 0, 0});
  // The reference turns empty when the object is removed, so the test can ask about it later
  // without touching the raw pointer.
  Ref<GameObject> ref(o);
  EXPECT_TRUE(field.game.Logged("AIcontrol null"));
  EXPECT_TRUE(field.game.Logged("The character must have a ICharacter Interface"));
  field.game.RunFrames(1);
  EXPECT_FALSE(ref);
}

TEST(PlayerProperty, AttackerFromTheStartAndReportsAsAttacker) {
  BattleField field;
  auto& o = field.Spawn("Character/PlayerController", "penyerang_card_1");
  auto* p = o.GetComponent<PlayerProperty>();
  // The side is not set on creation but during the first frame, and no SetBecomePenyerang call is
  // needed for it.
  EXPECT_EQ(p->type(), "");
  field.game.RunFrames(1);
  EXPECT_EQ(p->type(), "penyerang");
  EXPECT_EQ(o.tag(), "Player");
  EXPECT_FALSE(field.game.Logged("AIcontrol null"));
  o.GetComponent<melee::HealthController>()->TakeDamage(melee::Damage(30));
  EXPECT_TRUE(field.game.Logged("PlayerProperty Damaged damage.damageValue 30 hpPercent 0.7"));
  o.GetComponent<melee::HealthController>()->TakeDamage(melee::Damage(80));
  // 70 - 80 is -10 of 100: the fraction is logged below zero and not cut off there.
  EXPECT_TRUE(field.game.Logged("PlayerProperty Damaged damage.damageValue 80 hpPercent -0.1"));
  EXPECT_TRUE(field.game.Logged("PlayerProperty penyerangMati()"));
  EXPECT_EQ(field.spawner->penyerangDie, 1);
  EXPECT_TRUE(p->CanvasCharacter->activeSelf());  // the player's bar stays up
  EXPECT_EQ(field.sound->mati->playCount(), 1u);
  // A car hit after an ordinary death runs into the same guard, so the counter stays at 1.
  p->KillByCar();
  EXPECT_EQ(field.spawner->penyerangDie, 1);
  EXPECT_TRUE(field.game.Logged("already Die"));
}

}  // namespace
}  // namespace brawl
