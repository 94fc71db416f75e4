// `brawl simulate`: seeded headless battles of given squads, without a server, on every core.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/simulate_options.h"
#include "battle/battle_outcome.h"

namespace brawl::app::sim {

constexpr int kFirstCharacter = 1, kLastCharacter = 6;

struct Side {
  std::array<int, 6> squad{};              // character id per slot, 0 for empty
  std::map<int, int> upgrades;             // character id -> weapon damage
  std::array<std::string, 6> formation{};  // position text per slot; empty: the default place
  int fighters() const;
  std::string Label() const;  // "1,2,3" (the squad as given, empty slots left out)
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
  std::int64_t number = 0;  // 1 for the first battle of the study
  std::uint64_t seed = 0;
  int outcome = -1;    // 1 the attack won, 0 it lost, -1 undecided within the limit
  double seconds = 0;  // from the spawn to the deciding death
  std::vector<Death> deaths;
};

// A study's battles are numbered from 1 by the battle layer's counter: at most this many in one study.
constexpr std::int64_t kMaxBattles = 2147483647;

// Parses "1,2,3" into a squad; false with a reason when an id is unknown or there are more than six.
bool ParseSquad(const std::string& text, std::array<int, 6>& out, std::string& why);
bool ParseUpgrades(const std::string& text, std::map<int, int>& out, std::string& why);
bool ParseFormation(const std::string& text, std::array<std::string, 6>& out, std::string& why);

// The "/players/getmusuhdata" answer a server would send for this side, written as the server writes it.
std::string OpponentAnswer(const Side& defend);

// One battle on its own engine: the battle scene, its spawn, the fight to the decision.
BattleResult RunBattle(const Matchup& m, int matchupIndex, std::uint64_t runSeed, int number, double limitSeconds);

// Battles [first, end) of a study, counted from 0: battle k is number k + 1 of matchup k / battlesEach.
struct Part {
  std::int64_t first = 0, end = 0;
  std::int64_t size() const { return end - first; }
};
// The k-th (from 1) of n parts of `total` battles, in battle order; sizes differ by one at most.
Part ShardPart(std::int64_t total, std::int64_t k, std::int64_t n);
// "K/N" with 1 <= K <= N <= total; false with a reason.
bool ParseShard(const std::string& text, std::int64_t total, std::int64_t& k, std::int64_t& n, std::string& why);

// Threads for `battles` battles when `requested` were asked (0: every core): never more than the cores or
// the battles, since more threads than cores play the same battles no faster.
int EffectiveJobs(int requested, std::int64_t battles);

// Plays the part's battles on `jobs` threads and hands each result to `each` in battle order, holding only
// the few results that finished ahead of a slower one.
void RunPart(const std::vector<Matchup>& matchups, std::int64_t battlesEach, std::uint64_t runSeed, int jobs,
             double limitSeconds, Part part, const std::function<void(const BattleResult&)>& each,
             const std::function<void(std::int64_t done, std::int64_t total)>& progress);

// Every battle of the run kept in memory (small runs: tests and benchmarks); battle k's result lands at index k
// whatever the jobs.
std::vector<BattleResult> RunAll(const std::vector<Matchup>& matchups, std::int64_t battlesEach, std::uint64_t runSeed,
                                 int jobs, double limitSeconds,
                                 const std::function<void(std::int64_t done, std::int64_t total)>& progress);

// What the table, the matrix and the plot show, counted battle by battle in whole numbers (lengths in
// microseconds), so the sum of the parts of a study equals the whole exactly, in any order.
struct MatchupTally {
  std::int64_t battles = 0, wins = 0, undecided = 0;
  __extension__ unsigned __int128 sumMicros = 0, sumSquareMicros = 0;  // over the decided battles
};
struct Tally {
  std::vector<MatchupTally> matchups;
  std::int64_t deaths[2][kLastCharacter + 1] = {}, fought[2][kLastCharacter + 1] = {}, causes[4] = {};
  explicit Tally(std::size_t matchupCount = 0) : matchups(matchupCount) {}
  void Add(const Matchup& m, const BattleResult& r);
  void Merge(const Tally& other);
  std::int64_t battles() const;
  bool operator==(const Tally& other) const;
};
Tally TallyOf(const std::vector<Matchup>& matchups, const std::vector<BattleResult>& results);

// Output.
std::string Table(const std::vector<Matchup>& matchups, const Tally& tally);
std::string MatrixTable(const std::vector<Matchup>& matchups, const Tally& tally);
bool WritePlot(const std::string& file, bool matrix, const std::vector<Matchup>& matchups, const Tally& tally,
               std::string& why);
inline std::string Table(const std::vector<Matchup>& m, const std::vector<BattleResult>& r) {
  return Table(m, TallyOf(m, r));
}

// What a study is, as its --json file records it so that parts played apart can be put together.
struct Study {
  std::vector<Matchup> matchups;
  bool matrix = false;
  std::int64_t battlesEach = 0;
  std::uint64_t seed = 0;
  double limitSeconds = 0;
  std::int64_t total() const { return static_cast<std::int64_t>(matchups.size()) * battlesEach; }
};

// One row per battle, written as the battles end (nothing is held). The JSON file is an object: "study" (what
// was played: the matchups, the seed, this file's shard and battle numbers) and "battles" (one row each).
class RowWriter {
 public:
  virtual ~RowWriter() = default;
  virtual void Row(const Matchup& m, const BattleResult& r) = 0;
  // Closes the file; false with a reason when something could not be written.
  virtual bool Finish(std::string& why) = 0;
};
std::unique_ptr<RowWriter> OpenJson(const std::string& file, const Study& study, const std::string& shard, Part part,
                                    std::string& why);
std::unique_ptr<RowWriter> OpenCsv(const std::string& file, std::string& why);

// Reads the --json files of a study's shards into the study and its tally: every file of one study, every
// battle in exactly one file, each row the battle its number and seed say. False with a reason otherwise.
bool MergeShards(const std::vector<std::string>& files, Study& study, Tally& tally, std::string& why);

struct Rate {
  std::int64_t wins = 0, battles = 0;
  double rate = 0, low = 0, high = 0;  // Wilson 95 % interval
};
Rate WinRate(std::int64_t wins, std::int64_t battles);

}  // namespace brawl::app::sim
