// Autoplay past the main menu: fill the squad, pick a random opponent, fight the battle scene to its report.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "app/options.h"

namespace brawl {
class Engine;
}

namespace brawl::app {

struct FighterLine {
  std::string name;
  std::string side;  // "attacker" or "defender"
  std::string kind;  // attackers: the character template, and whether the player controls it
};

struct DeathLine {
  std::string name;
  std::string side;
  double time = 0;  // game seconds since the teams were spawned
};

struct BattleReport {
  std::vector<FighterLine> teams;
  std::vector<DeathLine> deaths;
  int opponentId = 0;
  std::string outcome;    // "won", "lost", or why the battle could not be fought
  bool reported = false;  // the server took the result
  int coinsBefore = 0;
  int coinsAfter = 0;
  double gameSeconds = 0;  // from spawning to the report
  bool fought = false;     // the battle came to its end (won or lost)
};

// The run's wall-clock limit (`--timeout`) and what it is doing, kept per engine (`engine.Service<RunLimit>()`).
struct RunLimit {
  std::chrono::steady_clock::time_point end = std::chrono::steady_clock::time_point::max();
  double seconds = 0;
  std::string stage = "starting";
  void Start(double limitSeconds);
  bool passed() const { return std::chrono::steady_clock::now() > end; }
  // "gave up after 30 s (--timeout) while <stage>"
  std::string Why() const;
};

// One frame: wait briefly for sockets while requests are in flight, then tick.
void PumpFrame(Engine& engine);

// In the main menu: when all six squad slots are empty, fills them through CardDatabase.SetCard, one
// submission at a time; false (with `why`) when there is no squad store or a submission failed.
bool FillSquadIfEmpty(Engine& engine, std::string& why);
// Presses the main menu's random attack (CharacterSelectionHelper.AttackRandom) and waits for its
// confirmation panel: the opponent and game mode "random" are then stored. False (with `why`) when no
// opponent can be had.
bool PickRandomOpponent(Engine& engine, int& opponentId, std::string& why);
// Loads the battle scene and runs it until the result report has completed, at most `limitGameSeconds`.
bool FightBattle(Engine& engine, BattleReport& report, double limitGameSeconds, std::string& why);

// Names and texts that came from the server, fit to print: control characters escaped.
std::string Printable(const std::string& text);

// What `brawl autoplay` does after the main menu; prints the report, 0 once the result was reported.
int ContinueIntoBattle(Engine& engine, const AppOptions& options);

}  // namespace brawl::app
