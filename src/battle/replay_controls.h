// ReplayControls: the playback controls drawn over a watched replay — pause and play, the speed, restart, the way
// to each death, a timeline with the deaths marked, and the first difference from the recording when the replay
// does not play out as recorded. The player owns the playback; it hands its state here before each drawn frame and
// gets the viewer's wishes back through `actions` (the layout wires the buttons to them).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/ui/widgets.h"

namespace brawl {

// The speeds the controls offer, slowest first.
inline constexpr double kReplaySpeeds[] = {0.25, 0.5, 1.0, 2.0, 4.0, 8.0};
inline constexpr int kReplaySpeedCount = 6;
inline constexpr int kReplayNormalSpeed = 2;

struct ReplayView {
  std::int64_t step = 0;    // fixed steps since the spawn
  std::int64_t length = 0;  // the recorded battle's steps
  double stepSeconds = 0.02;
  bool paused = false;
  bool ended = false;  // the battle was decided (or never started): nothing more to play
  int speed = kReplayNormalSpeed;
  std::string outcome;     // "won", "lost" once ended
  std::string difference;  // the first difference from the recording; empty while they agree
  std::string note;        // a line above the bar (another build recorded it)
};

// A death on the timeline: its step and whether an attacker fell.
struct ReplayMark {
  std::int64_t step = 0;
  bool attacker = false;
};

struct ReplayActions {
  std::function<void()> togglePause, restart, previousDeath, nextDeath, close;
  std::function<void(int)> speed;
};

class ReplayControls : public Component {
 public:
  // Wired by the layout.
  Ref<Text> status, pauseLabel, difference, note;
  Ref<GameObject> differencePanel, notePanel;
  std::vector<Ref<Image>> speedButtons;  // one per speed, lit when chosen
  Ref<RectTransform> timeline, playhead;
  glm::vec4 speedColour{0.38f, 0.42f, 0.52f, 1.0f};
  glm::vec4 chosenColour{0.98f, 0.62f, 0.12f, 1.0f};

  ReplayActions actions;

  // Shows the playback's state (called between frames, also while paused).
  void Show(const ReplayView& view);

  // "m:ss".
  static std::string Clock(double seconds);
  static std::string SpeedText(int speed);
};

}  // namespace brawl
