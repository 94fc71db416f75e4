// Names and counts of the battle's outcome record.
#include "battle/battle_outcome.h"

#include <algorithm>

namespace brawl {

const char* DeathCauseName(DeathCause cause) {
  switch (cause) {
    case DeathCause::Truck:
      return "truck";
    case DeathCause::Bomb:
      return "bomb";
    case DeathCause::Ground:
      return "ground";
    case DeathCause::Fight:
      break;
  }
  return "fight";
}

int BattleOutcome::fallen(Team side) const {
  return static_cast<int>(
      std::count_if(deaths.begin(), deaths.end(), [side](const FighterDeath& d) { return d.side == side; }));
}

const FighterDeath* BattleOutcome::decidingDeath() const {
  if (!outcome) return nullptr;
  // The deciding death is the last one at or before the moment of the decision.
  const FighterDeath* last = nullptr;
  for (const auto& d : deaths)
    if (d.seconds <= seconds) last = &d;
  return last;
}

}  // namespace brawl
