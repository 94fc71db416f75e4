// Routines: the frame a timed wait resumes on, condition and frame waits, children, stopping and owners.
#include <gtest/gtest.h>

#include "support/test_game.h"

namespace brawl::testing {
namespace {

// Starts coroutines on a host component, steps the simulated game, and checks on which frame each
// one continues or that it never does. A routine runs inside StartCoroutine until its first wait;
// after that, only running frames moves it on. Routines write to locals captured by reference,
// which the test body reads between steps. The returned handle reports when a routine is over,
// whether it finished or was stopped.
struct Host : Component {};

Host& MakeHost(TestGame& game, const char* name = "host") { return *game->CreateObject(name).AddComponent<Host>(); }

TEST(Routine, OneSecondWaitResumesOnTheFirstFrameAtOrPastOneSecond) {
  struct Case {
    double frame;
    int framesToResume;
  };
  // The count is the smallest number of frames whose total reaches one second. At 0.3, three
  // frames give 0.9 and the fourth gives 1.2, so it is 4. Ten additions of 0.1 in double precision
  // end just under 1, yet the wait must not take an eleventh frame.
  for (const Case& c : {Case{0.02, 50}, Case{1.0 / 60, 60}, Case{0.1, 10}, Case{0.3, 4}}) {
    EngineOptions o = TestOptions();
    o.frameSeconds = c.frame;
    TestGame game(o);
    Host& host = MakeHost(game);
    std::int64_t startFrame = -1, resumeFrame = -1;
    // The lambda is held in a named variable because a coroutine reaches its captures through the
    // closure object. Calling a temporary would leave them dangling at the first resume.
    auto routine = [&]() -> Routine {
      startFrame = host.engine().time().frameCount();
      co_await WaitForSeconds{1};
      resumeFrame = host.engine().time().frameCount();
    };
    game.RunFrames(1);
    host.StartCoroutine(routine());
    // Stops one frame short, so the check pins both sides: still waiting here, resumed on the very
    // next frame.
    game.RunFrames(c.framesToResume - 1);
    EXPECT_EQ(resumeFrame, -1) << "frame " << c.frame;
    game.RunFrames(1);
    EXPECT_EQ(resumeFrame - startFrame, c.framesToResume) << "frame " << c.frame;
  }
}

TEST(Routine, RunsAtOnceUpToFirstWaitAndSupportsFrameConditionAndChildWaits) {
  TestGame game;
  Host& host = MakeHost(game);
  std::vector<std::string> steps;
  bool gate = false;
  auto child = [&]() -> Routine {
    steps.push_back("child begins");
    co_await WaitForSeconds{0.1};
    steps.push_back("child ends");
  };
  auto parent = [&]() -> Routine {
    steps.push_back("begin");
    co_await NextFrame{};
    steps.push_back("next frame");
    co_await WaitUntil{[&] { return gate; }};
    steps.push_back("gate open");
    co_await child();
    steps.push_back("after child");
  };
  auto handle = host.StartCoroutine(parent());
  EXPECT_EQ(steps, (std::vector<std::string>{"begin"}));
  game.RunFrames(1);
  EXPECT_EQ(steps.back(), "next frame");
  game.RunFrames(5);
  EXPECT_EQ(steps.back(), "next frame");
  gate = true;
  // One frame carries the parent through the open gate and into the child, which also runs at once
  // up to its own first wait.
  game.RunFrames(1);
  EXPECT_EQ(steps.back(), "child begins");
  game.RunFor(0.2);
  EXPECT_EQ(steps, (std::vector<std::string>{"begin", "next frame", "gate open", "child begins", "child ends",
                                             "after child"}));
  EXPECT_TRUE(handle.done());
}

TEST(Routine, NeverResumesAfterOwnerIsDestroyedDeactivatedOrStopped) {
  enum class How { DestroyObject, DestroyComponent, Deactivate, StopOne, StopAll };
  for (How how : {How::DestroyObject, How::DestroyComponent, How::Deactivate, How::StopOne, How::StopAll}) {
    TestGame game;
    Host& host = MakeHost(game);
    bool resumed = false;
    auto r = [&]() -> Routine {
      co_await WaitForSeconds{1};
      resumed = true;
    };
    auto handle = host.StartCoroutine(r());
    // Half of the one-second wait has passed when the routine is cut off, so it is suspended with
    // time still to go.
    game.RunFor(0.5);
    switch (how) {
      case How::DestroyObject:
        game->Destroy(host.gameObject());
        break;
      case How::DestroyComponent:
        game->Destroy(host);
        break;
      case How::Deactivate:
        host.gameObject().SetActive(false);
        break;
      case How::StopOne:
        host.StopCoroutine(handle);
        break;
      case How::StopAll:
        host.StopAllCoroutines();
        break;
    }
    game.RunFor(2);
    // Activating the object again must not revive the routine. Only this case touches host after
    // the switch, since the destroy cases may have left the reference invalid.
    if (how == How::Deactivate) host.gameObject().SetActive(true);
    game.RunFor(2);
    EXPECT_FALSE(resumed) << static_cast<int>(how);
    EXPECT_TRUE(handle.done());
    // A routine that is cut off must also leave the scheduler's live count, not just stay
    // suspended there.
    EXPECT_EQ(game->routines().liveCount(), 0u);
  }
}

TEST(Routine, DisablingTheComponentDoesNotStopItsRoutines) {
  TestGame game;
  Host& host = MakeHost(game);
  bool resumed = false;
  auto r = [&]() -> Routine {
    co_await WaitForSeconds{1};
    resumed = true;
  };
  host.StartCoroutine(r());
  host.SetEnabled(false);
  game.RunFor(1.1);
  EXPECT_TRUE(resumed);
}

TEST(Routine, CannotStartOnInactiveObject) {
  TestGame game;
  Host& host = MakeHost(game);
  host.gameObject().SetActive(false);
  auto r = []() -> Routine { co_return; };
  // Starting on an inactive object does not throw: it logs an error and returns a handle that is
  // already done.
  EXPECT_TRUE(host.StartCoroutine(r()).done());
  EXPECT_TRUE(game.LoggedError("inactive"));
}

TEST(Routine, TimeScaleZeroHaltsScaledWaitsButNotRealtimeWaits) {
  TestGame game;
  Host& host = MakeHost(game);
  bool scaled = false, realtime = false;
  auto a = [&]() -> Routine {
    co_await WaitForSeconds{1};
    scaled = true;
  };
  auto b = [&]() -> Routine {
    co_await WaitForSecondsRealtime{1};
    realtime = true;
  };
  host.StartCoroutine(a());
  host.StartCoroutine(b());
  game->time().SetTimeScale(0);
  game.RunFor(5);
  EXPECT_FALSE(scaled);
  EXPECT_TRUE(realtime);
  game->time().SetTimeScale(1);
  // The five seconds at scale zero counted nothing towards the scaled wait, so it still needs its
  // whole second.
  game.RunFor(1.01);
  EXPECT_TRUE(scaled);
}

TEST(Routine, ErrorInsideRoutineIsLoggedAndEndsOnlyThatRoutine) {
  TestGame game;
  Host& host = MakeHost(game);
  bool after = false, other = false;
  auto bad = [&]() -> Routine {
    // Waiting a frame first makes the throw happen while the game is stepping, not inside the
    // StartCoroutine call.
    co_await NextFrame{};
    throw std::runtime_error("cannot map body");
    after = true;
  };
  auto good = [&]() -> Routine {
    co_await WaitForSeconds{0.1};
    other = true;
  };
  host.StartCoroutine(bad());
  host.StartCoroutine(good());
  game.RunFor(0.2);
  EXPECT_FALSE(after);
  EXPECT_TRUE(other);
  EXPECT_TRUE(game.LoggedError("cannot map body"));
}

TEST(Routine, RoutineCanStopItself) {
  TestGame game;
  Host& host = MakeHost(game);
  int loops = 0;
  auto r = [&]() -> Routine {
    for (;;) {
      ++loops;
      // The stop comes from inside the running body, which still goes on to the co_await below and
      // is then not resumed. Pass one runs at the start and passes two and three on the next two
      // frames; the other eight frames add none.
      if (loops == 3) host.StopAllCoroutines();
      co_await NextFrame{};
    }
  };
  host.StartCoroutine(r());
  game.RunFrames(10);
  EXPECT_EQ(loops, 3);
}

}  // namespace
}  // namespace brawl::testing
