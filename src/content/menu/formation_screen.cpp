// The Formation screen of the menu (its contents come with their components).
#include "content/menu/menu_screens.h"

namespace brawl::menu {

ui::Screen BuildFormationScreen(MenuContext& context) {
  ui::Screen s = ui::MakeScreen(context.engine, "FormationScreen", context.canvas, "Formation");
  WireBack(context, s);
  return s;
}

}  // namespace brawl::menu
