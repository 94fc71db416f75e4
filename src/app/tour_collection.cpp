// Tour visits of the collection screens.
#include "app/tour.h"

namespace brawl::app::tour {

bool VisitSquad(Tour&) { return true; }
bool VisitFormation(Tour&) { return true; }
bool VisitUpgrades(Tour&) { return true; }

}  // namespace brawl::app::tour
