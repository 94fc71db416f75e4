// One simulated battle: the game's own battle scene on its own engine, the opponent's record read from a local
// answer written as the server writes it, the fight watched to the death that decides it.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <thread>
#include <unordered_map>

#include "account/pref_keys.h"
#include "app/simulate.h"
#include "battle/battle_seed.h"
#include "battle/character_property.h"
#include "battle/fighter.h"
#include "battle/hazards/bomb.h"
#include "battle/hazards/car_move.h"
#include "battle/hazards/ground_checker.h"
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
// A fall onto the deadly ground this soon after a bomb's push counts as the bomb's doing.
constexpr double kBombBlameSeconds = 5.0;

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

std::string Side::Label() const {
  std::string out;
  for (int c : squad) {
    if (c == 0) continue;
    if (!out.empty()) out += ',';
    out += std::to_string(c);
  }
  return out.empty() ? "(empty)" : out;
}

bool ParseSquad(const std::string& text, std::array<int, 6>& out, std::string& why) {
  out.fill(0);
  if (Trim(text).empty()) return true;
  const auto parts = Split(text, ',');
  if (parts.size() > 6) {
    why = "a squad has at most six slots, " + std::to_string(parts.size()) + " given";
    return false;
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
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
    if (colon == std::string::npos || !ParseFloat(p.substr(0, colon), x) || !ParseFloat(p.substr(colon + 1), y) ||
        !std::isfinite(x) || !std::isfinite(y) || x == 0.0f) {
      why = "place " + std::to_string(i) + " \"" + p + "\" is not a position text x:y (e.g. 264:380.005)";
      return false;
    }
    out[i] = p;
  }
  return true;
}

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
  int row = 0;
  for (auto [character, damage] : defend.upgrades)
    o.characters_additional.push_back({++row, kOpponentId, character, 100, damage, "active", 0});
  // As the server answers: the rows travel as an Items-form text inside the record.
  o.character_status = protocol::Dump(protocol::Items(o.characters_additional));
  return protocol::Dump(protocol::ToJson(o));
}

BattleResult RunBattle(const Matchup& m, int matchupIndex, std::uint64_t runSeed, int number, double limitSeconds) {
  BattleResult result;
  result.matchup = matchupIndex;
  result.number = number;
  result.seed = BattleSeed(runSeed, number);
  if (m.defend.fighters() == 0 || m.attack.fighters() == 0) {
    // Nobody to beat, or nobody to attack with: decided before the scene would start.
    result.outcome = m.defend.fighters() == 0 && m.attack.fighters() > 0 ? 1 : 0;
    return result;
  }

  EngineOptions eo;
  eo.echoLog = false;
  eo.seed = runSeed;
  Engine e(eo);
  e.EmplaceService<BattleSeries>(runSeed, number - 1);
  const std::string answer = OpponentAnswer(m.defend);
  e.EmplaceService<OpponentSource>().answer = [answer](int) { return std::optional<std::string>(answer); };

  // The player's side as the menu leaves it: squad slots, formation, and the catalog with the upgrades.
  PlayerPrefs prefs(e);
  bool customPlaces = false;
  for (int i = 0; i < 6; ++i) {
    const auto slot = static_cast<std::size_t>(i);
    if (m.attack.squad[slot] != 0) prefs.SetInt(keys::Card(i), m.attack.squad[slot]);
    customPlaces = customPlaces || !m.attack.formation[slot].empty();
  }
  if (customPlaces) {
    prefs.SetInt(keys::kCustomPos, 1);
    for (int i = 0; i < 6; ++i) {
      const auto& place = m.attack.formation[static_cast<std::size_t>(i)];
      prefs.SetString(keys::CharPosition(i), place.empty() ? protocol::kDefaultPositions[static_cast<std::size_t>(i)] : place);
    }
  }
  {
    // The catalog that outlives the menu, its loads done: it is not started again here.
    auto& holder = e.CreateObject("CharacterDatabase");
    holder.SetActive(false);
    auto* catalog = holder.AddComponent<CharacterDatabase>();
    catalog->characters = JsonHelper::FromJson<Character>(CharacterDatabase::BuiltInCatalogJson());
    catalog->characterAdditionalStats.emplace();
    int row = 0;
    for (auto [character, damage] : m.attack.upgrades)
      catalog->characterAdditionalStats->push_back({++row, kOpponentId + 1, character, 100, damage, "active", 0});
    catalog->DB_LOADED = catalog->DB_LOADED_STAT = true;
    CharacterDatabase::instance(e) = Ref<CharacterDatabase>(catalog);
    e.DontDestroyOnLoad(holder);
  }

  RegisterBattleScene(e);
  e.LoadScene(kBattleScene);
  Spawner* spawner = nullptr;
  for (int frame = 0; frame < 10 && !(spawner && spawner->spawned()); ++frame) {
    e.Tick();
    spawner = Spawner::instance(e).get();
  }
  if (!spawner || !spawner->spawned()) return result;

  const double t0 = e.time().time();
  std::unordered_map<const GameObject*, double> pushedAt, truckHitAt;
  for (bomb* b : e.FindObjectsOfType<bomb>())
    b->onPushed.AddListener([&](GameObject& o) { pushedAt[&o] = e.time().time(); });
  const int attackers = static_cast<int>(spawner->listPenyerang->size());
  const int defenders = static_cast<int>(spawner->Bertahan.size());
  int attackerDeaths = 0, defenderDeaths = 0;
  auto watch = [&](FighterBase* f, bool attacker, int character) {
    if (!f) return;
    const GameObject* me = &f->gameObject();
    if (auto* health = f->gameObject().GetComponentInParent<melee::HealthController>())
      health->onReceiveDamage.AddListener([&, me](const melee::Damage& d) {
        if (GameObject* s = d.sender.get(); s && s->GetComponent<carMove>()) truckHitAt[me] = e.time().time();
      });
    f->onDeathReported.AddListener([&, me, attacker, character](const melee::Damage& d) {
      const double now = e.time().time();
      Death death{attacker, character, now - t0, Cause::Fight};
      GameObject* s = d.sender.get();
      if (s && s->GetComponent<carMove>()) {
        death.cause = Cause::Truck;
      } else if (s && s->GetComponent<GroundChecker>()) {
        auto pushed = pushedAt.find(me);
        if (truckHitAt.count(me)) death.cause = Cause::Truck;
        else if (pushed != pushedAt.end() && now - pushed->second <= kBombBlameSeconds) death.cause = Cause::Bomb;
        else death.cause = Cause::Ground;
      }
      result.deaths.push_back(death);
      (attacker ? attackerDeaths : defenderDeaths) += 1;
      // The first side wiped out decides the battle, as the battle controller counts it.
      if (result.outcome < 0 && (attackerDeaths >= attackers || defenderDeaths >= defenders)) {
        result.outcome = defenderDeaths >= defenders ? 1 : 0;
        result.seconds = now - t0;
      }
    });
  };
  for (int i = 0; i < attackers; ++i) {
    GameObject* o = (*spawner->listPenyerang)[static_cast<std::size_t>(i)].get();
    const int slot = spawner->attackerSlots()[static_cast<std::size_t>(i)];
    if (o) watch(o->GetComponent<FighterBase>(), true, m.attack.squad[static_cast<std::size_t>(slot)]);
  }
  for (auto& d : spawner->Bertahan) {
    if (!d) continue;
    int character = 0;
    const std::string& name = d->gameObject().name();
    ParseInt(name.substr(name.rfind('_') + 1), character);
    watch(d.get(), false, character);
  }
  while (result.outcome < 0 && e.time().time() - t0 < limitSeconds) e.Tick();
  if (result.outcome < 0) result.seconds = e.time().time() - t0;
  return result;
}

}  // namespace brawl::app::sim
