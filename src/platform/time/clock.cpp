// Frame clocks and the time values.
#include "platform/time/clock.h"

#include <cmath>

namespace brawl {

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

void Time::BeginFrame(Micros unscaledDelta) {
  ++frameCount_;
  unscaledDelta_ = unscaledDelta;
  unscaled_ += unscaledDelta;
  scaledDelta_ = timeScale_ == 1.0f ? unscaledDelta
                                    : static_cast<Micros>(std::llround(static_cast<double>(unscaledDelta) * timeScale_));
  scaled_ += scaledDelta_;
}

}  // namespace brawl
