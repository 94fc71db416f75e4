// The Upgrades screen of the menu (its contents come with their components).
#include "content/menu/menu_screens.h"

namespace brawl::menu {

ui::Screen BuildUpgradeScreen(MenuContext& context) {
  ui::Screen s = ui::MakeScreen(context.engine, "UpgradeScreen", context.canvas, "Upgrades");
  WireBack(context, s);
  return s;
}

}  // namespace brawl::menu
