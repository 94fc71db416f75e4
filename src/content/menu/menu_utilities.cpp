// The scene utilities of the main menu: the tutorial frame (the first time this run enters the menu), the
// low-coins redirect to the shop, and the squad's debug mirror.
#include "content/menu/menu_utilities.h"

#include "content/menu/menu_screens.h"
#include "platform/core/engine.h"
#include "platform/ui/canvas_switcher.h"
#include "scene_utils/scene_utils.h"

namespace brawl::menu {
namespace {

// How often this engine has laid out the main menu.
struct MenuEntries {
  int count = 0;
};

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
      ->onClick.AddListener([ref] { if (ref) ref->Close(); });
  frame.AddComponent<AutoClose>()->duration = kTutorialSeconds;
  frame.SetActive(false);
  e.CreateObject(kTutorialGame).AddComponent<TutorialGame>()->tutorialFrame = &frame;
}

}  // namespace

void AttachMenuUtilities(MenuContext& context) {
  Engine& e = context.engine;
  if (e.Service<MenuEntries>().count++ == 0) BuildTutorial(context);
  auto* business = e.CreateObject(kLogicalBusiness).AddComponent<LogicalBusiness>();
  business->cc = context.switcher;
  business->panelMain = context.mainMenu;
  business->panelShop = context.shop;
  auto& debug = e.CreateObject(kDebugger);
  debug.AddComponent<Debugger>();
  debug.AddComponent<DataHelper>();
}

}  // namespace brawl::menu
