// The Squad screen: six slot pictures, each opening the card chooser that fills it.
#include "collection/card_loader.h"
#include "collection/character_selection.h"
#include "content/menu/menu_screens.h"
#include "platform/core/engine.h"
#include "platform/ui/back_control.h"

namespace brawl::menu {
namespace {

constexpr float kSlotWidth = 240, kSlotGap = 40;

// Centres six slots around x = 0 with a pitch of 240 + 40 = 280: slot 0 lands at -2.5 * 280 = -700
// and slot 5 at 700. The 2.5 is half of the last index, so it must change along with the number of
// slots.
float SlotX(int slot) { return (slot - 2.5f) * (kSlotWidth + kSlotGap); }

// Says why the chooser is empty when every character already stands in the squad.
class EmptyListHint : public Component {
 public:
  Ref<GameObject> list;
  Ref<GameObject> hint;
  void Update() override {
    // Either object may be gone while this component still runs, and then there is nothing to
    // switch.
    if (!list || !hint) return;
    bool empty = true;
    // A child whose destruction was requested can still be in the list, so it counts as absent,
    // and so does an inactive one. A list with no children at all leaves the flag true and shows
    // the hint.
    for (Transform* child : list->transform().children())
      empty = empty && (child->gameObject().destroyRequested() || !child->gameObject().activeSelf());
    hint->SetActive(empty);
  }
};

}  // namespace

ui::Screen BuildSquadScreen(MenuContext& context) {
  Engine& e = context.engine;
  ui::Screen s = ui::MakeScreen(e, "SquadScreen", context.canvas, "Squad");
  Transform& root = s.root->transform();
  auto* screen = s.root->AddComponent<CharacterSelection>();
  auto* loader = s.root->AddComponent<CardLoader>();
  s.root->AddComponent<ChooseCharacter>();
  // Published for builders that run later and need the squad's controller, so this screen has to
  // be built before them.
  context.squad = screen;

  ui::Label(e, "Hint", root, ui::Place::Top(170, {1400, 60}), "Tap a slot to choose the fighter who stands in it", 36,
            TextAnchor::MiddleCenter, ui::colors::kTextDim);
  // Addresses of the controller's six separate fields, in slot order, so that the loop below can
  // fill them by index. The array and the loop bound must keep the same length.
  Ref<Image>* pictures[] = {&screen->card0, &screen->card1, &screen->card2,
                            &screen->card3, &screen->card4, &screen->card5};
  for (int slot = 0; slot < 6; ++slot) {
    const std::string n = std::to_string(slot);
    Button* b = ui::MakeButton(e, "Slot" + n, root, ui::Place::At({SlotX(slot), 20}, {kSlotWidth, 320}), "",
                               ui::colors::kPanelLight);
    Transform& t = b->transform();
    *pictures[slot] = Ref<Image>(ui::Picture(e, "Card", t, ui::Place::At({0, 25}, {200, 240}), "CharIcon/card0"));
    ui::Label(e, "SlotName", t, ui::Place::Bottom(8, {220, 40}), "Slot " + std::to_string(slot + 1), 28);
    // The slot number is captured by value, so each control keeps its own. It counts from zero
    // while the caption counts from one: the control labelled "Slot 1" calls SelectCard(0).
    b->onClick.AddListener(*screen, [screen, slot] { screen->SelectCard(slot); });
  }

  // The chooser covers the screen while a slot is being filled.
  auto& chooser = ui::Panel(e, "CardSelection", root, ui::Place::Fill(), ui::colors::kShade);
  chooser.AddComponent<ModalLayer>();
  auto& panel = ui::Panel(e, "ChooserPanel", chooser.transform(), ui::Place::At({0, -40}, {1400, 800}));
  ui::Label(e, "Title", panel.transform(), ui::Place::Top(30, {1200, 60}), "Choose a character", 44)->bold = true;
  // List returns the inner content node, not the visible frame, so what is put under ParentPanel
  // is laid out in the grid and scrolls. The cell size comes from CardLoader's own constants,
  // which keeps the grid and its buttons in step.
  loader->ParentPanel =
      Ref<GameObject>(&ui::List(e, "CharacterList", panel.transform(), ui::Place::At({0, 0}, {1320, 560}),
                                LayoutKind::Grid, {CardLoader::kButtonWidth, CardLoader::kButtonHeight}, {20, 20}));
  Text* none =
      ui::Label(e, "EmptyHint", panel.transform(), ui::Place::At({0, 0}, {1200, 120}),
                "Every character is already in your squad.", 36, TextAnchor::MiddleCenter, ui::colors::kTextDim);
  // The check sits on the panel and not on the label it switches, so hiding the label leaves the
  // object that runs the check active.
  auto* hint = panel.AddComponent<EmptyListHint>();
  hint->list = loader->ParentPanel;
  hint->hint = Ref<GameObject>(&none->gameObject());
  none->gameObject().SetActive(false);
  Button* close = ui::MakeButton(e, "CloseChooser", panel.transform(), ui::Place::Bottom(30, {300, 80}), "Close",
                                 ui::colors::kNeutral);
  close->gameObject().AddComponent<BackControl>();
  close->onClick.AddListener(*screen, [screen] { screen->HidecardSelection(); });
  screen->cardSelection = Ref<GameObject>(&chooser);
  // Hidden only after the controller has its reference, which is how the chooser can be reached
  // again once a slot is pressed.
  chooser.SetActive(false);

  WireBack(context, s);
  return s;
}

}  // namespace brawl::menu
