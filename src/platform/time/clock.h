// Game time: frame time, total time, time scale and the fixed physics step, counted in microseconds.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>

namespace brawl {

using Micros = std::int64_t;
constexpr Micros kMicrosPerSecond = 1'000'000;
constexpr Micros ToMicros(double seconds) {
  return static_cast<Micros>(seconds * 1e6 + (seconds >= 0 ? 0.5 : -0.5));
}
constexpr double ToSeconds(Micros us) { return static_cast<double>(us) / 1e6; }
// The whole microseconds a wait of `seconds` needs: rounded up, so a deadline `now + AtLeastMicros(s)` is the first
// instant at least s after now, exactly, whatever the clock reads (added to a double clock, the same wait rounds
// differently at different times).
inline Micros AtLeastMicros(double seconds) { return static_cast<Micros>(std::ceil(seconds * 1e6)); }

// Where a frame's length comes from: a fixed step when headless, the wall clock in a window.
class FrameClock {
 public:
  virtual ~FrameClock() = default;
  virtual Micros NextFrame() = 0;
};

class FixedClock final : public FrameClock {
 public:
  explicit FixedClock(Micros step) : step_(step) {}
  Micros NextFrame() override { return step_; }
  Micros step() const { return step_; }

 private:
  Micros step_;
};

class RealClock final : public FrameClock {
 public:
  // A frame is never reported longer than maxFrame, so a stall does not make the game jump.
  explicit RealClock(Micros maxFrame = 100'000) : maxFrame_(maxFrame) {}
  Micros NextFrame() override;

 private:
  Micros maxFrame_;
  bool started_ = false;
  std::chrono::steady_clock::time_point last_;
};

// The time values components read. Integer microseconds underneath, so waits land on exact frames.
class Time {
 public:
  // Length of the current frame in scaled seconds (the fixed step while physics steps run).
  float deltaTime() const { return static_cast<float>(ToSeconds(inFixedStep_ ? fixedStep_ : scaledDelta_)); }
  float unscaledDeltaTime() const { return static_cast<float>(ToSeconds(unscaledDelta_)); }
  // Scaled seconds since the engine started.
  double time() const { return ToSeconds(scaled_); }
  double unscaledTime() const { return ToSeconds(unscaled_); }
  float timeScale() const { return timeScale_; }
  void SetTimeScale(float scale) { timeScale_ = scale < 0 ? 0 : scale; }
  float fixedDeltaTime() const { return static_cast<float>(ToSeconds(fixedStep_)); }
  std::int64_t frameCount() const { return frameCount_; }

  Micros scaledMicros() const { return scaled_; }
  Micros unscaledMicros() const { return unscaled_; }
  Micros fixedStepMicros() const { return fixedStep_; }

  // Engine side.
  void BeginFrame(Micros unscaledDelta);
  void SetFixedStep(Micros step) { fixedStep_ = step; }
  void SetInFixedStep(bool on) { inFixedStep_ = on; }
  bool inFixedStep() const { return inFixedStep_; }
  Micros scaledDeltaMicros() const { return scaledDelta_; }

 private:
  Micros scaled_ = 0;
  Micros unscaled_ = 0;
  Micros scaledDelta_ = 0;
  Micros unscaledDelta_ = 0;
  Micros fixedStep_ = 20'000;
  float timeScale_ = 1.0f;
  bool inFixedStep_ = false;
  std::int64_t frameCount_ = 0;
};

}  // namespace brawl
