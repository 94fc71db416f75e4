// FramePacer: how long the game waits after showing a frame, so that it shows no more frames than the display
// can. Where the swap waits for the display itself (vsync), it adds nothing; where it does not (no vsync, or a
// driver that accepts vsync and ignores it, as software GL and virtual displays do), it holds each frame to the
// display's refresh period. Which of the two is found out from the first frames' own pace, and a swap taken for
// vsync that later lets frames through far quicker than the display is no longer trusted.
#pragma once

#include <chrono>
#include <vector>

namespace brawl::frontend {

class FramePacer {
 public:
  using Clock = std::chrono::steady_clock;
  // `refreshHz` <= 0 (unknown) is taken as 60.
  explicit FramePacer(double refreshHz, bool vsyncAsked);

  enum class Mode { Probing, Vsync, Limit };
  Mode mode() const { return mode_; }
  double refreshHz() const { return hz_; }
  Clock::duration period() const { return period_; }

  // Called right after a frame was shown at `now`; the time to wait before the next frame starts (zero for
  // none). A frame that came late sets the next deadline from now, so a slow stretch is not made up in a burst.
  Clock::duration AfterPresent(Clock::time_point now);
  // For a frame that was not drawn (nothing changed on an idle screen): the wait until the next frame's time.
  Clock::duration AfterSkippedFrame(Clock::time_point now);

  static constexpr int kProbeFrames = 24;

 private:
  double hz_;
  Clock::duration period_;
  Mode mode_;
  std::vector<Clock::duration> probe_;
  Clock::time_point last_{}, next_{};
  bool started_ = false;
  int quick_ = 0;  // frames in a row, taken for vsync, that came in well under a period
};

}  // namespace brawl::frontend
