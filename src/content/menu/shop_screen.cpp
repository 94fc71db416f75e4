// The Shop screen of the menu (its contents come with their components).
#include "content/menu/menu_screens.h"

namespace brawl::menu {

ui::Screen BuildShopScreen(MenuContext& context) {
  ui::Screen s = ui::MakeScreen(context.engine, "ShopScreen", context.canvas, "Shop");
  WireBack(context, s);
  return s;
}

}  // namespace brawl::menu
