// Layout of the playback controls.
#include "content/battle/replay_controls_layout.h"

#include <algorithm>
#include <string>

#include "content/ui/ui_builders.h"
#include "platform/core/engine.h"
#include "platform/ui/back_control.h"

namespace brawl {
namespace {
using ui::Place;

// Builds the overlay for a watched replay: a bottom bar with a timeline, status text and buttons,
// plus two panels that start hidden. BuildReplayControls fills the canvas and leaves Refs to the
// changeable pieces in the ReplayControls component on the same canvas object. A click goes
// through that component to a callback in its ReplayActions, read at the moment of the click, so
// the callbacks may be assigned after the build.
constexpr float kBarWidth = 1840, kBarHeight = 196, kMargin = 40;
constexpr float kTimelineWidth = kBarWidth - 2 * kMargin;
constexpr glm::vec4 kBarColour{0.05f, 0.06f, 0.1f, 0.82f};
constexpr glm::vec4 kAttackerMark{0.35f, 0.65f, 1.0f, 1.0f};
constexpr glm::vec4 kDefenderMark{1.0f, 0.6f, 0.15f, 1.0f};

// An element of the timeline, its centre `x` units from the timeline's left end.
Image* OnTimeline(Engine& e, const std::string& name, Transform& timeline, float x, glm::vec2 size, glm::vec4 colour) {
  // Anchored to the middle of the timeline's left edge with a centred pivot, so the marks and the
  // playhead share one scale, from 0 to kTimelineWidth (1840 - 2 * 40 = 1760).
  auto& o = ui::Panel(e, name, timeline, {{x, 0}, size, {0, 0.5f}, {0.5f, 0.5f}}, colour);
  return o.GetComponent<Image>();
}

}  // namespace

ReplayControls* BuildReplayControls(Engine& e, const std::vector<ReplayMark>& marks, std::int64_t length) {
  using namespace replay_ui;
  auto& canvasObject = e.CreateObject(kCanvas);
  auto* canvas = canvasObject.AddComponent<Canvas>();
  canvas->sortingOrder = 100;  // over the battle's own canvas
  Transform& root = canvasObject.transform();
  auto* controls = canvasObject.AddComponent<ReplayControls>();
  // The click listeners capture this Ref instead of the raw pointer and test it first, so a click
  // after the component is gone does nothing.
  Ref<ReplayControls> ref(controls);

  auto& bar = ui::Panel(e, kBar, root, Place::Bottom(16, {kBarWidth, kBarHeight}), kBarColour);
  Transform& b = bar.transform();
  // The timeline: the battle from the spawn to its deciding death, a mark per recorded death.
  auto& line = ui::Panel(e, kTimeline, b, Place::TopLeft({kMargin, 26}, {kTimelineWidth, 12}), {0.3f, 0.33f, 0.42f, 1});
  controls->timeline = Ref<RectTransform>(line.GetComponent<RectTransform>());
  int n = 0;
  for (const ReplayMark& m : marks) {
    // Step 450 of 1800 gives 0.25, a mark 440 units along. The casts avoid integer division, a
    // length of 0 puts the marks at the start instead of dividing by zero, and a step past the end
    // is held at the right edge.
    const float at = length > 0 ? std::clamp(static_cast<float>(m.step) / static_cast<float>(length), 0.0f, 1.0f) : 0;
    OnTimeline(e, "Death" + std::to_string(++n), line.transform(), at * kTimelineWidth, {6, 34},
               m.attacker ? kAttackerMark : kDefenderMark);
  }
  Image* head = OnTimeline(e, "Playhead", line.transform(), 0, {10, 42}, ui::colors::kText);
  controls->playhead = Ref<RectTransform>(head->gameObject().GetComponent<RectTransform>());

  Text* status = ui::Label(e, "Status", b, Place::TopLeft({kMargin, 54}, {900, 38}), "", 26, TextAnchor::MiddleLeft);
  status->wrap = false;
  controls->status = Ref<Text>(status);
  Text* keys =
      ui::Label(e, "Keys", b, Place::TopRight({kMargin, 54}, {860, 38}),
                "Space pause \xC2\xB7 \xE2\x88\x92/+ speed \xC2\xB7 R restart \xC2\xB7 P/N deaths \xC2\xB7 Esc close",
                22, TextAnchor::MiddleRight, ui::colors::kTextDim);
  keys->wrap = false;

  // The buttons along the bottom of the bar, left to right.
  float x = kMargin;
  // Each call places a button at x and then moves x on by its width plus 14, so the order of calls
  // is the order on screen: Restart at 40, the next at 40 + 160 + 14 = 214.
  const auto button = [&](const char* name, float width, const std::string& label, glm::vec4 colour,
                          std::function<void(ReplayActions&)> act, int fontSize = 28) {
    Button* made = ui::MakeButton(e, name, b, Place::BottomLeft({x, 18}, {width, 84}), label, colour, fontSize);
    for (Transform* child : made->gameObject().transform().children())
      if (auto* t = child->gameObject().GetComponent<Text>()) t->wrap = false;
    // Captures copies of ref and act, because the listener outlives this function's locals.
    made->onClick.AddListener([ref, act] {
      if (ref) act(ref->actions);
    });
    x += width + 14;
    return made;
  };
  // Turns a member of ReplayActions into a click handler that skips the callback when it is unset.
  const auto call = [](std::function<void()> ReplayActions::*which) {
    return [which](ReplayActions& a) {
      if (a.*which) (a.*which)();
    };
  };
  button(kRestart, 160, "Restart", ui::colors::kNeutral, call(&ReplayActions::restart));
  button(kPreviousDeath, 210, "\xE2\x97\x80 Death", ui::colors::kNeutral, call(&ReplayActions::previousDeath));
  Button* pause = button(kPause, 170, "Pause", ui::colors::kPrimary, call(&ReplayActions::togglePause));
  // Relies on the label being the button's first child.
  controls->pauseLabel =
      Ref<Text>(pause->gameObject().transform().children().front()->gameObject().GetComponent<Text>());
  button(kNextDeath, 210, "Death \xE2\x96\xB6", ui::colors::kNeutral, call(&ReplayActions::nextDeath));
  x += 36;
  for (int i = 0; i < kReplaySpeedCount; ++i) {
    Button* s = button((std::string(kSpeed) + std::to_string(i)).c_str(), 104, ReplayControls::SpeedText(i),
                       controls->speedColour,
                       [i](ReplayActions& a) {
                         if (a.speed) a.speed(i);
                       },
                       26);
    // Pushed in speed order, so an index into speedButtons is also the speed's number.
    controls->speedButtons.push_back(Ref<Image>(s->gameObject().GetComponent<Image>()));
    // Narrows the gap between speed buttons from 14 to 8.
    x -= 6;
  }
  Button* close =
      ui::MakeButton(e, kClose, b, Place::BottomRight({kMargin, 18}, {160, 84}), "Close", ui::colors::kDanger, 28);
  close->gameObject().AddComponent<BackControl>();
  close->onClick.AddListener([ref] {
    if (ref && ref->actions.close) ref->actions.close();
  });

  // The first difference from the recording, over the bar; a note (another build recorded it) under the clock.
  auto& diff =
      ui::Panel(e, kDifference, root, Place::Bottom(16 + kBarHeight + 10, {kBarWidth, 76}), {0.55f, 0.1f, 0.1f, 0.92f});
  Text* d = ui::Label(e, "Text", diff.transform(), Place::Fill({24, 6}), "", 26, TextAnchor::MiddleLeft);
  controls->difference = Ref<Text>(d);
  controls->differencePanel = Ref<GameObject>(&diff);
  diff.SetActive(false);
  auto& note = ui::Panel(e, "ReplayNote", root, Place::Top(150, {1100, 48}), kBarColour);
  Text* nt = ui::Label(e, "Text", note.transform(), Place::Fill({16, 4}), "", 24, TextAnchor::MiddleCenter,
                       ui::colors::kAccent);
  nt->wrap = false;
  controls->note = Ref<Text>(nt);
  controls->notePanel = Ref<GameObject>(&note);
  note.SetActive(false);
  return controls;
}

}  // namespace brawl
