// The scene utilities of the main menu: the tutorial frame (once the menu is reached on the player's first run,
// and from the Help control), the low-coins redirect to the shop, and the squad's debug mirror.
#include "content/menu/menu_utilities.h"

#include "content/menu/menu_screens.h"
#include "platform/core/engine.h"
#include "platform/ui/canvas_switcher.h"
#include "scene_utils/scene_utils.h"

namespace brawl::menu {
namespace {

// A banner at the foot of the main menu: it leaves the menu's controls free and closes itself.
void BuildTutorial(MenuContext& context) {
  Engine& e = context.engine;
  using ui::Place;
  Transform& parent = context.mainMenu ? context.mainMenu->transform() : context.canvas;
  auto& frame = ui::Panel(e, kTutorialFrame, parent, Place::Bottom(24, {1500, 150}), ui::colors::kPanelLight);
  ui::Label(e, "Hint", frame.transform(), Place::Fill({250, 10}),
            "Fill your squad and arrange the formation, then attack a school on the map or a random opponent.", 30,
            TextAnchor::MiddleLeft);
  auto* close = frame.AddComponent<CloseMe>();
  Ref<CloseMe> ref(close);
  ui::MakeButton(e, kTutorialClose, frame.transform(), Place::BottomRight({24, 35}, {200, 80}), "OK")
      ->onClick.AddListener([ref] {
        if (ref) ref->Close();
      });
  frame.AddComponent<AutoClose>()->duration = kTutorialSeconds;
  frame.SetActive(false);
  // The tutorial's object waits, inactive, until the menu is on screen the first time (or Help is pressed).
  auto& game = e.CreateObject(kTutorialGame);
  game.AddComponent<TutorialGame>()->tutorialFrame = &frame;
  game.SetActive(false);
  auto* hint = e.CreateObject(kFirstRunHint).AddComponent<FirstRunHint>();
  hint->menu = context.mainMenu;
  hint->tutorial = Ref<GameObject>(&game);
  Ref<FirstRunHint> hintRef(hint);
  ui::MakeButton(e, kHelpButton, parent, Place::TopRight({40, 50}, {180, 80}), "Help", ui::colors::kNeutral, 32)
      ->onClick.AddListener([hintRef] {
        if (hintRef) hintRef->ShowAgain();
      });
}

}  // namespace

void AttachMenuUtilities(MenuContext& context) {
  Engine& e = context.engine;
  BuildTutorial(context);
  auto* business = e.CreateObject(kLogicalBusiness).AddComponent<LogicalBusiness>();
  business->cc = context.switcher;
  business->panelMain = context.mainMenu;
  business->panelShop = context.shop;
  auto& debug = e.CreateObject(kDebugger);
  debug.AddComponent<Debugger>();
  debug.AddComponent<DataHelper>();
}

}  // namespace brawl::menu
