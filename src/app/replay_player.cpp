// Watching a replay: its engine stepped on the fixed clock at the chosen speed.
#include "app/replay_player.h"

#include <algorithm>

#include "battle/battle_hud.h"
#include "battle/battle_recorder.h"
#include "battle/spawner.h"
#include "content/battle/replay_controls_layout.h"
#include "platform/core/engine.h"

namespace brawl::app {
namespace {
// Key codes of the window (SDL's: a character stands for itself; the keypad's signs carry the scancode flag).
constexpr int kKeySpace = ' ', kKeyMinus = '-', kKeyPlus = '+', kKeyEquals = '=';
constexpr int kKeyPadMinus = (1 << 30) | 86, kKeyPadPlus = (1 << 30) | 87;
}  // namespace

double ReplayPlayer::StepSeconds() const { return ToSeconds(run_->engine().time().fixedStepMicros()); }

ReplayPlayer::ReplayPlayer(protocol::Replay replay, double limitSeconds, std::function<void(Engine&)> onEngine)
    : replay_(std::move(replay)), limitSeconds_(limitSeconds), onEngine_(std::move(onEngine)) {
  Fresh();
}

ReplayPlayer::~ReplayPlayer() = default;

void ReplayPlayer::SetSpeed(int index) { wantSpeed_ = std::clamp(index, 0, kReplaySpeedCount - 1); }

void ReplayPlayer::JumpToDeath(int index) {
  pending_ = Pending::Jump;
  jumpTo_ = index;
}

bool ReplayPlayer::ended() const { return !run_->started() || run_->decided() || run_->seconds() >= limitSeconds_; }

std::int64_t ReplayPlayer::step() const { return run_->step(); }

bool ReplayPlayer::Key(int code) {
  switch (code) {
    case kKeySpace:
      TogglePause();
      return true;
    case kKeyMinus:
    case kKeyPadMinus:
      Slower();
      return true;
    case kKeyPlus:
    case kKeyEquals:
    case kKeyPadPlus:
      Faster();
      return true;
    case 'r':
      Restart();
      return true;
    case 'n':
      NextDeath();
      return true;
    case 'p':
      PreviousDeath();
      return true;
    default:
      return false;
  }
}

void ReplayPlayer::Fresh() {
  // The new engine is laid out and handed to the window before the old one goes.
  auto next = std::make_unique<ReplayRun>(replay_);
  ++engines_;
  std::vector<ReplayMark> marks;
  for (const auto& d : replay_.deaths) marks.push_back({d.step, d.side == "attack"});
  ReplayControls* c = BuildReplayControls(next->engine(), marks, replay_.steps);
  c->actions.togglePause = [this] { TogglePause(); };
  c->actions.restart = [this] { Restart(); };
  c->actions.previousDeath = [this] { PreviousDeath(); };
  c->actions.nextDeath = [this] { NextDeath(); };
  c->actions.close = [this] { Close(); };
  c->actions.speed = [this](int i) { SetSpeed(i); };
  controls_ = Ref<ReplayControls>(c);
  // The HUD of a watched battle names the sides, not the viewer (who may have been either), and what was at stake
  // is long settled.
  if (auto* hud = next->engine().FindObjectOfType<BattleHud>()) {
    if (Text* t = hud->attackerName.get()) t->text = "Attackers";
    if (Text* t = hud->defenderName.get()) t->text = "Defenders";
    if (Text* t = hud->stake.get()) t->text = "Replay of a recorded battle";
    // Nobody drags in a replay: the countdown's hint to the player stays away.
    if (GameObject* hint = hud->countdownHint.get()) hint->SetActive(false);
    hud->countdownHint = Ref<GameObject>();
    if (GameObject* marker = hud->playerMarker.get())
      for (Transform* child : marker->transform().children())
        if (auto* t = child->gameObject().GetComponent<Text>()) t->text = "PLAYER\n\xE2\x96\xBC";
  }
  if (onEngine_) onEngine_(next->engine());
  run_ = std::move(next);
  // A difference found once stays on screen: the same replay plays the same way after a restart or a jump.
  owed_ = 0;
  if (!run_->started() && !difference_) difference_ = FirstDifference(replay_, run_->Result());
  Show();
}

void ReplayPlayer::StepOnce() {
  if (ended()) return;
  run_->Step();
  if (!difference_) difference_ = DifferenceSoFar(replay_, run_->Result(), run_->decided());
}

void ReplayPlayer::RunTo(std::int64_t target) {
  while (!ended() && run_->step() < target) StepOnce();
}

void ReplayPlayer::Frame(double framesPerSecond) {
  paused_ = wantPause_;
  speed_ = wantSpeed_;
  const Pending what = pending_;
  pending_ = Pending::None;
  if (what != Pending::None) {
    const std::int64_t now = run_->step();
    std::optional<std::int64_t> target;
    const auto& deaths = replay_.deaths;
    if (what == Pending::Jump && jumpTo_ >= 0 && jumpTo_ < static_cast<int>(deaths.size()))
      target = deaths[static_cast<std::size_t>(jumpTo_)].step;
    if (what == Pending::Next)
      for (const auto& d : deaths)
        if (d.step > now) {
          target = d.step;
          break;
        }
    if (what == Pending::Previous) {
      // A second's grace, so that pressing it again at a death goes to the one before.
      const std::int64_t before = now - static_cast<std::int64_t>(1.0 / StepSeconds() + 0.5);
      for (const auto& d : deaths)
        if (d.step < before) target = d.step;
      if (!target) target = 0;
    }
    if (what == Pending::Restart || target) {
      // A fresh engine from the start, run headless to the death's step, then drawn from there.
      Fresh();
      if (target) RunTo(*target);
    }
  }
  if (!paused_ && !ended()) {
    owed_ += kReplaySpeeds[speed_] / (StepSeconds() * std::max(1.0, framesPerSecond));
    for (; owed_ >= 1.0 && !ended(); owed_ -= 1.0) StepOnce();
  }
  if (ended()) owed_ = 0;
  Show();
}

void ReplayPlayer::Show() {
  ReplayControls* c = controls_.get();
  if (!c) return;
  ReplayView v;
  v.step = run_->step();
  v.length = replay_.steps;
  v.stepSeconds = StepSeconds();
  v.paused = paused_;
  v.ended = ended();
  v.speed = speed_;
  if (v.ended && run_->started()) v.outcome = ResultText(run_->Result().result);
  v.difference = difference_.value_or("");
  if (replay_.build != GameBuild())
    v.note = "Recorded by " + replay_.build + "; this is " + GameBuild() + ": it may play out otherwise";
  c->Show(v);
}

}  // namespace brawl::app
