// One simulated battle: the game's own battle scene on its own engine, the opponent's record read from a local
// answer written as the server writes it, the fight watched to the death that decides it.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <thread>

#include "account/pref_keys.h"
#include "app/headless_battle.h"
#include "app/simulate.h"
#include "battle/battle_seed.h"
#include "battle/opponent_source.h"
#include "battle/spawner.h"
#include "collection/character_database.h"
#include "content/battle/battle_scene.h"
#include "formation/game_helper.h"
#include "platform/core/engine.h"
#include "platform/store/player_prefs.h"
#include "protocol/endpoints.h"
#include "protocol/json_writer.h"

namespace brawl::app::sim {
namespace {

// The id that stands for the opponent when no game manager chose one.
constexpr int kOpponentId = 100;

// Empty pieces are kept, so a piece's index is still its slot: "1,,3" gives "1", "" and "3", and
// an empty text gives one empty piece.
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  for (;;) {
    auto at = text.find(sep, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

std::string Trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// The whole trimmed text must be the number, which is why the end pointer is compared too: "4x"
// stops after the 4 and fails, though out may already hold 4. A leading plus sign and a value too
// large for int fail as well.
bool ParseInt(const std::string& text, int& out) {
  const std::string t = Trim(text);
  if (t.empty()) return false;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
  return ec == std::errc() && ptr == t.data() + t.size();
}

bool KnownCharacter(int id) { return id >= kFirstCharacter && id <= kLastCharacter; }

}  // namespace

int Side::fighters() const {
  return static_cast<int>(std::count_if(squad.begin(), squad.end(), [](int c) { return c != 0; }));
}

// Empty slots drop out, so squads that differ only in where their gaps lie share a label: 1,0,2
// and 1,2 both read "1,2". MergeShards compares these labels with the ones in the rows.
std::string Side::Label() const {
  std::string out;
  for (int c : squad) {
    if (c == 0) continue;
    if (!out.empty()) out += ',';
    out += std::to_string(c);
  }
  return out.empty() ? "(empty)" : out;
}

// out is cleared first, so a blank text succeeds with six empty slots. After a failure out still
// holds the ids read before the bad one; use it only when true comes back.
bool ParseSquad(const std::string& text, std::array<int, 6>& out, std::string& why) {
  out.fill(0);
  if (Trim(text).empty()) return true;
  const auto parts = Split(text, ',');
  if (parts.size() > 6) {
    why = "a squad has at most six slots, " + std::to_string(parts.size()) + " given";
    return false;
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // A blank piece leaves its slot at 0 without moving the later ones: "1,,3" fills the first and
    // third slots.
    if (Trim(parts[i]).empty()) continue;
    int id = 0;
    if (!ParseInt(parts[i], id) || (id != 0 && !KnownCharacter(id))) {
      why = "unknown character id \"" + Trim(parts[i]) + "\" (known: " + std::to_string(kFirstCharacter) + " to " +
            std::to_string(kLastCharacter) + ", 0 for an empty slot)";
      return false;
    }
    out[i] = id;
  }
  return true;
}

bool ParseUpgrades(const std::string& text, std::map<int, int>& out, std::string& why) {
  out.clear();
  if (Trim(text).empty()) return true;
  for (const auto& part : Split(text, ',')) {
    const auto eq = part.find('=');
    int id = 0, damage = 0;
    // The missing '=' is tested first because the substr calls need a real position. Only the
    // first '=' splits, so "4=2=5" fails when "2=5" is read as a number.
    if (eq == std::string::npos || !ParseInt(part.substr(0, eq), id) || !ParseInt(part.substr(eq + 1), damage)) {
      why = "\"" + Trim(part) + "\" is not character=damage (e.g. 4=25)";
      return false;
    }
    if (!KnownCharacter(id)) {
      why = "unknown character id " + std::to_string(id);
      return false;
    }
    if (damage <= 0) {
      why = "weapon damage of character " + std::to_string(id) + " must be above 0";
      return false;
    }
    // A character named twice keeps its last value: "4=25,4=30" ends with 30.
    out[id] = damage;
  }
  return true;
}

bool ParseFormation(const std::string& text, std::array<std::string, 6>& out, std::string& why) {
  out.fill("");
  if (Trim(text).empty()) return true;
  const auto parts = Split(text, ',');
  if (parts.size() > 6) {
    why = "a formation has at most six places, " + std::to_string(parts.size()) + " given";
    return false;
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string p = Trim(parts[i]);
    if (p.empty()) continue;
    const auto colon = p.find(':');
    float x = 0, y = 0;
    // x and y are parsed only to check the text. An x of exactly 0 is refused while a y of 0
    // passes, and infinities and NaN are turned away.
    if (colon == std::string::npos || !ParseFloat(p.substr(0, colon), x) || !ParseFloat(p.substr(colon + 1), y) ||
        !std::isfinite(x) || !std::isfinite(y) || x == 0.0f) {
      why = "place " + std::to_string(i) + " \"" + p + "\" is not a position text x:y (e.g. 264:380.005)";
      return false;
    }
    // The trimmed text itself is stored, not the parsed floats, so no digits are lost to a
    // conversion and back.
    out[i] = p;
  }
  return true;
}

// Fills the record slot by slot, replacing each empty formation text with that slot's default
// place, then turns the upgrades into numbered rows.
std::string OpponentAnswer(const Side& defend) {
  CardsBertahan o;
  o.cards.id = 1;
  o.cards.player_id = kOpponentId;
  o.position.id = 1;
  o.position.player_id = kOpponentId;
  for (int k = 0; k < 6; ++k) {
    CardSlot(o.cards, k) = defend.squad[static_cast<std::size_t>(k)];
    const std::string& place = defend.formation[static_cast<std::size_t>(k)];
    PositionSlot(o.position, k) = place.empty() ? protocol::kDefaultPositions[static_cast<std::size_t>(k)] : place;
  }
  // Row ids count from 1 in the map's ascending character order, so the same side gives the same
  // rows however its upgrades were typed.
  int row = 0;
  for (auto [character, damage] : defend.upgrades)
    o.characters_additional.push_back({++row, kOpponentId, character, 100, damage, "active", 0});
  // As the server answers: the rows travel as an Items-form text inside the record.
  o.character_status = protocol::Dump(protocol::Items(o.characters_additional));
  return protocol::Dump(protocol::ToJson(o));
}

// The result begins with outcome -1, so each early return that sets no outcome reports an
// undecided battle of 0 seconds.
BattleResult RunBattle(const Matchup& m, int matchupIndex, std::uint64_t runSeed, int number, double limitSeconds) {
  BattleResult result;
  result.matchup = matchupIndex;
  result.number = number;
  // The seed comes from the run's seed and the battle's number alone, not from the thread or
  // shard. MergeShards computes it again to check each row.
  result.seed = BattleSeed(runSeed, number);
  // Only an attack that has fighters wins here; an empty attack loses, even against an empty
  // defence. No engine is built, and the result has no deaths and 0 seconds.
  if (m.defend.fighters() == 0 || m.attack.fighters() == 0) {
    // Nobody to beat, or nobody to attack with: decided before the scene would start.
    result.outcome = m.defend.fighters() == 0 && m.attack.fighters() > 0 ? 1 : 0;
    return result;
  }

  EngineOptions eo;
  eo.echoLog = false;
  eo.seed = runSeed;
  Engine e(eo);
  HeadlessBattle battle;
  battle.runSeed = runSeed;
  battle.battleNumber = number;
  battle.squad = m.attack.squad;
  battle.upgrades.assign(m.attack.upgrades.begin(), m.attack.upgrades.end());
  battle.customPositions = m.attack.formation;
  battle.opponentAnswer = OpponentAnswer(m.defend);
  Spawner* spawner = StartHeadlessBattle(e, battle);
  if (!spawner) return result;

  // The battle controller keeps the outcome record; the run only plays until it is decided or time is up.
  const double t0 = e.time().time();
  // The spawner belongs to the scene, so it is watched through a Ref across the ticks. An empty
  // Ref counts as decided, which ends the loop before outcome() is reached through it; the check
  // after the loop then returns the battle as undecided.
  Ref<Spawner> live(spawner);
  auto decided = [&] { return !live || live->outcome().decided(); };
  while (!decided() && e.time().time() - t0 < limitSeconds) e.Tick();
  if (!live) return result;
  const BattleOutcome& record = live->outcome();
  // Stopping at the first later death relies on the deaths being recorded in time order. With a
  // decision at 12.5 seconds, a death at 12.5 is kept and one at 12.6 ends the copy.
  for (const FighterDeath& d : record.deaths) {
    // Deaths after the deciding one (both sides falling within a frame) stay out, as the decision came first.
    if (record.decided() && d.seconds > record.seconds) break;
    result.deaths.push_back({d.side == Team::Penyerang, d.character, d.seconds, d.cause});
  }
  // The record's outcome is dereferenced only once decided() holds.
  if (record.decided()) {
    result.outcome = static_cast<int>(*record.outcome);
    result.seconds = record.seconds;
  } else {
    // The limit is tested before each tick, so the last tick can carry this time slightly past
    // limitSeconds.
    result.seconds = e.time().time() - t0;
  }
  return result;
}

}  // namespace brawl::app::sim
