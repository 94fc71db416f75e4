// The scene utilities of the main menu.
#include "content/menu/menu_screens.h"

namespace brawl::menu {

void AttachMenuUtilities(MenuContext&) {}

}  // namespace brawl::menu
