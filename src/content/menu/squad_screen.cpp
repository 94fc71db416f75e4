// The Squad screen of the menu (its contents come with their components).
#include "content/menu/menu_screens.h"

namespace brawl::menu {

ui::Screen BuildSquadScreen(MenuContext& context) {
  ui::Screen s = ui::MakeScreen(context.engine, "SquadScreen", context.canvas, "Squad");
  WireBack(context, s);
  return s;
}

}  // namespace brawl::menu
