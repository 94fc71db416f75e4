// Team: the side a fighter fights on, and the outcome of a battle for the attacking player.
#pragma once

#include <string>

namespace brawl {

enum class Team { None, Penyerang, Bertahan };

// The side's name as logs show it: "penyerang", "bertahan", or empty before a side is given.
inline std::string TeamName(Team team) {
  switch (team) {
    case Team::Penyerang:
      return "penyerang";
    case Team::Bertahan:
      return "bertahan";
    case Team::None:
      break;
  }
  return {};
}

// The result code the server stores: 1 the attacker won, 0 it lost.
enum class Outcome { Lost = 0, Won = 1 };

}  // namespace brawl
