// Tour visits of the shop screens.
#include "app/tour.h"

namespace brawl::app::tour {

bool VisitShop(Tour&) { return true; }

}  // namespace brawl::app::tour
