// The battle's HUD, result details and camera framing, read off the real battle scene on the fixed clock.
#include <gtest/gtest.h>

#include "battle/battle_hud.h"
#include "battle/camera_control.h"
#include "battle/result_details.h"
#include "battle_setup_fixture.h"
#include "platform/input/pointer_input.h"
#include "platform/melee/melee.h"
#include "platform/render/camera.h"
#include "platform/ui/back_control.h"

namespace brawl {
namespace {

using testing::BattleFixture;
using testing::Opponent;
using testing::StubReply;

Text& Find(BattleFixture& f, const char* parent, const char* child) {
  GameObject* p = f.game.Find(parent);
  EXPECT_NE(p, nullptr) << parent;
  for (Transform* c : p->transform().children())
    if (c->gameObject().name() == child) return *c->gameObject().GetComponent<Text>();
  ADD_FAILURE() << parent << "/" << child;
  static Text none;
  return none;
}

void Kill(BattleFixture& f, const std::string& name) {
  GameObject* o = f.game.Find(name);
  ASSERT_NE(o, nullptr) << name;
  o->GetComponent<FighterBase>()->KillMe();
}

// The counts of the standing fighters follow each death, and the clock runs from the fight's start to the deciding
// death.
TEST(BattleHud, CountsFollowTheDeathsAndTheClockRunsFromTheFightToTheDecision) {
  BattleFixture f({1, 2, 4, 0, 0, 0});
  f.prefs->SetString(keys::kPlayerName, "Ayu");
  f.prefs->SetString(keys::kLastOpponentName, "Budi");
  f.stub.Reply("/players/getmusuhdata", StubReply::Json(Opponent({3, 5, 0, 0, 0, 0})));
  ASSERT_TRUE(f.Enter());
  f.game.RunFrames(2);
  Text& mine = Find(f, "HudAttackers", "Standing");
  Text& theirs = Find(f, "HudDefenders", "Standing");
  Text& clock = Find(f, "HudClock", "Clock");
  EXPECT_EQ(Find(f, "HudAttackers", "Name").text, "Ayu");
  EXPECT_EQ(Find(f, "HudDefenders", "Name").text, "Budi");
  EXPECT_EQ(mine.text, "3 of 3 standing");
  EXPECT_EQ(theirs.text, "2 of 2 standing");
  EXPECT_EQ(clock.text, "Get ready");
  EXPECT_TRUE(f.Active("CountdownHint"));
  EXPECT_TRUE(f.Active("PlayerMarker"));
  f.game.RunFor(10.0);
  EXPECT_FALSE(f.Active("CountdownHint"));
  EXPECT_EQ(clock.text, "0:00");
  f.game.RunFor(5.0);
  EXPECT_EQ(clock.text, "0:05");
  Kill(f, "penyerang_card_2");  // the player's own fighter
  f.game.RunFrames(1);
  EXPECT_EQ(mine.text, "2 of 3 standing");
  EXPECT_FALSE(f.Active("PlayerMarker"));
  Kill(f, "bertahan_idchar_3");
  f.game.RunFrames(1);
  EXPECT_EQ(theirs.text, "1 of 2 standing");
  auto* hud = f.game.Find(brawl::battle::kCanvas)->GetComponent<BattleHud>();
  ASSERT_NE(hud, nullptr);
  EXPECT_EQ(hud->defenderPips[0]->color, hud->defenderColour);
  EXPECT_EQ(hud->defenderPips[1]->color, hud->fallenColour);
  EXPECT_FALSE(hud->defenderPips[2]->gameObject().activeSelf());  // no third defender
  f.game.RunFor(2.0);
  Kill(f, "bertahan_idchar_5");
  f.game.RunFrames(1);
  EXPECT_EQ(theirs.text, "0 of 2 standing");
  const std::string stopped = clock.text;
  EXPECT_EQ(stopped, "0:07");
  f.game.RunFor(3.0);
  EXPECT_EQ(clock.text, stopped);
}

// The result panel shows the balance before the battle and the one the result answer brought; a result the server
// could not take is kept, and the panel's Retry sends it once the server answers again.
TEST(BattleHud, TheResultPanelShowsTheAnswersCoinsAndRetriesAKeptResult) {
  struct Case {
    StubReply answer;
    const char* coins;
    bool retry;
  };
  const Case cases[] = {
      {StubReply::Json(R"({"id":42,"name":"Budi","coin":600})"), "Coins 500 \xE2\x86\x92 600 (+100)", false},
      {StubReply::Status(500), "Coins 500 \xE2\x80\x94 the result is kept and will be sent", true}};
  for (const Case& c : cases) {
    BattleFixture f({1, 0, 0, 0, 0, 0});
    f.stub.Reply("/players/getmusuhdata", StubReply::Json(Opponent({2, 0, 0, 0, 0, 0})));
    f.stub.Reply("/players/sendresult", c.answer);
    ASSERT_TRUE(f.Enter());
    f.game.RunFor(11.0);
    Kill(f, "bertahan_idchar_2");
    f.game.RunFor(2.05);
    ASSERT_TRUE(f.RunUntil([&] { return f.spawner()->resultSent(); }));
    f.game.RunFrames(1);
    EXPECT_EQ(Find(f, brawl::battle::kWinFrame, "Coins").text, c.coins);
    EXPECT_NE(Find(f, brawl::battle::kWinFrame, "Summary").text.find("Fight lasted 0:01"), std::string::npos);
    GameObject* retry = f.game.Find("RetryResult");
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->activeInHierarchy(), c.retry);
    if (!c.retry) continue;
    // The server answers again: Retry sends the kept result, and the panel shows what it brought.
    f.stub.Reply("/players/sendresult", StubReply::Json(R"({"id":42,"name":"Budi","coin":600})"));
    ASSERT_TRUE(retry->GetComponent<Button>()->Click());
    ASSERT_TRUE(f.RunUntil(
        [&] { return Find(f, brawl::battle::kWinFrame, "Coins").text == "Coins 500 \xE2\x86\x92 600 (+100)"; }));
    EXPECT_FALSE(retry->activeInHierarchy());
    EXPECT_EQ(f.stub.CountTo("/players/sendresult"), 2);
  }
}

// Escape in the fight pauses it (the clock stands still); Escape again resumes; Leave battle asks first, and once
// confirmed the battle ends as the loss it would report, through the usual lose panel and report.
TEST(BattlePause, EscapePausesAndLeavingCountsAsTheLoss) {
  BattleFixture f({1, 2, 0, 0, 0, 0});
  f.stub.Reply("/players/getmusuhdata", StubReply::Json(Opponent({3, 5, 0, 0, 0, 0})));
  ASSERT_TRUE(f.Enter());
  f.game.RunFor(11.0);
  Engine& e = f.game.engine();
  PressEscape(e);
  ASSERT_TRUE(f.Active("PausePanel"));
  const double paused = e.time().time();
  const std::string clock = Find(f, "HudClock", "Clock").text;
  f.game.RunFor(3.0);  // real frames pass, game time does not
  EXPECT_DOUBLE_EQ(e.time().time(), paused);
  EXPECT_EQ(Find(f, "HudClock", "Clock").text, clock);
  PressEscape(e);
  EXPECT_FALSE(f.Active("PausePanel"));
  EXPECT_EQ(e.time().timeScale(), 1.0f);

  PressEscape(e);
  f.game.Find("LeaveBattle")->GetComponent<Button>()->Click();
  ASSERT_TRUE(f.Active("LeaveConfirm"));
  PressEscape(e);  // "Stay"
  EXPECT_FALSE(f.Active("LeaveConfirm"));
  EXPECT_TRUE(f.Active("PausePanel"));
  f.game.Find("LeaveBattle")->GetComponent<Button>()->Click();
  f.game.Find("ConfirmLeave")->GetComponent<Button>()->Click();
  EXPECT_FALSE(f.Active("PausePanel"));
  Spawner* s = f.spawner();
  ASSERT_TRUE(s->outcome().decided());
  EXPECT_EQ(*s->outcome().outcome, Outcome::Lost);
  EXPECT_TRUE(s->outcome().forfeited);
  f.game.RunFor(2.05);
  EXPECT_TRUE(f.Active(brawl::battle::kLoseFrame));
  ASSERT_TRUE(f.RunUntil([&] { return s->resultSent(); }));
  EXPECT_EQ(f.stub.requestsTo("/players/sendresult").at(0).form.at(2).second, "0");
  // Decided, there is nothing to pause: Escape answers with the result panel's way back.
  PressEscape(e);
  f.game.RunFrames(1);
  EXPECT_EQ(f.game->activeSceneIndex(), 0);
}

// Over a whole seeded 6 v 6, once the camera follows, every standing fighter and the player's own fighter are inside
// the camera's view, checked each second.
TEST(BattleCamera, KeepsThePlayersFighterAndTheStandingFightersInView) {
  struct Case {
    std::uint64_t seed;
    std::vector<Key> held;  // what the player holds down through the fight
    int width, height;
  };
  const Case cases[] = {{3, {}, 1280, 720},
                        {11, {Key::S}, 1280, 720},         // walks back, towards the camera
                        {5, {Key::S, Key::A}, 800, 600}};  // back and off the side of the pitch
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    BattleFixture f({1, 2, 3, 4, 5, 6}, "random", c.seed);
    f.stub.Reply("/players/getmusuhdata", StubReply::Json(Opponent({1, 2, 3, 4, 5, 6})));
    ASSERT_TRUE(f.Enter());
    Spawner* s = f.spawner();
    ASSERT_NE(s->playerFighter(), nullptr);
    f.game.RunFor(12.5);
    ASSERT_TRUE(CameraControl::instance(f.game.engine())->GameStart);
    Camera* camera = Camera::main(f.game.engine());
    ASSERT_NE(camera, nullptr);
    camera->pixelWidth = c.width;
    camera->pixelHeight = c.height;
    auto& keys = f.game.engine().Service<Keyboard>();
    keys.attached = !c.held.empty();
    for (Key k : c.held) keys.Set(k, true);
    int checks = 0;
    auto inView = [&](const GameObject& o) {
      const glm::vec3 p = camera->WorldToScreenPoint(o.transform().position());
      return p.z > 0 && p.x >= 0 && p.x <= static_cast<float>(camera->pixelWidth) && p.y >= 0 &&
             p.y <= static_cast<float>(camera->pixelHeight);
    };
    auto standing = [](const GameObject& o) {
      const auto* h = o.GetComponentInParent<melee::HealthController>();
      return !h || !h->isDead();
    };
    for (int second = 0; second < 240 && !s->outcome().decided(); ++second) {
      for (const auto& o : *s->listPenyerang) {
        const GameObject* g = o.get();
        if (g && standing(*g)) {
          EXPECT_TRUE(inView(*g)) << g->name() << " at " << second;
        }
      }
      for (const auto& d : s->Bertahan) {
        if (d && standing(d->gameObject())) {
          EXPECT_TRUE(inView(d->gameObject())) << d->gameObject().name() << " at " << second;
        }
      }
      if (const GameObject* me = s->playerFighter()) {
        EXPECT_TRUE(inView(*me)) << "the player's fighter at " << second;
      }
      ++checks;
      f.game.RunFor(1.0);
    }
    EXPECT_TRUE(s->outcome().decided());
    EXPECT_GT(checks, 3);
  }
}

}  // namespace
}  // namespace brawl
