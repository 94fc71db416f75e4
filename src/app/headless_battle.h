// A battle played headless on its own engine, without a server or a menu: the player's side as the menu leaves it
// (squad, places, the catalog with the upgrades), the opponent's record as its answer text, and the battle's seed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace brawl {
class Engine;
class Spawner;
}  // namespace brawl

namespace brawl::app {

struct HeadlessBattle {
  std::uint64_t runSeed = 1;
  int battleNumber = 1;
  std::array<int, 6> squad{};
  std::vector<std::pair<int, int>> upgrades;   // character -> the attackers' weapon damage
  std::array<std::string, 6> customPositions;  // "x:y" places of the formation editor ("" the default)
  std::array<std::string, 6> attackFormation;  // the last countdown's "x:y:z" per slot ("" none)
  std::string opponentAnswer;                  // the "/players/getmusuhdata" answer text
};

// Lays the battle's inputs into `engine` (made with the run's seed) and loads the battle scene; the controller once
// both teams stand on the field, null when they never do.
Spawner* StartHeadlessBattle(Engine& engine, const HeadlessBattle& battle);

}  // namespace brawl::app
