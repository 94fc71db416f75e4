// Canvas switching: a shown group is also activated, so a screen built inactive comes up when switched to.
#include "platform/ui/canvas_switcher.h"

#include "platform/core/game_object.h"

namespace brawl {

void CanvasSwitcher::Show(CanvasGroup& group) {
  if (!group.gameObject().activeSelf()) group.gameObject().SetActive(true);
  group.Show();
}

void CanvasSwitcher::Hide(CanvasGroup& group) { group.Hide(); }

void CanvasSwitcher::Switch(CanvasGroup& next, CanvasGroup& current) {
  Show(next);
  Hide(current);
}

}  // namespace brawl
