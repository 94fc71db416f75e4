// Tour visits of the map screens.
#include "app/tour.h"

namespace brawl::app::tour {

bool VisitMap(Tour&) { return true; }
bool VisitRandomAttack(Tour&) { return true; }
bool VisitHistory(Tour&) { return true; }

}  // namespace brawl::app::tour
