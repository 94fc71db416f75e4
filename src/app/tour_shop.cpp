// Tour visits of the shop screens: open the shop, look at it, come back.
#include "app/tour.h"
#include "app/tour_controls.h"
#include "app/window_session.h"
#include "content/menu/menu_scene.h"

namespace brawl::app::tour {

bool VisitShop(Tour& tour) {
  if (!Open(tour, menu::kShopButton, "ShopScreen")) return false;
  Frames(tour.engine, 3);
  ScreenshotMoment(tour.engine, "shop");
  return Back(tour, "ShopScreen");
}

}  // namespace brawl::app::tour
