// The step lock of a windowed game: steps level with the wall clock at any display rate, a stall paused over.
#include <gtest/gtest.h>

#include <vector>

#include "platform/time/clock.h"

namespace brawl {
namespace {

constexpr Micros kStep = 20'000;  // the game's 50 steps a second

TEST(StepLock, TenSecondsOfFramesGiveFiveHundredStepsAtAnyDisplayRate) {
  struct Case {
    const char* name;
    std::vector<Micros> frames;  // frame lengths, repeated for ten seconds
    int most;                    // the most steps one frame may run
  };
  const Case cases[] = {
      {"60 Hz", {16'667}, 1},
      {"144 Hz", {6'944}, 1},
      {"30 Hz", {33'333}, 2},
      {"uneven: 8, 25 and 31 ms", {8'000, 25'000, 31'000}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StepLock lock(kStep);
    Micros now = 1'000'000;
    int steps = lock.Due(now) - 1, most = 0;  // the first frame's step stands for the moment the game began
    for (std::size_t k = 0; now < 11'000'000; ++k) {
      now += c.frames[k % c.frames.size()];
      const int due = lock.Due(now);
      steps += due;
      most = std::max(most, due);
    }
    EXPECT_NEAR(steps, 500, 1);
    EXPECT_LE(most, c.most);
  }
}

TEST(StepLock, AStallCountsAsATenthOfASecondAndRestartForgetsTheWait) {
  StepLock lock(kStep);
  EXPECT_EQ(lock.Due(0), 1);
  EXPECT_EQ(lock.Due(3'000'000), 5);  // three seconds away: the game pauses instead of racing 150 steps
  EXPECT_EQ(lock.Due(3'010'000), 0);
  EXPECT_EQ(lock.Due(3'020'000), 1);
  lock.Restart(9'000'000);  // a replay was watched meanwhile
  EXPECT_EQ(lock.Due(9'020'000), 1);
}

}  // namespace
}  // namespace brawl
