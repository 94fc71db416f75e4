// Frame pacing: probe the swap's own pace, then either trust vsync or sleep to a deadline per refresh period.
#include "frontend/frame_pacer.h"

#include <algorithm>

namespace brawl::frontend {

FramePacer::FramePacer(double refreshHz, bool vsyncAsked)
    : hz_(refreshHz > 0 ? refreshHz : 60.0),
      period_(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / hz_))),
      mode_(vsyncAsked ? Mode::Probing : Mode::Limit) {}

FramePacer::Clock::duration FramePacer::AfterPresent(Clock::time_point now) {
  if (mode_ == Mode::Probing) {
    if (started_) probe_.push_back(now - last_);
    last_ = now;
    started_ = true;
    if (static_cast<int>(probe_.size()) < kProbeFrames) return Clock::duration::zero();
    // The swap paces the frames when even the quick ones (the lower quartile) take most of a period; a
    // swap that returns at once leaves those far shorter.
    std::nth_element(probe_.begin(), probe_.begin() + kProbeFrames / 4, probe_.end());
    mode_ = probe_[kProbeFrames / 4] >= period_ * 3 / 4 ? Mode::Vsync : Mode::Limit;
    probe_.clear();
    next_ = now;
  }
  if (mode_ == Mode::Vsync) {
    // Slow frames at the start look like vsync too; frames well inside a period show it was not.
    quick_ = now - last_ < period_ * 4 / 5 ? quick_ + 1 : 0;
    last_ = now;
    if (quick_ < 3) return Clock::duration::zero();
    mode_ = Mode::Limit;
    next_ = now;
  }
  return AfterSkippedFrame(now);
}

FramePacer::Clock::duration FramePacer::AfterSkippedFrame(Clock::time_point now) {
  if (mode_ != Mode::Limit) {
    // Nothing was swapped, so nothing waited for the display: wait out the rest of the period here. While
    // probing, the next interval includes that wait and so is not counted.
    started_ = false;
    const auto due = last_ + period_;
    const auto wait = due > now ? due - now : Clock::duration::zero();
    last_ = now + wait;
    return wait;
  }
  next_ += period_;
  if (next_ < now) next_ = now;  // late: start again from here
  return next_ - now;
}

}  // namespace brawl::frontend
