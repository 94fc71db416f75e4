// Watching a replay in a real window (SDL's offscreen driver): the battle the player draws, stepped at its speed,
// reaches the recorded deaths at the recorded steps; its controls answer clicks and keys; a changed input shows its
// first difference on screen; and a replay the game asks for is played in the game's own window, which then draws
// the game again where it was.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>

#include "account/account_fixture.h"
#include "app/replay_player.h"
#include "app/replay_recording.h"
#include "app/window_session.h"
#include "battle/replay_watch.h"
#include "content/battle/replay_controls_layout.h"
#include "content/menu/menu_scene.h"
#include "frontend/drawn_game.h"
#include "platform/ui/event_system.h"
#include "support/scratch.h"

namespace brawl::app {
namespace {

constexpr int kWidth = 480, kHeight = 270;  // small: llvmpipe draws every frame

AppOptions WindowOptions(const testing::TempDir& dir) {
  AppOptions o;
  o.windowWidth = kWidth;
  o.windowHeight = kHeight;
  o.dataDir = dir.path.string();
  return o;
}

// A click on one of the player's controls, through the window's events.
void ClickControl(ReplayPlayer& p, const char* name) {
  GameObject* o = p.engine().Find(name);
  ASSERT_NE(o, nullptr) << name;
  const glm::vec2 at = testing::Centre(testing::RectOf(*o));
  testing::PushMouse(SDL_MOUSEMOTION, at, kHeight);
  testing::PushMouse(SDL_MOUSEBUTTONDOWN, at, kHeight);
  testing::PushMouse(SDL_MOUSEBUTTONUP, at, kHeight);
}

// Drawn at 8x, every frame of the window; closed once the battle is decided.
Watched WatchToTheEnd(Engine& host, const protocol::Replay& r) {
  WatchOptions w;
  w.onFrame = [](ReplayPlayer& p) {
    p.SetSpeed(kReplaySpeedCount - 1);
    if (p.ended()) p.Close();
  };
  return WatchReplay(host, r, w);
}

TEST(ReplayWatch, DrawnReplaysReachTheRecordedDeathsAtTheRecordedSteps) {
  const char* count = std::getenv("BRAWL_REPLAY_DRAWN");
  const int battles = count ? std::atoi(count) : 3;
  testing::TempDir dir;
  Engine host(testing::TestOptions());
  std::string why;
  WindowHandle window = OpenWindow(host, WindowOptions(dir), false, why);
  ASSERT_TRUE(window) << why;
  for (int i = 1; i <= battles; ++i) {
    SCOPED_TRACE("battle seed " + std::to_string(i));
    const protocol::Replay recorded = Record(static_cast<std::uint64_t>(i));
    ASSERT_FALSE(recorded.deaths.empty());
    const Watched w = WatchToTheEnd(host, recorded);
    ASSERT_TRUE(w.played) << w.why;
    EXPECT_EQ(w.difference, std::nullopt);
    EXPECT_EQ(FirstDifference(recorded, w.result), std::nullopt);
    EXPECT_EQ(w.result.steps, recorded.steps);
  }
}

TEST(ReplayWatch, AChangedInputIsShownOnScreenWithItsFirstDifference) {
  testing::TempDir dir;
  Engine host(testing::TestOptions());
  std::string why;
  WindowHandle window = OpenWindow(host, WindowOptions(dir), false, why);
  ASSERT_TRUE(window) << why;
  protocol::Replay changed = Record(5);
  changed.keys = {{changed.steps + 1, 0}};  // the player held nothing
  std::string shown;
  int restartedAt = -1, frame = 0;
  bool shownAfterRestart = false;
  WatchOptions w;
  w.onFrame = [&](ReplayPlayer& p) {
    ++frame;
    p.SetSpeed(kReplaySpeedCount - 1);
    GameObject* panel = p.engine().Find(replay_ui::kDifference);
    const bool up = p.difference() && panel && panel->activeSelf();
    if (up && shown.empty()) {
      shown = panel->transform().children().front()->gameObject().GetComponent<Text>()->text;
      p.Restart();
      restartedAt = frame;
    }
    if (restartedAt > 0 && frame == restartedAt + 2) {
      // Played again from the start, the difference it will come to again stays on screen.
      shownAfterRestart = up && p.step() < changed.deaths.front().step;
      p.Close();
    }
    if (p.ended() && restartedAt < 0) p.Close();
  };
  const Watched watched = WatchReplay(host, changed, w);
  ASSERT_TRUE(watched.difference);
  EXPECT_NE(shown.find("Differs from the recording: "), std::string::npos) << shown;
  EXPECT_NE(shown.find(*watched.difference), std::string::npos) << shown;
  EXPECT_TRUE(shownAfterRestart);
}

TEST(ReplayWatch, ControlsPauseChangeSpeedRestartAndJumpToEachDeath) {
  testing::TempDir dir;
  Engine host(testing::TestOptions());
  std::string why;
  WindowHandle window = OpenWindow(host, WindowOptions(dir), false, why);
  ASSERT_TRUE(window) << why;
  const protocol::Replay r = Record(2);
  ASSERT_GE(r.deaths.size(), 2u);
  int frame = 0;
  std::int64_t pausedAt = -1, afterPause = -1, atJump = -1, afterRestart = -1, afterPrevious = -1;
  int speedAfterClick = -1, speedAfterKeys = -1, enginesBefore = 0, enginesAfter = 0;
  WatchOptions w;
  w.onFrame = [&](ReplayPlayer& p) {
    switch (++frame) {
      case 5:
        ClickControl(p, (std::string(replay_ui::kSpeed) + "4").c_str());  // 4x
        break;
      case 6:
        speedAfterClick = p.speed();
        testing::PressKey(SDLK_MINUS);
        testing::PressKey(SDLK_MINUS);
        testing::PressKey(SDLK_MINUS);  // down to 0.5x
        break;
      case 7:
        speedAfterKeys = p.speed();
        testing::PressKey(SDLK_SPACE);
        break;
      case 8:
        pausedAt = p.step();
        break;
      case 30:
        afterPause = p.step();  // nothing moved while paused
        enginesBefore = p.engines();
        ClickControl(p, replay_ui::kNextDeath);
        break;
      case 31:
        atJump = p.step();
        enginesAfter = p.engines();
        testing::PressKey(SDLK_n);
        break;
      case 32:
        testing::PressKey(SDLK_p);
        break;
      case 33:
        afterPrevious = p.step();
        testing::PressKey(SDLK_r);
        break;
      case 34:
        afterRestart = p.step();
        testing::PressKey(SDLK_ESCAPE);  // the Escape rule: the player's Close is the last-drawn way back
        break;
      default:
        break;
    }
  };
  const Watched watched = WatchReplay(host, r, w);
  ASSERT_TRUE(watched.played) << watched.why;
  EXPECT_EQ(frame, 35);  // closed by Escape on the frame after it was pressed
  EXPECT_EQ(speedAfterClick, 4);
  EXPECT_EQ(speedAfterKeys, 1);
  EXPECT_GT(pausedAt, 0);
  EXPECT_EQ(afterPause, pausedAt);
  // The first death: a fresh engine run headless to its step, still paused there.
  EXPECT_EQ(enginesAfter, enginesBefore + 1);
  EXPECT_EQ(atJump, r.deaths[0].step);
  // N went on to the second death, P back to the first.
  EXPECT_EQ(afterPrevious, r.deaths[0].step);
  EXPECT_EQ(afterRestart, 0);
  EXPECT_FALSE(WindowClosed(host));
}

TEST(ReplayWatch, TheGameAsksForAReplayAndGoesOnWhereItWasAfterwards) {
  testing::AccountFixture f;
  f.stub.Reply("/players/gettoprank", testing::StubReply::Json(R"({"Items":[]})"));
  RegisterMenuScene(f.game.engine());
  f.game.LoadScene(kMenuScene);
  f.game.RunFrames(2);
  testing::TempDir dir;
  std::string why;
  WindowHandle window = OpenWindow(f.game.engine(), WindowOptions(dir), false, why);
  ASSERT_TRUE(window) << why;
  f.game.RunFrames(2);
  Engine& game = f.game.engine();
  EXPECT_FALSE(PlayRequestedReplay(game));  // nothing asked for

  const protocol::Replay recorded = Record(3);
  game.Service<battle::ReplayWatchRequest>().replay = recorded;
  const int scene = game.activeSceneIndex(), generation = game.sceneGeneration();
  const std::int64_t frames = game.time().frameCount();
  Engine* watched = nullptr;
  bool controlsUp = false;
  Replayed got;
  WatchOptions w;
  w.onFrame = [&](ReplayPlayer& p) {
    watched = &p.engine();
    GameObject* bar = p.engine().Find(replay_ui::kBar);
    controlsUp = controlsUp || (bar && bar->activeInHierarchy());
    p.SetSpeed(kReplaySpeedCount - 1);
    // Watched up to its first death, then closed with the player's Close.
    if (p.step() >= recorded.deaths.front().step && got.deaths.empty()) {
      got = p.run().Result();
      ClickControl(p, replay_ui::kClose);
    }
  };
  EXPECT_TRUE(PlayRequestedReplay(game, w));
  EXPECT_FALSE(game.Service<battle::ReplayWatchRequest>().replay);  // the request is cleared
  EXPECT_NE(watched, nullptr);
  EXPECT_NE(watched, &game);
  EXPECT_TRUE(controlsUp);
  ASSERT_FALSE(got.deaths.empty());
  EXPECT_EQ(got.deaths.front(), recorded.deaths.front());
  EXPECT_EQ(DifferenceSoFar(recorded, got, false), std::nullopt);
  // The game stood still in its scene, and goes on drawing in the window.
  EXPECT_EQ(game.time().frameCount(), frames);
  EXPECT_EQ(game.activeSceneIndex(), scene);
  EXPECT_EQ(game.sceneGeneration(), generation);
  EXPECT_FALSE(game.quitRequested());
  f.game.RunFrames(3);
  EXPECT_FALSE(WindowClosed(game));
  EXPECT_FALSE(game.quitRequested());
  EXPECT_EQ(game.Service<EventSystem>().screenSize(), glm::vec2(kWidth, kHeight));
}

}  // namespace
}  // namespace brawl::app
