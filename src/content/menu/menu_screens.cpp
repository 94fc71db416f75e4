// Moving between the main menu and its screens.
#include "content/menu/menu_screens.h"

#include "platform/core/game_object.h"
#include "platform/ui/canvas_switcher.h"

namespace brawl::menu {

namespace {

// The one way a screen opens: the switcher puts it over the main menu, or it shows on its own.
void Open(CanvasSwitcher* switcher, CanvasGroup* mainMenu, CanvasGroup& screen) {
  if (switcher && mainMenu)
    switcher->Switch(screen, *mainMenu);
  else
    screen.Show();
}

}  // namespace

void OpenScreen(MenuContext& c, CanvasGroup& screen) { Open(c.switcher, c.mainMenu, screen); }

void WireOpen(MenuContext& c, Button& control, const ui::Screen& s) {
  Ref<CanvasGroup> group(s.group), main(c.mainMenu);
  Ref<CanvasSwitcher> sw(c.switcher);
  control.onClick.AddListener(control, [group, main, sw] {
    if (group) Open(sw.get(), main.get(), *group);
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
