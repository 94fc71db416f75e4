// `brawl simulate`: seeded headless battles of given squads, without a server, on every core.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/simulate_options.h"
#include "battle/battle_outcome.h"

namespace brawl::app::sim {

constexpr int kFirstCharacter = 1, kLastCharacter = 6;

struct Side {
  std::array<int, 6> squad{};                // character id per slot, 0 for empty
  std::map<int, int> upgrades;               // character id -> weapon damage
  std::array<std::string, 6> formation{};    // position text per slot; empty: the default place
  int fighters() const;
  std::string Label() const;                 // "1,2,3" (the squad as given, empty slots left out)
};

struct Matchup {
  std::string name;
  Side attack, defend;
};

// What killed a fighter, as the battle's outcome record tells it.
using Cause = DeathCause;
inline constexpr const char* kCauseNames[] = {"fight", "truck", "bomb", "ground"};

struct Death {
  bool attacker = true;
  int character = 0;
  double seconds = 0;  // after the teams were spawned
  Cause cause = Cause::Fight;
};

struct BattleResult {
  int matchup = 0;
  int number = 0;  // 1 for the first battle of the run
  std::uint64_t seed = 0;
  int outcome = -1;  // 1 the attack won, 0 it lost, -1 undecided within the limit
  double seconds = 0;  // from the spawn to the deciding death
  std::vector<Death> deaths;
};

// Parses "1,2,3" into a squad; false with a reason when an id is unknown or there are more than six.
bool ParseSquad(const std::string& text, std::array<int, 6>& out, std::string& why);
bool ParseUpgrades(const std::string& text, std::map<int, int>& out, std::string& why);
bool ParseFormation(const std::string& text, std::array<std::string, 6>& out, std::string& why);

// The "/players/getmusuhdata" answer a server would send for this side, written as the server writes it.
std::string OpponentAnswer(const Side& defend);

// One battle on its own engine: the battle scene, its spawn, the fight to the decision.
BattleResult RunBattle(const Matchup& m, int matchupIndex, std::uint64_t runSeed, int number, double limitSeconds);

// Every battle of the run on `jobs` threads (at least one); battle k's result lands at index k whatever the jobs.
std::vector<BattleResult> RunAll(const std::vector<Matchup>& matchups, int battlesEach, std::uint64_t runSeed, int jobs,
                                 double limitSeconds, const std::function<void(int done, int total)>& progress);

// Output.
std::string Table(const std::vector<Matchup>& matchups, const std::vector<BattleResult>& results);
std::string MatrixTable(const std::vector<Matchup>& matchups, const std::vector<BattleResult>& results);
bool WriteJson(const std::string& file, const std::vector<Matchup>& matchups, const std::vector<BattleResult>& results,
               std::string& why);
bool WriteCsv(const std::string& file, const std::vector<Matchup>& matchups, const std::vector<BattleResult>& results,
              std::string& why);
bool WritePlot(const std::string& file, bool matrix, const std::vector<Matchup>& matchups,
               const std::vector<BattleResult>& results, std::string& why);

struct Rate {
  int wins = 0, battles = 0;
  double rate = 0, low = 0, high = 0;  // Wilson 95 % interval
};
Rate WinRate(int wins, int battles);

}  // namespace brawl::app::sim
