// The History screen of the menu (its contents come with their components).
#include "content/menu/menu_screens.h"

namespace brawl::menu {

ui::Screen BuildHistoryScreen(MenuContext& context) {
  ui::Screen s = ui::MakeScreen(context.engine, "HistoryScreen", context.canvas, "History");
  WireBack(context, s);
  return s;
}

}  // namespace brawl::menu
