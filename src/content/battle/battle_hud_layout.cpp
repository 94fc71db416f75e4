// Layout of the battle's heads-up display and of the lines under the result panels' titles.
#include "content/battle/battle_hud_layout.h"

#include <string>

#include "battle/battle_hud.h"
#include "battle/battle_pause.h"
#include "battle/result_details.h"
#include "battle/spawner.h"
#include "content/ui/ui_builders.h"
#include "platform/core/engine.h"
#include "platform/ui/back_control.h"

namespace brawl {
namespace {
using ui::Place;

// A side's corner: its name, how many stand, and a pip per fighter.
void SideBox(Engine& e, Transform& canvas, bool left, Ref<Text>& name, Ref<Text>& count,
             std::vector<Ref<Image>>& pips) {
  // Both sides use the same offsets and sizes and differ only in corner and text alignment, so a
  // change to one half of these pairs belongs in the other half too.
  const Place box = left ? Place::TopLeft({24, 20}, {430, 118}) : Place::TopRight({24, 20}, {430, 118});
  auto& panel = ui::Panel(e, left ? "HudAttackers" : "HudDefenders", canvas, box, {0.05f, 0.06f, 0.1f, 0.72f});
  const TextAnchor align = left ? TextAnchor::UpperLeft : TextAnchor::UpperRight;
  const Place nameAt = left ? Place::TopLeft({20, 10}, {390, 44}) : Place::TopRight({20, 10}, {390, 44});
  const Place countAt = left ? Place::TopLeft({20, 54}, {390, 30}) : Place::TopRight({20, 54}, {390, 30});
  Text* n = ui::Label(e, "Name", panel.transform(), nameAt, "", 34, align);
  n->bold = true;
  n->wrap = false;
  // Handed back through the reference parameter, which is a field of BattleHud; the label starts
  // empty and is filled through it.
  name = Ref<Text>(n);
  Text* c = ui::Label(e, "Standing", panel.transform(), countAt, "", 24, align, ui::colors::kTextDim);
  c->wrap = false;
  count = Ref<Text>(c);
  for (int i = 0; i < 6; ++i) {
    // Pips are 26 wide at steps of 34, which leaves gaps of 8. The sixth starts at 190 and ends at
    // 216, well inside the 430 wide panel.
    const float x = 20.0f + static_cast<float>(i) * 34.0f;
    const Place at = left ? Place::TopLeft({x, 88}, {26, 18}) : Place::TopRight({x, 88}, {26, 18});
    // Appended in order, so pips[i] is the pip named i as long as the vector came in empty.
    pips.push_back(Ref<Image>(ui::Picture(e, "Pip" + std::to_string(i), panel.transform(), at, {})));
  }
}
}  // namespace

// Call this after the controller's CounterPanel and Counter are set: they are moved here, not
// created, and are skipped when null.
void BuildBattleHud(Engine& e, GameObject& canvas, Spawner& controller) {
  Transform& root = canvas.transform();
  auto* hud = canvas.AddComponent<BattleHud>();
  SideBox(e, root, true, hud->attackerName, hud->attackerCount, hud->attackerPips);
  SideBox(e, root, false, hud->defenderName, hud->defenderCount, hud->defenderPips);
  // The panel is 118 high: the clock takes 4 to 70 and the stake 72 to 108, so the two lines do
  // not overlap.
  auto& top = ui::Panel(e, "HudClock", root, Place::Top(20, {520, 118}), {0.05f, 0.06f, 0.1f, 0.72f});
  Text* clock = ui::Label(e, "Clock", top.transform(), Place::Top(4, {500, 66}), "", 56);
  clock->bold = true;
  hud->clock = Ref<Text>(clock);
  Text* stake = ui::Label(e, "Stake", top.transform(), Place::Top(72, {500, 36}), "", 24, TextAnchor::MiddleCenter,
                          ui::colors::kAccent);
  stake->wrap = false;
  hud->stake = Ref<Text>(stake);

  // The countdown sits at the side of the field, out of the fight's way, with what it is for beside it.
  if (GameObject* panel = controller.CounterPanel.get()) {
    if (auto* r = panel->GetComponent<RectTransform>()) {
      // Anchor and pivot both sit at the middle of the right edge, so the offset below keeps the
      // panel 40 units in from that edge at any canvas width.
      r->anchorMin = r->anchorMax = {1.0f, 0.5f};
      r->pivot = {1.0f, 0.5f};
      r->anchoredPosition = {-40, 40};
      r->sizeDelta = {200, 200};
    }
    if (Text* counter = controller.Counter.get()) {
      counter->fontSize = 110;
      // The text box is resized with its panel, so the digits stay centred in the new 200 by 200
      // square.
      if (auto* r = counter->gameObject().GetComponent<RectTransform>()) r->sizeDelta = {200, 200};
    }
  }
  // Shares the counter's right edge and sits just under it: the counter spans -60 to 140 in height
  // and this panel -235 to -65, a gap of 5. Moving one means moving the other.
  auto& hint = ui::Panel(e, "CountdownHint", root, {{-40, -150}, {340, 170}, {1.0f, 0.5f}, {1.0f, 0.5f}},
                         {0.05f, 0.06f, 0.1f, 0.8f});
  ui::Label(e, "Text", hint.transform(), Place::Fill({16, 12}),
            "Drag your fighters into place \xE2\x80\x94 the fight starts when the count reaches 10", 26);
  // Hidden from the start; BattleHud keeps the reference through which it can be shown.
  hint.SetActive(false);
  hud->countdownHint = Ref<GameObject>(&hint);

  auto& marker = ui::Node(e, "PlayerMarker", root, Place::At({0, 0}, {120, 70}));
  // With the pivot at the bottom centre, the marker's position is the point under its arrow, and
  // the text stands above it.
  if (auto* r = marker.GetComponent<RectTransform>()) r->pivot = {0.5f, 0.0f};
  Text* you = ui::Label(e, "Text", marker.transform(), Place::Fill(), "YOU\n\xE2\x96\xBC", 26, TextAnchor::LowerCenter,
                        {1.0f, 0.92f, 0.2f, 1.0f});
  you->bold = true;
  marker.SetActive(false);
  hud->playerMarker = Ref<GameObject>(&marker);
}

void BuildPausePanel(Engine& e, GameObject& canvas) {
  Transform& root = canvas.transform();
  auto& pause = ui::Panel(e, "PausePanel", root, Place::Fill(), ui::colors::kShade);
  pause.SetActive(false);
  pause.AddComponent<ModalLayer>();
  auto* controller = pause.AddComponent<BattlePause>();
  // The handlers capture this reference instead of the raw pointer and test it, so a click after
  // the controller is gone does nothing.
  Ref<BattlePause> ref(controller);
  auto& box = ui::Panel(e, "Box", pause.transform(), Place::At({0, 0}, {760, 460}));
  ui::Label(e, "Title", box.transform(), Place::Top(40, {700, 80}), "Paused", 60)->bold = true;
  Button* resume = ui::MakeButton(e, "Resume", box.transform(), Place::At({0, 20}, {420, 100}), "Resume");
  resume->gameObject().AddComponent<BackControl>();
  resume->onClick.AddListener([ref] {
    if (ref) ref->Resume();
  });
  // This button only asks; Leave is called from the confirmation's own handler below.
  ui::MakeButton(e, "LeaveBattle", box.transform(), Place::At({0, -120}, {420, 100}), "Leave battle",
                 ui::colors::kDanger)
      ->onClick.AddListener([ref] {
        if (ref) ref->AskLeave();
      });

  // A child of the pause panel, so it cannot be seen while that panel is hidden.
  auto& confirm =
      ui::Question(e, "LeaveConfirm", pause.transform(),
                   "Leave the battle? It counts as a loss, as if your squad had fallen.", "ConfirmLeave", "Leave",
                   [ref] {
                     if (ref) ref->Leave();
                   },
                   38, {900, 420});
  Ref<GameObject> confirmRef(&confirm);
  // Set last because the question is built after the controller that has to open it.
  controller->confirm = confirmRef;
  // Placed on the canvas and not on the pause panel, which is inactive until it is opened.
  canvas.AddComponent<EscapeAnswer>()->panel = Ref<GameObject>(&pause);
}

// Made for the 900 by 500 result panels: the title sits at 160 and the menu button at -120, and
// these lines fill the space between and below them. The summary at -205 spans -225 to -185, clear
// of the button's lower edge at -165.
void AddResultDetails(Engine& e, GameObject& panel) {
  auto* details = panel.AddComponent<ResultDetails>();
  Transform& t = panel.transform();
  details->coins = Ref<Text>(ui::Label(e, "Coins", t, Place::At({0, 88}, {820, 46}), "", 34));
  details->school = Ref<Text>(
      ui::Label(e, "School", t, Place::At({0, 42}, {820, 40}), "", 28, TextAnchor::MiddleCenter, ui::colors::kAccent));
  details->summary = Ref<Text>(ui::Label(e, "Summary", t, Place::At({0, -205}, {860, 40}), "", 24,
                                         TextAnchor::MiddleCenter, ui::colors::kTextDim));
  // Shares the row of the menu button, which is 360 wide and ends at 180; this one runs from 210
  // to 410, inside the panel's half width of 450.
  Button* retry =
      ui::MakeButton(e, "RetryResult", t, Place::At({310, -120}, {200, 90}), "Retry", ui::colors::kAccent, 30);
  Ref<ResultDetails> ref(details);
  retry->onClick.AddListener([ref] {
    if (ref) ref->Retry();
  });
  retry->gameObject().SetActive(false);
  // Keeps the button's object and not the Button, so its picture and label are shown or hidden
  // together.
  details->retry = Ref<GameObject>(&retry->gameObject());
}

}  // namespace brawl
