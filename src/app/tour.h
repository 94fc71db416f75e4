// `brawl autoplay --tour`: visits every screen of the menu through its controls, as a player would, and
// prints what each shows. Each screen's visit lives with the screens it drives.
#pragma once

#include <cstdio>
#include <string>

namespace brawl {
class Engine;
}

namespace brawl::app {
struct AppOptions;
// `brawl autoplay --tour`: signs up (or returns), visits every screen, fights one battle in each mode; 0 when
// every visit did its job.
int RunTour(const AppOptions& options);
}  // namespace brawl::app

namespace brawl::app::tour {

struct Tour {
  Engine& engine;
  std::FILE* out = stdout;  // what each screen shows goes here
  std::string why;          // set by a visit that fails
};

// Each starts and ends on the main menu; false (with `why`) when the screen could not be used.
bool VisitSquad(Tour& tour);         // tour_collection.cpp: fill the slots through the chooser
bool VisitFormation(Tour& tour);     // tour_collection.cpp: drag markers and save
bool VisitUpgrades(Tour& tour);      // tour_collection.cpp: read the panels, buy one upgrade
bool VisitMap(Tour& tour);           // tour_map.cpp: the schools with owners; attack one (a battle in school mode)
bool VisitRandomAttack(Tour& tour);  // tour_map.cpp: the opponent's name, confirm (a battle in random mode)
bool VisitHistory(Tour& tour);       // tour_map.cpp: the rows
bool VisitShop(Tour& tour);          // tour_shop.cpp: watch one rewarded video, share once, balance before and after

}  // namespace brawl::app::tour
