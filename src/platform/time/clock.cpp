// Frame clocks and the time values.
#include "platform/time/clock.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace brawl {

// Supplies frame lengths from the wall clock or a fixed step, turns wall time into whole due
// steps, and adds frame lengths up into game time. RealClock's first frame is 0 long, as there is
// no earlier reading to measure from.
Micros RealClock::NextFrame() {
  auto now = std::chrono::steady_clock::now();
  if (!started_) {
    started_ = true;
    last_ = now;
    return 0;
  }
  Micros dt = std::chrono::duration_cast<std::chrono::microseconds>(now - last_).count();
  last_ = now;
  if (dt > maxFrame_) dt = maxFrame_;
  if (dt < 0) dt = 0;
  return dt;
}

Micros FixedClock::NextFrame() {
  if (pacers_.empty()) return step_;
  // Stops at the first pacer that says yes, so the later ones may not be called in a given frame.
  const bool pacing = std::any_of(pacers_.begin(), pacers_.end(), [](const auto& p) { return p.second(); });
  if (pacing && started_) std::this_thread::sleep_until(last_ + std::chrono::microseconds(step_));
  // Each frame's start is kept, so the first paced frame counts from the one before it.
  started_ = true;
  last_ = std::chrono::steady_clock::now();
  return step_;
}

int StepLock::Due(Micros now) {
  if (!started_) {
    Restart(now);
    return 1;
  }
  owed_ += std::clamp(now - last_, Micros{0}, maxGap_);
  last_ = now;
  if (step_ <= 0) return 1;
  // The remainder stays owed: with a step of 16667, a gap of 40000 gives 2 steps and carries 6666
  // over.
  const Micros n = owed_ / step_;
  owed_ -= n * step_;
  return static_cast<int>(n);
}

void StepLock::Restart(Micros now) {
  started_ = true;
  last_ = now;
  owed_ = 0;
}

int FixedClock::AddPacer(std::function<bool()> pacing) {
  pacers_.emplace_back(nextPacer_, std::move(pacing));
  return nextPacer_++;
}

void FixedClock::RemovePacer(int id) {
  std::erase_if(pacers_, [id](const auto& p) { return p.first == id; });
}

void Time::BeginFrame(Micros unscaledDelta) {
  ++frameCount_;
  unscaledDelta_ = unscaledDelta;
  unscaled_ += unscaledDelta;
  // At scale 1 the integer is taken as it is, with no rounding; at 0.5 a frame of 20000 adds
  // 10000.
  scaledDelta_ = timeScale_ == 1.0f
                     ? unscaledDelta
                     : static_cast<Micros>(std::llround(static_cast<double>(unscaledDelta) * timeScale_));
  scaled_ += scaledDelta_;
}

}  // namespace brawl
