// The Lobby screen of the menu (its contents come with their components).
#include "content/menu/menu_screens.h"

namespace brawl::menu {

ui::Screen BuildLobbyScreen(MenuContext& context) {
  ui::Screen s = ui::MakeScreen(context.engine, "LobbyScreen", context.canvas, "Lobby");
  WireBack(context, s);
  return s;
}

}  // namespace brawl::menu
