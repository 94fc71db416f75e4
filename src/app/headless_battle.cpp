// Setting up a headless battle.
#include "app/headless_battle.h"

#include "account/pref_keys.h"
#include "battle/battle_seed.h"
#include "battle/opponent_source.h"
#include "battle/spawner.h"
#include "collection/character_database.h"
#include "content/battle/battle_scene.h"
#include "formation/attack_formation.h"
#include "platform/core/engine.h"
#include "platform/net/json_mapper.h"
#include "platform/store/player_prefs.h"
#include "protocol/endpoints.h"

namespace brawl::app {
namespace {
// The ids that stand for the two players when no game manager chose them.
constexpr int kOpponentId = 100;
}  // namespace

// Puts in place by hand what the scene reads when it starts: the series, the opponent's answer,
// the preferences and the catalog. All of it has to be there before LoadScene.
Spawner* StartHeadlessBattle(Engine& e, const HeadlessBattle& b) {
  // battleNumber counts from 1 and the series is given one less: battle 3 passes 2.
  e.EmplaceService<BattleSeries>(b.runSeed, b.battleNumber - 1);
  const std::string answer = b.opponentAnswer;
  // The lambda owns its copy of the text, so it does not depend on how long the caller keeps the
  // battle struct. Its argument is ignored: whichever id is asked for gets this answer.
  e.EmplaceService<OpponentSource>().answer = [answer](int) { return std::optional<std::string>(answer); };

  PlayerPrefs prefs(e);
  bool customPlaces = false;
  for (int i = 0; i < 6; ++i) {
    const auto slot = static_cast<std::size_t>(i);
    if (b.squad[slot] != 0) prefs.SetInt(keys::Card(i), b.squad[slot]);
    customPlaces = customPlaces || !b.customPositions[slot].empty();
    if (!b.attackFormation[slot].empty()) attack_formation::Store(e, std::to_string(i), b.attackFormation[slot]);
  }
  // One custom place switches the whole formation over, so all six slots are written and the empty
  // ones get their default place.
  if (customPlaces) {
    prefs.SetInt(keys::kCustomPos, 1);
    for (int i = 0; i < 6; ++i) {
      const auto& place = b.customPositions[static_cast<std::size_t>(i)];
      prefs.SetString(keys::CharPosition(i),
                      place.empty() ? protocol::kDefaultPositions[static_cast<std::size_t>(i)] : place);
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
    for (auto [character, damage] : b.upgrades)
      catalog->characterAdditionalStats->push_back({++row, kOpponentId + 1, character, 100, damage, "active", 0});
    // No load runs here to raise these flags, so they are set by hand; RunPlay waits for the same
    // pair.
    catalog->DB_LOADED = catalog->DB_LOADED_STAT = true;
    CharacterDatabase::instance(e) = Ref<CharacterDatabase>(catalog);
    e.DontDestroyOnLoad(holder);
  }

  RegisterBattleScene(e);
  e.LoadScene(kBattleScene);
  Spawner* spawner = nullptr;
  // The controller may appear only after some frames, so it is looked up again after each tick,
  // for ten ticks at most.
  for (int frame = 0; frame < 10 && !(spawner && spawner->spawned()); ++frame) {
    e.Tick();
    spawner = Spawner::instance(e).get();
  }
  return spawner && spawner->spawned() ? spawner : nullptr;
}

}  // namespace brawl::app
