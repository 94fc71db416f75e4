// The random-opponent request and its confirmation panel on the main menu.
#include "content/menu/menu_screens.h"

namespace brawl::menu {

void BuildRandomAttackPanel(MenuContext&) {}

}  // namespace brawl::menu
