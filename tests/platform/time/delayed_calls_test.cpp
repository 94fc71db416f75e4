// Delayed and repeating calls: exact due frames, time scale, cancellation with the owner.
#include <gtest/gtest.h>

#include "support/test_game.h"

namespace brawl::testing {
namespace {

// Schedules callbacks on a bare component in a simulated game, advances the game by frames or
// seconds, and counts what ran. The callbacks only record into locals, so each check compares a
// count or time with the clock. Delayed destruction of an object is checked the same way, through
// a Ref that turns false.
struct Host : Component {};

TEST(DelayedCalls, RepeatingCallFirstAtTwoSecondsThenEveryFifteen) {
  TestGame game;
  auto* host = game->CreateObject("coins").AddComponent<Host>();
  std::vector<double> at;
  host->InvokeRepeating([&] { at.push_back(game->time().time()); }, 2, 15);
  // Due times are 2, 17 and 32. The next would be 47, so forty seconds gives exactly three
  // entries.
  game.RunFor(40);
  ASSERT_EQ(at.size(), 3u);
  EXPECT_DOUBLE_EQ(at[0], 2.0);
  EXPECT_DOUBLE_EQ(at[1], 17.0);
  EXPECT_DOUBLE_EQ(at[2], 32.0);
}

TEST(DelayedCalls, InvokeRunsOnceOnItsDueFrame) {
  TestGame game;
  auto* host = game->CreateObject("h").AddComponent<Host>();
  int calls = 0;
  host->Invoke([&] { ++calls; }, 2, "ShowWinFrame");
  EXPECT_TRUE(host->IsInvoking("ShowWinFrame"));
  game.RunFor(1.98);
  EXPECT_EQ(calls, 0);
  game.RunFrames(1);
  EXPECT_EQ(calls, 1);
  game.RunFor(5);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(host->IsInvoking());
}

TEST(DelayedCalls, TimeScaleZeroHaltsThem) {
  TestGame game;
  auto* host = game->CreateObject("h").AddComponent<Host>();
  int calls = 0;
  host->Invoke([&] { ++calls; }, 1);
  game->time().SetTimeScale(0);
  game.RunFor(10);
  EXPECT_EQ(calls, 0);
  game->time().SetTimeScale(1);
  game.RunFor(1);
  EXPECT_EQ(calls, 1);
}

TEST(DelayedCalls, CancelledByNameOrWithTheirOwner) {
  TestGame game;
  auto* a = game->CreateObject("a").AddComponent<Host>();
  auto* b = game->CreateObject("b").AddComponent<Host>();
  int ticks = 0, named = 0, fromB = 0;
  a->InvokeRepeating([&] { ++ticks; }, 0.1, 0.1, "tick");
  a->Invoke([&] { ++named; }, 1, "late");
  b->InvokeRepeating([&] { ++fromB; }, 0.1, 0.1);
  game.RunFor(0.5);
  a->CancelInvoke("late");
  game->Destroy(b->gameObject());
  game.RunFor(1);
  EXPECT_EQ(named, 0);
  // By 1.5 seconds about fifteen ticks are due, and the bound leaves one spare for rounding. The
  // other object is destroyed at 0.5, so at most five of its ticks can have run.
  EXPECT_GE(ticks, 14);
  EXPECT_LE(fromB, 5);
}

TEST(DelayedCalls, DelayedDestroy) {
  TestGame game;
  Ref<GameObject> truck(game->CreateObject("truck"));
  game->Destroy(*truck, 30);
  game.RunFor(29.9);
  EXPECT_TRUE(truck);
  game.RunFor(0.2);
  EXPECT_FALSE(truck);
}

}  // namespace
}  // namespace brawl::testing
