// ReplayPlayer: a replay watched with its playback controls. It owns the replay's engine (a fresh one on each restart
// or jump) and steps it on the fixed clock — one engine frame per fixed step of the recording, as many per drawn
// frame as the speed asks, none while paused — so the watched battle reaches the same deaths at the same steps as
// `brawl replay` headless. What the viewer asks (the controls, keys) is applied at the start of the next frame.
// The window (WindowSession) polls, asks Frame() and draws; a test can do the same without one.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/replay.h"
#include "battle/replay_controls.h"

namespace brawl::app {

class ReplayPlayer {
 public:
  // `onEngine` is told of each new engine before the old one goes (the window draws the new one from then on).
  ReplayPlayer(protocol::Replay replay, double limitSeconds, std::function<void(Engine&)> onEngine);
  ~ReplayPlayer();
  ReplayPlayer(const ReplayPlayer&) = delete;
  ReplayPlayer& operator=(const ReplayPlayer&) = delete;

  // The viewer's wishes, taken at the next frame.
  void TogglePause() { wantPause_ = !wantPause_; }
  void SetSpeed(int index);
  void Faster() { SetSpeed(wantSpeed_ + 1); }
  void Slower() { SetSpeed(wantSpeed_ - 1); }
  void Restart() { pending_ = Pending::Restart; }
  void NextDeath() { pending_ = Pending::Next; }
  void PreviousDeath() { pending_ = Pending::Previous; }
  void JumpToDeath(int index);
  void Close() { closed_ = true; }

  // A key pressed in the window (its SDL key code): true when it was one of the player's.
  bool Key(int code);

  // One drawn frame at `framesPerSecond`: the viewer's wishes, then the steps the speed asks for; the controls
  // then show the state.
  void Frame(double framesPerSecond);

  bool closed() const { return closed_; }
  bool paused() const { return paused_; }
  bool ended() const;
  int speed() const { return speed_; }
  std::int64_t step() const;
  Engine& engine() { return run_->engine(); }
  ReplayRun& run() { return *run_; }
  ReplayControls* controls() const { return controls_.get(); }
  const protocol::Replay& replay() const { return replay_; }
  // The first difference from the recording found so far (kept over restarts and jumps).
  const std::optional<std::string>& difference() const { return difference_; }
  // Engines made so far (1 + restarts and jumps).
  int engines() const { return engines_; }

 private:
  enum class Pending { None, Restart, Next, Previous, Jump };
  void Fresh();
  double StepSeconds() const;
  void StepOnce();
  void RunTo(std::int64_t step);
  void Show();
  const protocol::Replay replay_;
  const double limitSeconds_;
  std::function<void(Engine&)> onEngine_;
  std::unique_ptr<ReplayRun> run_;
  Ref<ReplayControls> controls_;
  std::optional<std::string> difference_;
  Pending pending_ = Pending::None;
  int jumpTo_ = 0;
  bool paused_ = false, wantPause_ = false, closed_ = false;
  int speed_ = kReplayNormalSpeed, wantSpeed_ = kReplayNormalSpeed;
  double owed_ = 0;  // fractions of a step carried from frame to frame
  int engines_ = 0;
};

}  // namespace brawl::app
