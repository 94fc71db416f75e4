// BattleOutcome: the one record of how a battle went — who fell, in what order and how, and which side was wiped
// out first. The battle controller writes it; the result report, the ads flow, the HUD, autoplay and the balance
// lab read it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "battle/team.h"

namespace brawl {

enum class DeathCause { Fight, Truck, Bomb, Ground };
// "fight", "truck", "bomb", "ground".
const char* DeathCauseName(DeathCause cause);

struct FighterDeath {
  Team side = Team::None;
  int slot = -1;      // squad slot (attackers) or the opponent's card slot (defenders); -1 when not spawned by slot
  int character = 0;  // catalog id, 0 when unknown
  bool playerControlled = false;
  DeathCause cause = DeathCause::Fight;
  double seconds = 0;     // after the teams were spawned
  std::int64_t step = 0;  // fixed physics steps after the teams were spawned
};

struct BattleOutcome {
  // Set once, by the first side to be wiped out.
  std::optional<Outcome> outcome;
  std::vector<FighterDeath> deaths;
  int attackers = 0, defenders = 0;  // spawned
  double fightStart = -1;            // seconds after the spawn when the barrier fell; -1 before
  double seconds = 0;                // from the spawn to the deciding death; 0 while undecided
  bool forfeited = false;            // the player left the battle before either side was wiped out

  bool decided() const { return outcome.has_value(); }
  int fallen(Team side) const;
  int standing(Team side) const { return (side == Team::Bertahan ? defenders : attackers) - fallen(side); }
  // The last death counted before the outcome was decided (the one that decided it); null when none.
  const FighterDeath* decidingDeath() const;
};

}  // namespace brawl
