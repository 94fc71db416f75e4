// Moving between the main menu and its screens.
#include "content/menu/menu_screens.h"

#include "platform/core/game_object.h"
#include "platform/ui/canvas_switcher.h"

namespace brawl::menu {

void OpenScreen(MenuContext& c, CanvasGroup& screen) {
  if (c.switcher && c.mainMenu)
    c.switcher->Switch(screen, *c.mainMenu);
  else
    screen.Show();
}

void WireOpen(MenuContext& c, Button& control, const ui::Screen& s) {
  Ref<CanvasGroup> group(s.group), main(c.mainMenu);
  Ref<CanvasSwitcher> sw(c.switcher);
  control.onClick.AddListener(control, [group, main, sw] {
    if (!group) return;
    if (sw && main)
      sw->Switch(*group, *main);
    else
      group->Show();
  });
}

void WireBack(MenuContext& c, ui::Screen& s) {
  s.group->Hide();
  if (!s.back) return;
  Ref<CanvasGroup> screen(s.group), main(c.mainMenu);
  Ref<CanvasSwitcher> switcher(c.switcher);
  s.back->onClick.AddListener([screen, main, switcher] {
    if (!screen) return;
    if (switcher && main)
      switcher->Switch(*main, *screen);
    else
      screen->Hide();
  });
}

}  // namespace brawl::menu
