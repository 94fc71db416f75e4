// The random-opponent request and its confirmation panel on the main menu.
#include "content/menu/random_attack_panel.h"

#include "content/menu/menu_scene.h"
#include "content/menu/menu_screens.h"
#include "map/character_selection_helper.h"
#include "platform/core/engine.h"
#include "platform/ui/back_control.h"
#include "platform/ui/canvas_switcher.h"

namespace brawl::menu {

void BuildRandomAttackPanel(MenuContext& context) {
  Engine& e = context.engine;
  using ui::Place;
  auto* helper = e.CreateObject(kRandomAttackHelper).AddComponent<CharacterSelectionHelper>();
  helper->LoginPanel = e.Find(kCanvasLogin);

  // A shade over the whole menu, so nothing behind the question can be pressed.
  auto& panel = ui::Panel(e, kPanelRandomAttack, context.canvas, Place::Fill(), ui::colors::kShade);
  panel.AddComponent<ModalLayer>();
  auto& box = ui::Panel(e, "Box", panel.transform(), Place::At({0, 0}, {900, 520}));
  ui::Label(e, "Question", box.transform(), Place::Top(40, {800, 60}), "Attack this opponent?", 40)->bold = true;
  helper->MusuhInfoTxt = ui::Label(e, kMusuhInfoTxt, box.transform(), Place::Top(150, {800, 90}), "", 56,
                                   TextAnchor::MiddleCenter, ui::colors::kAccent);
  Ref<CharacterSelectionHelper> ref(helper);
  Ref<GameObject> panelRef(&panel);
  ui::MakeButton(e, kConfirmRandomAttack, box.transform(), Place::BottomLeft({60, 50}, {360, 110}), "Attack",
                 ui::colors::kDanger)
      ->onClick.AddListener([ref] {
        if (ref) ref->LaunchRandomAttack();
      });
  Button* cancel = ui::MakeButton(e, kCancelRandomAttack, box.transform(), Place::BottomRight({60, 50}, {360, 110}),
                                  "Cancel", ui::colors::kNeutral);
  cancel->gameObject().AddComponent<BackControl>();
  cancel->onClick.AddListener([ref, panelRef] {
    if (ref && panelRef) ref->HelperHideObject(*panelRef);
  });
  helper->PanelRandomAttack = &panel;
  panel.SetActive(false);
  // The main menu's "Random attack" control asks the server for an opponent.
  if (Button* control = context.randomAttack)
    control->onClick.AddListener(*control, [ref] {
      if (ref) ref->AttackRandom();
    });
  // An attack refused for an empty squad opens the Squad screen under the message that says why.
  Ref<CanvasGroup> squad(context.squadScreen), main(context.mainMenu);
  Ref<CanvasSwitcher> switcher(context.switcher);
  helper->squadNeeded.AddListener(*helper, [squad, main, switcher] {
    if (!squad) return;
    if (switcher && main)
      switcher->Switch(*squad, *main);
    else
      squad->Show();
  });
}

}  // namespace brawl::menu
