// Game time: frame time, total time, time scale and the fixed physics step, counted in microseconds.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace brawl {

using Micros = std::int64_t;
constexpr Micros kMicrosPerSecond = 1'000'000;
constexpr Micros ToMicros(double seconds) { return static_cast<Micros>(seconds * 1e6 + (seconds >= 0 ? 0.5 : -0.5)); }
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

// The headless clock: every frame is one step long. While a pacer says so (the game waits on something outside
// it, a request in flight), a frame also lasts a step of wall time, so game time passes at the real rate and
// a scene's timers measure that wait as it was, not many times faster.
class FixedClock final : public FrameClock {
 public:
  explicit FixedClock(Micros step) : step_(step) {}
  Micros NextFrame() override;
  Micros step() const { return step_; }

  int AddPacer(std::function<bool()> pacing);
  void RemovePacer(int id);

 private:
  Micros step_;
  std::vector<std::pair<int, std::function<bool()>>> pacers_;
  int nextPacer_ = 1;
  bool started_ = false;
  std::chrono::steady_clock::time_point last_;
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

// Keeps a game that runs one fixed step per frame (FixedClock) level with the wall clock in a window: each
// drawn frame asks how many steps are due since the last one (0 when the display is faster than the step, 2
// now and then when it is slower). A gap longer than `maxGap` (a stall, a dragged window) counts as `maxGap`, so
// the game pauses rather than racing to catch up. A battle played this way steps exactly as a headless one does,
// one Update per fixed step, so its replay plays it again to the step.
class StepLock {
 public:
  explicit StepLock(Micros step, Micros maxGap = 100'000) : step_(step), maxGap_(maxGap) {}
  // Steps due at `now` (microseconds of any steady clock); the first call gives one.
  int Due(Micros now);
  // Starts counting afresh at `now` (after the game stood still on purpose, e.g. while a replay was watched).
  void Restart(Micros now);

 private:
  Micros step_, maxGap_, owed_ = 0, last_ = 0;
  bool started_ = false;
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
