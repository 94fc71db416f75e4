// Countdown, outcome and the result report in the real battle scene against the stub server.
#include <gtest/gtest.h>

#include "battle/battle_events.h"
#include "battle/camera_control.h"
#include "battle_setup_fixture.h"
#include "formation/move_objects.h"
#include "platform/melee/melee.h"

namespace brawl {
namespace {

using testing::BattleFixture;
using testing::Opponent;
using testing::StubReply;
using Form = std::vector<std::pair<std::string, std::string>>;

// A missing object fails the test but returns only from this helper, so the caller carries on.
// Most callers run a frame afterwards so that the battle can count the death.
void Kill(GameObject* o) {
  ASSERT_NE(o, nullptr);
  o->GetComponent<FighterBase>()->KillMe();
}

TEST(Countdown, ShowsOneToNineHidesTheBarrierAtTenAndStartsTheCameraAtTwelve) {
  // A squad lists a character for each slot, and 0 leaves the slot empty: here slots 1 and 3 hold
  // characters 2 and 3. Attackers are named by slot, as in penyerang_card_1, while defenders are
  // named by character, as in bertahan_idchar_3.
  BattleFixture f({0, 2, 0, 3, 0, 0});
  f.stub.Reply("/players/getmusuhdata", StubReply::Json(Opponent({1, 0, 0, 0, 0, 0})));
  ASSERT_TRUE(f.Enter());
  Spawner* s = f.spawner();
  const double t0 = f.Now();
  // Times are measured from one starting point, so frame overshoot does not add up from step to
  // step. The small tolerance accepts a clock that lands a rounding error short of the mark.
  auto runTo = [&](double t) { f.game.RunUntil([&] { return f.Now() - t0 >= t - 1e-6; }, 30); };
  EXPECT_EQ(s->Counter->text, "");
  for (int n = 1; n <= 9; ++n) {
    runTo(n - 0.05);
    // Just before each second the previous number must still stand. For n = 4 the text is "3" at
    // 3.95 s and "4" at 4 s; before the first second it is empty.
    EXPECT_EQ(s->Counter->text, n == 1 ? "" : std::to_string(n - 1));
    runTo(n);
    EXPECT_EQ(s->Counter->text, std::to_string(n));
    EXPECT_TRUE(f.Active(brawl::battle::kWallBlocker));
  }
  runTo(9.98);
  EXPECT_TRUE(f.Active(brawl::battle::kCounterPanel));
  EXPECT_NE(f.game.Find("penyerang_card_1")->GetComponent<MoveObjects>(), nullptr);
  runTo(10);
  EXPECT_FALSE(f.Active(brawl::battle::kWallBlocker));
  EXPECT_FALSE(f.Active(brawl::battle::kCounterPanel));
  EXPECT_FALSE(CameraControl::instance(f.game.engine())->GameStart);
  // The places are stored under each attacker's slot, which the next battle reads.
  EXPECT_FALSE(f.prefs->HasKey("pos_attack_card_0"));
  // Only the filled slots have a stored place, and two colons mean three parts in each.
  for (int slot : {1, 3}) {
    std::string stored = f.prefs->GetString("pos_attack_card_" + std::to_string(slot));
    EXPECT_EQ(std::count(stored.begin(), stored.end(), ':'), 2) << stored;
  }
  // The component is still there at 9.98 s, and its removal is checked one frame after the barrier
  // drops.
  f.game.RunFrames(1);
  EXPECT_EQ(f.game.Find("penyerang_card_1")->GetComponent<MoveObjects>(), nullptr);
  runTo(11.98);
  EXPECT_FALSE(CameraControl::instance(f.game.engine())->GameStart);
  runTo(12);
  EXPECT_TRUE(CameraControl::instance(f.game.engine())->GameStart);
}

// The battle camera's target keeps close behind the fighters still standing as they move; the fallen do not
// hold it back.
TEST(Countdown, TheCameraTargetFollowsTheStandingFighters) {
  BattleFixture f({0, 2, 0, 3, 0, 0});
  f.stub.Reply("/players/getmusuhdata", StubReply::Json(Opponent({1, 0, 0, 0, 0, 0})));
  ASSERT_TRUE(f.Enter());
  Spawner* s = f.spawner();
  GameObject* target = f.game.Find("CameraTarget");
  ASSERT_NE(target, nullptr);
  // The mean runs over both sides. Fallen fighters stay in the lists, so they have to be left out
  // by their health when only the standing ones count. At least one fighter must remain, since
  // their number divides the sum.
  auto meanZ = [&](bool standingOnly) {
    float sum = 0;
    int n = 0;
    auto add = [&](GameObject& g) {
      if (standingOnly && g.GetComponent<melee::HealthController>()->isDead()) return;
      sum += g.transform().position().z;
      ++n;
    };
    for (const auto& o : *s->listPenyerang)
      if (GameObject* g = o.get()) add(*g);
    for (const auto& d : s->Bertahan)
      if (d) add(d->gameObject());
    return sum / static_cast<float>(n);
  };
  f.game.RunFor(8);
  EXPECT_NEAR(target->transform().position().z, meanZ(true), 1.0f);
  Kill((*s->listPenyerang)[0].get());
  f.game.RunFor(4);
  // This guards the last check. The two means must lie more than 1 apart, so a target within 0.5
  // of the standing mean cannot also match the mean that includes the fallen.
  ASSERT_GT(std::abs(meanZ(false) - meanZ(true)), 1.0f);  // counting the fallen would put it elsewhere
  EXPECT_NEAR(target->transform().position().z, meanZ(true), 0.5f);
}

TEST(Outcome, LostOnceEveryAttackerDiedWithOrWithoutThePlayerControlledOne) {
  struct Case {
    std::array<int, 6> squad;
    int attackers;
  };
  // The squads differ only in slot 1, which holds character 2 or character 4; the latter is the
  // one the player controls, as the record test below confirms.
  for (Case c : {Case{{1, 2, 3, 0, 0, 0}, 3}, Case{{1, 4, 3, 0, 0, 0}, 3}}) {
    BattleFixture f(c.squad);
    f.stub.Reply("/players/getmusuhdata", StubReply::Json(Opponent({1, 2, 0, 0, 0, 0})));
    ASSERT_TRUE(f.Enter());
    Spawner* s = f.spawner();
    ASSERT_EQ(static_cast<int>(s->listPenyerang->size()), c.attackers);
    for (int i = 0; i < c.attackers; ++i) {
      // Checked before every kill, the last one included, so the loss can only come from the final
      // death and not from an earlier one.
      EXPECT_FALSE(f.game.Logged("penyerang hasil kalah"));
      Kill(s->listPenyerang->at(static_cast<std::size_t>(i)).get());
      f.game.RunFrames(1);
    }
    EXPECT_EQ(s->penyerangDie, c.attackers);
    EXPECT_TRUE(f.game.Logged("penyerang hasil kalah"));
    EXPECT_FALSE(f.Active(brawl::battle::kLoseFrame));
    // The panel is still hidden right after the last death and comes up about two seconds later,
    // so the run goes slightly past that.
    f.game.RunFor(2.05);
    EXPECT_TRUE(f.Active(brawl::battle::kLoseFrame));
    EXPECT_FALSE(f.Active(brawl::battle::kWinFrame));
    // The report is a request to the stub server and its answer takes its own time, so the test
    // waits for the flag instead of a fixed number of frames.
    ASSERT_TRUE(f.RunUntil([&] { return s->resultSent(); }));
    auto sent = f.stub.requestsTo("/players/sendresult");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].form, (Form{{"penyerang_id", "42"}, {"bertahan_id", "0"}, {"result", "0"}}));
    // No answer is set up in this test, so the 600 comes from the fixture's default reply; the
    // balance before the battle is 500.
    EXPECT_EQ(f.prefs->GetInt(keys::kPlayerCoin), 600);
  }
}

TEST(Outcome, WinInSchoolModeReportsFourFieldsAndMirrorsTheAnswer) {
  BattleFixture f({1, 2, 0, 0, 0, 0}, "school");
  f.stub.Reply("/players/getmusuhdata", StubReply::Json(Opponent({3, 0, 5, 0, 0, 0})));
  f.stub.Reply("/players/sendresult", StubReply::Json(R"({"id":42,"name":"Budi Baru","coin":777})"));
  ASSERT_TRUE(f.Enter());
  Spawner* s = f.spawner();
  // School mode supplies a defender id and a school id, and both must come back in the report
  // below. Outside school mode the defender id is 0 and the school field is absent.
  EXPECT_EQ(s->bertahan_id, 77);
  EXPECT_EQ(s->_schoold_id, 5);
  Kill(f.game.Find("bertahan_idchar_3"));  // a death during the countdown counts
  f.game.RunFrames(1);
  // The list count stays at 2 after a death because the fallen are not taken out of it. The win
  // comes when the number of deaths reaches that count.
  EXPECT_TRUE(f.game.Logged("bertahanDie 1 Bertahan.Count  2"));
  Kill(f.game.Find("bertahan_idchar_5"));
  f.game.RunFrames(1);
  EXPECT_TRUE(
      f.game.LoggedInOrder({"penyerang menang real ", "penyerang hasil menang ", "bertahanDie 2 Bertahan.Count  2"}));
  f.game.RunFor(2.05);
  EXPECT_TRUE(f.Active(brawl::battle::kWinFrame));
  ASSERT_TRUE(f.RunUntil([&] { return s->resultSent(); }));
  EXPECT_TRUE(s->resultAccepted());
  EXPECT_EQ(f.stub.requestsTo("/players/sendresult").at(0).form,
            (Form{{"penyerang_id", "42"}, {"bertahan_id", "77"}, {"result", "1"}, {"school_id", "5"}}));
  EXPECT_EQ(f.prefs->GetInt(keys::kPlayerCoin), 777);
  EXPECT_EQ(f.prefs->GetString(keys::kPlayerName), "Budi Baru");
  EXPECT_TRUE(f.game.Logged("_SubmitResult 42 77 1"));
}

TEST(Outcome, BothSidesWipedWithinTwoSecondsShowOnlyTheFirstPanel) {
  BattleFixture f({1, 0, 0, 0, 0, 0});
  f.stub.Reply("/players/getmusuhdata", StubReply::Json(Opponent({2, 0, 0, 0, 0, 0})));
  ASSERT_TRUE(f.Enter());
  Spawner* s = f.spawner();
  Kill(f.game.Find("bertahan_idchar_2"));
  // The second side falls halfway through the two-second wait for the first panel. The longer run
  // after it also covers the time a second panel would have needed.
  f.game.RunFor(1.0);
  Kill(f.game.Find("penyerang_card_0"));
  f.game.RunFor(3.0);
  EXPECT_TRUE(f.Active(brawl::battle::kWinFrame));
  EXPECT_FALSE(f.Active(brawl::battle::kLoseFrame));
  EXPECT_EQ(s->shownResult(), 1);
  ASSERT_TRUE(f.RunUntil([&] { return s->resultSent(); }));
  // One more second gives a second report the chance to arrive, so the count of 1 means that none
  // was sent.
  f.game.RunFor(1.0);
  EXPECT_EQ(f.stub.CountTo("/players/sendresult"), 1);
  EXPECT_EQ(f.game.CountLogged("ShowWinFrame Die"), 1);
  EXPECT_FALSE(f.game.Logged("ShowLoseFrame Die"));
}

TEST(Outcome, FailedOrUnreadableReportAsksForARefreshAndKeepsTheMirror) {
  // The first reply fails by its status. The second arrives with a good status but carries id 0,
  // which is not accepted as a player, so its 9999 coins must not be stored.
  for (StubReply reply : {StubReply::Status(500), StubReply::Json(R"({"id":0,"coin":9999})")}) {
    BattleFixture f({1, 0, 0, 0, 0, 0});
    f.stub.Reply("/players/getmusuhdata", StubReply::Json(Opponent({2, 0, 0, 0, 0, 0})));
    f.stub.Reply("/players/sendresult", reply);
    ASSERT_TRUE(f.Enter());
    Kill(f.game.Find("bertahan_idchar_2"));
    f.game.RunFor(2.05);
    // This flag means that the attempt is over, not that it succeeded; whether the server's answer
    // was taken is told by resultAccepted().
    ASSERT_TRUE(f.RunUntil([&] { return f.spawner()->resultSent(); }));
    EXPECT_EQ(f.prefs->GetInt(keys::kPlayerCoin), 500);
    // Only the failed status sets the refresh flag and logs a network error. The reply with id 0
    // leaves the flag at 0, although it is rejected as well.
    EXPECT_EQ(f.prefs->GetInt(keys::kNeedRefresh), reply.status >= 400 ? 1 : 0);
    EXPECT_EQ(f.game.Logged("_getFromDB network error " + f.stub.url() + "/players/sendresult"), reply.status >= 400);
    EXPECT_FALSE(f.spawner()->resultAccepted());
    EXPECT_TRUE(f.Active(brawl::battle::kWinFrame));  // the panel stays up either way
  }
}

// The one record of the battle: every death in order with its side, slot, character and cause, decided once by the
// first side wiped out; later deaths are kept but change nothing.
TEST(Outcome, TheRecordKeepsEachDeathWithItsCauseAndIsDecidedOnce) {
  // The defenders below fill slots 0, 2 and 3. The gap at slot 1 shows that the record keeps the
  // formation slot and not the position in a packed list.
  BattleFixture f({1, 4, 0, 0, 0, 0});
  f.stub.Reply("/players/getmusuhdata", StubReply::Json(Opponent({2, 0, 3, 5, 0, 0})));
  ASSERT_TRUE(f.Enter());
  Spawner* s = f.spawner();
  int decisions = 0;
  s->onDecided.AddListener([&](const BattleOutcome& o) {
    ++decisions;
    EXPECT_EQ(o.outcome, Outcome::Won);
  });
  GameObject* ground = f.game.Find(brawl::battle::kDeadlyGround);
  ASSERT_NE(ground, nullptr);
  auto& truck = f.game->CreateObject("truck");
  // The truck here is a bare object, and this component alone tells the record what caused a death
  // when the object is the sender of the damage.
  truck.AddComponent<HazardKind>()->cause = DeathCause::Truck;
  auto blow = [](GameObject& from) {
    // A blow of 1000 is enough to kill at once, so each hit below yields exactly one death.
    melee::Damage d(1000, true);
    d.sender = Ref<GameObject>(&from);
    return d;
  };
  auto fighter = [&](const char* name) { return f.game.Find(name)->GetComponent<FighterBase>(); };
  f.game.RunFor(1.0);
  fighter("bertahan_idchar_2")->Damage(blow(truck));
  f.game.RunFor(1.0);
  // Pushed by a bomb, then onto the deadly ground: the bomb's doing; the ground alone is the ground's.
  f.game->Service<BattleEvents>().bodyPushed.Invoke(*f.game.Find("bertahan_idchar_3"));
  // A full second passes between the push and the landing, and the death must still be put down to
  // the bomb. The attacker hit by the same ground without a push is recorded under the ground.
  f.game.RunFor(1.0);
  fighter("bertahan_idchar_3")->Damage(blow(*ground));
  fighter("penyerang_card_1")->Damage(blow(*ground));
  f.game.RunFor(1.0);
  // Two of three defenders and one of two attackers are dead, so one stands on each side and the
  // next death decides.
  EXPECT_FALSE(s->outcome().decided());
  EXPECT_EQ(s->outcome().standing(Team::Bertahan), 1);
  EXPECT_EQ(s->outcome().standing(Team::Penyerang), 1);
  Kill(f.game.Find("bertahan_idchar_5"));
  f.game.RunFrames(1);
  // This wipes out the attackers too, yet the battle must stay won and the listener must not be
  // called again.
  Kill(f.game.Find("penyerang_card_0"));  // after the decision: kept, decides nothing
  f.game.RunFrames(1);

  const BattleOutcome& o = s->outcome();
  ASSERT_TRUE(o.decided());
  EXPECT_EQ(*o.outcome, Outcome::Won);
  EXPECT_EQ(decisions, 1);
  EXPECT_EQ(o.attackers, 2);
  EXPECT_EQ(o.defenders, 3);
  struct Expected {
    Team side;
    int slot, character;
    bool player;
    DeathCause cause;
  };
  const Expected want[] = {{Team::Bertahan, 0, 2, false, DeathCause::Truck},
                           {Team::Bertahan, 2, 3, false, DeathCause::Bomb},
                           {Team::Penyerang, 1, 4, true, DeathCause::Ground},
                           {Team::Bertahan, 3, 5, false, DeathCause::Fight},
                           {Team::Penyerang, 0, 1, false, DeathCause::Fight}};
  ASSERT_EQ(o.deaths.size(), std::size(want));
  for (std::size_t i = 0; i < o.deaths.size(); ++i) {
    SCOPED_TRACE(i);
    const FighterDeath& d = o.deaths[i];
    EXPECT_EQ(d.side, want[i].side);
    EXPECT_EQ(d.slot, want[i].slot);
    EXPECT_EQ(d.character, want[i].character);
    EXPECT_EQ(d.playerControlled, want[i].player);
    EXPECT_EQ(d.cause, want[i].cause);
    if (i > 0) {
      // Equal steps are allowed, since the second defender and the first attacker are struck with
      // no run of the game between them.
      EXPECT_GE(d.step, o.deaths[i - 1].step);
    }
    EXPECT_NEAR(d.seconds, static_cast<double>(d.step) * f.game->time().fixedDeltaTime(), 1e-6);
  }
  // The deciding death is the fourth of five, so it cannot be found by taking the last entry, and
  // the battle's length stops at its time.
  EXPECT_EQ(o.decidingDeath(), &o.deaths[3]);
  EXPECT_DOUBLE_EQ(o.seconds, o.deaths[3].seconds);
  // The Part's counts agree with the record.
  EXPECT_EQ(s->bertahanDie, 3);
  // The attackers' count includes the death after the decision, just as the record does.
  EXPECT_EQ(s->penyerangDie, 2);
}

TEST(Outcome, ThePanelControlLeadsBackToTheMenu) {
  BattleFixture f({1, 0, 0, 0, 0, 0});
  f.stub.Reply("/players/getmusuhdata", StubReply::Json(Opponent({2, 0, 0, 0, 0, 0})));
  ASSERT_TRUE(f.Enter());
  Kill(f.game.Find("penyerang_card_0"));
  f.game.RunFor(2.05);
  auto* button = f.game.Find(brawl::battle::kLoseFrame)->GetComponentInChildren<Button>();
  ASSERT_TRUE(button && button->Click());
  f.game.RunFrames(1);
  EXPECT_EQ(f.game->activeSceneIndex(), 0);
  EXPECT_EQ(f.game.Find("penyerang_card_0"), nullptr);
  // The fighters go away with the battle scene, while these two instances must still exist after
  // the change to scene 0.
  EXPECT_NE(GameManager::instance(f.game.engine()).get(), nullptr);
  EXPECT_NE(CharacterDatabase::instance(f.game.engine()).get(), nullptr);
}

}  // namespace
}  // namespace brawl
