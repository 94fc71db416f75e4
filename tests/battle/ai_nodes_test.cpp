// The game's AI nodes and animation component on real fighters and their state-machine controllers.
#include <gtest/gtest.h>

#include "battle/generic_animation_ai.h"
#include "battle/me_as_target.h"
#include "battle/my_fsm_action.h"
#include "battle/my_fsm_decision.h"
#include "battle_fixture.h"
#include "platform/render/animator.h"

namespace brawl {
namespace {

using testing::BattleField;

// Drives the AI nodes by hand on fully built fighters: a test sets targets through the melee AI
// controller, hands the fighter's state machine controller to Decide or Flee, then reads the log,
// the destination and the flee timer. Fsm and Ai dereference the component they look up without a
// check, so they need a fighter whose template carries both controllers. The Flee tests run a few
// frames before they act. The last test calls no node itself and lets the running game change the
// states.
melee::StateMachineController& Fsm(CharacterProperty& f) {
  return *f.gameObject().GetComponent<melee::StateMachineController>();
}
melee::MeleeAIController& Ai(CharacterProperty& f) { return *f.gameObject().GetComponent<melee::MeleeAIController>(); }

TEST(MeAsTarget, MutualTargetsAnswerTrueForBoth) {
  BattleField field;
  auto& a = field.Fighter("a");
  auto& b = field.Fighter("b", 2, {5, 0, 0});
  Ai(a).SetCurrentTarget(&b.gameObject());
  Ai(b).SetCurrentTarget(&a.gameObject());
  // One node serves both fighters, because the fighter it judges comes in through the controller
  // argument.
  MeAsTarget node;
  EXPECT_TRUE(node.Decide(Fsm(a)));
  EXPECT_TRUE(node.Decide(Fsm(b)));
  // In each pair the first name is the target of the fighter's target and the second is the
  // fighter itself, so a mutual pair shows the same name twice and is followed by oke.
  EXPECT_TRUE(
      field.game.LoggedInOrder({"TargetLockMe a - a", "TargetLockMe oke", "TargetLockMe b - b", "TargetLockMe oke"}));
}

TEST(MeAsTarget, TargetHuntingSomeoneElseOrNothing) {
  BattleField field;
  auto& a = field.Fighter("a");
  auto& b = field.Fighter("b", 2, {5, 0, 0});
  auto& c = field.Fighter("c", 3, {-5, 0, 0});
  MeAsTarget node;
  EXPECT_FALSE(node.Decide(Fsm(a)));  // no target: nothing logged
  EXPECT_FALSE(field.game.LoggedContaining("TargetLockMe"));
  Ai(a).SetCurrentTarget(&b.gameObject());
  EXPECT_FALSE(node.Decide(Fsm(a)));  // b targets nobody
  // b has no target yet, so the first name is empty and two spaces stand before the dash.
  EXPECT_TRUE(field.game.Logged("TargetLockMe  - a"));
  Ai(b).SetCurrentTarget(&c.gameObject());
  EXPECT_FALSE(node.Decide(Fsm(a)));
  EXPECT_TRUE(field.game.Logged("TargetLockMe c - a"));
  EXPECT_FALSE(field.game.Logged("TargetLockMe oke"));
  EXPECT_EQ(node.categoryName(), "MyCustomDecisions/");
  EXPECT_EQ(node.defaultName(), "MeAsTarget");
}

TEST(MyFSMAction, FleeStepsAwayFromTheTargetAndDropsTheFlagAgain) {
  BattleField field;
  auto& me = field.Fighter("me", 1, {0, 0, 0});
  auto& foe = field.Fighter("foe", 2, {0, 0, 10});
  field.game.RunFrames(3);
  Ai(me).SetCurrentTarget(&foe.gameObject());
  // Flee sets a new goal only for a fighter that has reached its old one, so without this
  // precondition the checks below would fail for an unrelated reason.
  ASSERT_TRUE(Ai(me).isInDestination());
  MyFSMAction flee;
  flee.fleeDistance = 5;
  flee.debugMode = true;
  flee.debugFleeDirection = true;
  flee.Flee(Fsm(me));
  const glm::vec3 pos = me.transform().position();
  const glm::vec3 dest = Ai(me).destination();
  // No frame has run since Flee, so the fighter still stands where the goal was measured from and
  // the distance equals fleeDistance.
  EXPECT_NEAR(glm::length(dest - pos), 5.0f, 1e-3f);
  const glm::vec3 away = glm::normalize(pos - foe.transform().position());
  // The cosine shrinks as the angle grows, so a larger dot product means that the goal lies within
  // 5.5 degrees of straight away from the foe.
  EXPECT_GT(glm::dot(glm::normalize(dest - pos), away), std::cos(glm::radians(5.5f)));
  EXPECT_TRUE(field.game.Logged("Fleeing from a target"));
  EXPECT_EQ(field.game.CountLogged("Fleeing from a target"), 1);  // later attempts find it far from its goal
  EXPECT_TRUE(Ai(me).isPathForced());
  MyFSMDecision decision;
  EXPECT_FALSE(decision.Decide(Fsm(me)));  // only raised while Flee runs
  EXPECT_EQ(flee.categoryName(), "MyCustomActions/");
}

TEST(MyFSMAction, FlagIsRaisedOnlyWhileFleeRuns) {
  BattleField field;
  auto& me = field.Fighter("me");
  auto& foe = field.Fighter("foe", 2, {0, 0, 10});
  field.game.RunFrames(2);
  MyFSMAction flee;
  MyFSMDecision decision;
  // Without a target nothing happens and the flag is left alone.
  Ai(me).SetLagiMundur(true);
  flee.Flee(Fsm(me));
  EXPECT_TRUE(decision.Decide(Fsm(me)));
  // Flee did not touch the flag, so it is still up and has to be lowered by hand before the run
  // with a target.
  Ai(me).SetLagiMundur(false);
  Ai(me).SetCurrentTarget(&foe.gameObject());
  // The flee timer is the controller's: Flee asks it until it runs out for each of its 35 attempts.
  flee.Flee(Fsm(me));
  EXPECT_FALSE(decision.Decide(Fsm(me)));
  // A finished run leaves 0 behind, while a question budget that ended part-way would leave a
  // positive value, as the next test shows.
  EXPECT_FLOAT_EQ(Fsm(me).Timer("FleeTimer").value, 0.0f);
}

TEST(MyFSMAction, FleeLeavesTheTimerWhereAskingOneQuestionAtATimeWould) {
  // A slow frame time makes each run-out take about a thousand questions, so the budget ends part-way through.
  BattleField field;
  auto& me = field.Fighter("me");
  auto& foe = field.Fighter("foe", 2, {0, 0, 10});
  field.game.RunFrames(2);
  field.game->time().SetTimeScale(0.05f);
  field.game.RunFrames(1);
  const float frameTime = field.game->time().deltaTime();
  Ai(me).SetCurrentTarget(&foe.gameObject());
  // The second start shortens just the first run, so the budget ends at another point of a later
  // run.
  for (float start : {0.0f, 0.25f}) {
    SCOPED_TRACE(start);
    Fsm(me).Timer("FleeTimer").value = start;
    melee::FSMTimer expected{start};
    int questions = MyFSMAction::kMaxTimerQuestions;
    // Replays Flee's loop: up to 35 runs draw on one shared budget of questions, which is not
    // refilled between runs.
    for (int i = 1; i <= 35; ++i) {
      bool ranOut = false;
      while (questions > 0 && !ranOut) {
        --questions;
        ranOut = expected.Ask(1.0f, frameTime);
      }
      // The inner loop ends without a run-out just when the budget is empty, so no later attempt
      // could ask anything.
      if (!ranOut) break;
    }
    ASSERT_GT(expected.value, 0.0f) << "the questions ran out part-way through a run";
    MyFSMAction flee;
    flee.Flee(Fsm(me));
    // The comparison is exact. Adding up a small frame time rounds at each step, so reaching the
    // total by another route, such as one multiplication, could land on a neighbouring value and
    // fail here.
    EXPECT_EQ(Fsm(me).Timer("FleeTimer").value, expected.value);
  }
}

TEST(MyFSMAction, PausedGameBoundsTheTimerQuestions) {
  BattleField field;
  auto& me = field.Fighter("me");
  auto& foe = field.Fighter("foe", 2, {0, 0, 10});
  field.game.RunFrames(2);
  field.game->time().SetTimeScale(0);
  field.game.RunFrames(1);  // the frame time is 0 now
  Ai(me).SetCurrentTarget(&foe.gameObject());
  ASSERT_EQ(field.game->time().deltaTime(), 0.0f);
  const glm::vec3 before = Ai(me).destination();
  MyFSMAction flee;
  // With a frame time of 0 the timer cannot advance and no question runs out, so the limit on
  // questions is what ends this call.
  flee.Flee(Fsm(me));  // returns
  EXPECT_EQ(Ai(me).destination(), before);
  EXPECT_FALSE(Ai(me).ApakahLagiMundur());
}

TEST(GenericAnimationAI, ActionPlaysOnceWinAndCarAlways) {
  BattleField field;
  auto& f = field.Fighter("f");
  auto* anim = f.gameObject().GetComponent<GenericAnimationAI>();
  auto* animator = f.gameObject().GetComponent<Animator>();
  int raised = 0;
  anim->OnPlayAnimation.AddListener([&] { ++raised; });
  anim->TriggerAnimation();
  anim->PlayAnimation();
  // The second call is dropped because the first has already played the action, and the event is
  // raised for real plays only.
  EXPECT_EQ(raised, 1);
  EXPECT_EQ(animator->nextState(), "Victory");
  anim->PlayAnimationHitByCar();
  EXPECT_EQ(animator->nextState(), "hitbycar");
  anim->PlayAnimationMenang();
  // One action, one car hit and one win make 3: the once rule does not hold back the latter two.
  EXPECT_EQ(raised, 3);
  EXPECT_EQ(field.game.CountLogged("hack animation"), 3);
  // nextState is a requested change; after this time it has become the current state, and the last
  // request has won over hitbycar.
  field.game.RunFor(0.1);
  EXPECT_EQ(animator->currentState(), "Victory");
}

TEST(FighterStateMachine, HurtFighterHuntedByItsTargetFleesThenReturns) {
  BattleField field;
  auto& me = field.Fighter("me", 1, {0, 0, 0});
  auto& foe = field.Fighter("foe", 2, {0, 0, 1.2f});
  // No target is set by hand: the two team calls set the tags each side looks for, so the fighters
  // find each other.
  me.SetBecomePenyerang();
  foe.SetBecomeBertahan();
  field.game.RunFrames(2);
  // Leaves 40 of 100 health, so the fighter is hurt but alive and can still change state.
  me.gameObject().GetComponent<melee::HealthController>()->TakeDamage(melee::Damage(60));
  ASSERT_TRUE(field.game.RunUntil([&] { return Fsm(me).currentStateName() == "Flee"; }, 1.0));
  EXPECT_TRUE(field.game.Logged("TargetLockMe me - me"));
  EXPECT_TRUE(field.game.RunUntil([&] { return Fsm(me).currentStateName() == "Chase"; }, 2.0));
}

}  // namespace
}  // namespace brawl
