// The playback controls of a watched replay.
#include "battle/replay_controls.h"

#include "battle/battle_hud.h"

#include <algorithm>
#include <cstdio>

namespace brawl {

std::string ReplayControls::Clock(double seconds) { return BattleHud::ClockText(seconds); }

std::string ReplayControls::SpeedText(int speed) {
  const double v = kReplaySpeeds[std::clamp(speed, 0, kReplaySpeedCount - 1)];
  char out[16];
  std::snprintf(out, sizeof out, v < 1 ? "%.2g\xC3\x97" : "%.0f\xC3\x97", v);
  return out;
}

void ReplayControls::Show(const ReplayView& v) {
  if (Text* t = status.get()) {
    // The replay's own time runs from the spawn, the countdown included (the HUD's clock from the fight's start).
    std::string line = "Replay " + Clock(static_cast<double>(v.step) * v.stepSeconds) + " / " +
                       Clock(static_cast<double>(v.length) * v.stepSeconds) + "   step " + std::to_string(v.step) +
                       " of " + std::to_string(v.length) + "   " + SpeedText(v.speed);
    if (v.ended)
      line += v.outcome.empty() ? "   ended" : "   ended: " + v.outcome;
    else if (v.paused)
      line += "   paused";
    t->text = line;
  }
  if (Text* t = pauseLabel.get()) t->text = v.paused || v.ended ? "Play" : "Pause";
  for (int i = 0; i < static_cast<int>(speedButtons.size()); ++i)
    if (Image* b = speedButtons[static_cast<std::size_t>(i)].get())
      b->color = i == v.speed ? chosenColour : speedColour;
  if (RectTransform* head = playhead.get(); head && timeline) {
    const float width = timeline->sizeDelta.x;
    const double at =
        v.length > 0 ? std::clamp(static_cast<double>(v.step) / static_cast<double>(v.length), 0.0, 1.0) : 0.0;
    head->anchoredPosition.x = static_cast<float>(at) * width;
  }
  // A difference is never hidden: its panel stays up once there is one.
  if (GameObject* p = differencePanel.get(); p && p->activeSelf() != !v.difference.empty())
    p->SetActive(!v.difference.empty());
  if (Text* t = difference.get()) t->text = "Differs from the recording: " + v.difference;
  if (GameObject* p = notePanel.get(); p && p->activeSelf() != !v.note.empty()) p->SetActive(!v.note.empty());
  if (Text* t = note.get()) t->text = v.note;
}

}  // namespace brawl
