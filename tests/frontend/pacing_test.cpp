// Frame pacing on a made-up clock: vsync that really waits is trusted, one that returns at once (software GL,
// virtual displays) or none at all is replaced by a deadline per refresh period; a late frame is not made up.
#include <gtest/gtest.h>

#include "frontend/frame_pacer.h"

namespace brawl {
namespace {

using frontend::FramePacer;
using Clock = FramePacer::Clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// Shows `frames` frames that each take `work` to make, sleeping as the pacer says; returns the time they took.
Clock::duration ShowFrames(FramePacer& pacer, Clock::time_point& now, int frames, Clock::duration work,
                           Clock::duration swapWait = {}) {
  const auto start = now;
  for (int i = 0; i < frames; ++i) {
    now += work + swapWait;
    now += pacer.AfterPresent(now);
  }
  return now - start;
}

TEST(FramePacerTest, ASwapThatDoesNotWaitIsHeldToTheRefreshAndOneThatWaitsIsTrusted) {
  struct Case {
    const char* what;
    double hz;
    bool vsyncAsked;
    Clock::duration swapWait;
    FramePacer::Mode mode;
    double fps;
  } cases[] = {
      {"no vsync, 60 Hz display", 60, false, {}, FramePacer::Mode::Limit, 60},
      {"vsync accepted but ignored", 144, true, microseconds(200), FramePacer::Mode::Limit, 144},
      {"unknown refresh", 0, false, {}, FramePacer::Mode::Limit, 60},
      {"vsync that waits", 60, true, microseconds(16'000), FramePacer::Mode::Vsync, 1000.0 / 16.7},
  };
  for (const Case& c : cases) {
    FramePacer pacer(c.hz, c.vsyncAsked);
    Clock::time_point now{};
    ShowFrames(pacer, now, FramePacer::kProbeFrames + 1, microseconds(700), c.swapWait);
    EXPECT_EQ(pacer.mode(), c.mode) << c.what;
    const auto took = ShowFrames(pacer, now, 120, microseconds(700), c.swapWait);
    EXPECT_NEAR(120 / std::chrono::duration<double>(took).count(), c.fps, c.fps * 0.02) << c.what;
  }
}

TEST(FramePacerTest, SlowFirstFramesTakenForVsyncAreHeldOnceTheyGetQuick) {
  FramePacer pacer(60, true);
  Clock::time_point now{};
  ShowFrames(pacer, now, FramePacer::kProbeFrames + 1, milliseconds(40));  // a loaded machine at the start
  EXPECT_EQ(pacer.mode(), FramePacer::Mode::Vsync);
  // Then frames of 11 ms, which a swap that waits for a 60 Hz display would never let through.
  ShowFrames(pacer, now, 10, milliseconds(11));
  EXPECT_EQ(pacer.mode(), FramePacer::Mode::Limit);
  const auto took = ShowFrames(pacer, now, 60, milliseconds(11));
  EXPECT_NEAR(std::chrono::duration<double>(took).count(), 1.0, 0.03);
}

TEST(FramePacerTest, ALateFrameIsNotMadeUpInABurst) {
  FramePacer pacer(60, false);
  Clock::time_point now{};
  ShowFrames(pacer, now, 10, milliseconds(1));
  now += milliseconds(200);  // one frame took a fifth of a second
  EXPECT_EQ(pacer.AfterPresent(now), Clock::duration::zero());
  // The next frames keep the full period again instead of hurrying to catch up.
  now += milliseconds(1);
  EXPECT_GT(pacer.AfterPresent(now), milliseconds(15));
}

TEST(FramePacerTest, AFrameLeftUndrawnStillWaitsItsTurn) {
  for (bool vsync : {false, true}) {
    FramePacer pacer(60, vsync);
    Clock::time_point now{};
    ShowFrames(pacer, now, FramePacer::kProbeFrames + 1, microseconds(500),
               vsync ? microseconds(16'000) : Clock::duration{});
    const auto start = now;
    for (int i = 0; i < 60; ++i) {
      now += microseconds(300);
      now += pacer.AfterSkippedFrame(now);
    }
    EXPECT_NEAR(std::chrono::duration<double>(now - start).count(), 1.0, 0.03) << "vsync " << vsync;
  }
}

}  // namespace
}  // namespace brawl
