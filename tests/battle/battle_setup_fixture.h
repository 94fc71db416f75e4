// The battle scene against the stub server, entered as from the menu: game manager and catalog kept, squad in the
// preference store, the opponent chosen.
#pragma once

#include <array>
#include <string>

#include "account/account_fixture.h"
#include "account/game_manager.h"
#include "account/pref_keys.h"
#include "battle/character_property.h"
#include "battle/player_property.h"
#include "battle/spawner.h"
#include "collection/character_database.h"
#include "content/battle/battle_scene.h"
#include "platform/core/engine.h"
#include "platform/ui/widgets.h"

namespace brawl::testing {

// An opponent record as the server sends it.
inline std::string Opponent(std::array<int, 6> cards, std::array<const char*, 6> positions = {},
                            std::string upgrades = "") {
  // The record is written as text piece by piece. The caller's upgrades go in as ready JSON rows,
  // separated by commas and with plain quotes, because the escaping happens further down.
  std::string out = R"({"cards":{"id":1,"player_id":77)";
  for (int i = 0; i < 6; ++i)
    out += ",\"card_" + std::to_string(i) + "\":" + std::to_string(cards[static_cast<std::size_t>(i)]);
  out += R"(},"position":{"id":1,"player_id":77)";
  for (int i = 0; i < 6; ++i) {
    const char* p = positions[static_cast<std::size_t>(i)];
    // A null entry, which is the default for all six slots, is sent as an empty text and not left
    // out.
    out += ",\"card_" + std::to_string(i) + "\":\"" + (p ? p : "") + "\"";
  }
  std::string items = "{\"Items\":[" + upgrades + "]}";
  // The status is JSON carried inside a JSON string, so its quotes need a backslash or the outer
  // text would end early. Only quotes are escaped, so the rows must not contain backslashes or
  // line breaks.
  std::string escaped;
  for (char ch : items) {
    if (ch == '"') escaped += '\\';
    escaped += ch;
  }
  return out + R"(},"character_status":")" + escaped + "\"}";
}

// The constructor prepares the preferences, the kept objects, the scenes and the reply to the
// result. A test still has to stub the opponent request itself before it calls Enter.
struct BattleFixture : AccountFixture {
  GameManager* gm = nullptr;
  CharacterDatabase* catalog = nullptr;

  explicit BattleFixture(std::array<int, 6> squad, const std::string& mode = "random", std::uint64_t seed = 1)
      : AccountFixture(seed) {
    prefs->SetInt(keys::kPlayerId, 42);
    prefs->SetInt(keys::kPlayerCoin, 500);
    prefs->SetString(keys::kGameMode, mode);
    prefs->SetInt(keys::kLastSelectedSchoolPlayerId, 77);
    prefs->SetInt(keys::kLastSelectedSchool, 5);
    // A negative card leaves its key unset, whereas 0 is stored like other ids.
    for (int i = 0; i < 6; ++i)
      if (squad[static_cast<std::size_t>(i)] >= 0) prefs->SetInt(keys::Card(i), squad[static_cast<std::size_t>(i)]);
    stub.Reply("/players/sendresult", StubReply::Json(R"({"id":42,"name":"Budi","coin":600})"));
    Engine& e = game.engine();
    {
      Engine::BuildScope scope(e);
      gm = AddGameManager();
      catalog = e.CreateObject("CharacterDatabase").AddComponent<CharacterDatabase>();
    }
    e.RegisterScene(0, "Menu", [](Engine& en) { en.CreateObject("MenuMarker"); });
    RegisterBattleScene(e);
  }

  // Asks for the current instance at each call, so the result is not to be kept across a scene
  // change.
  Spawner* spawner() { return Spawner::instance(game.engine()).get(); }
  // Enters the battle scene and runs until both teams stand on the field (or the opponent request ended).
  bool Enter() {
    game.LoadScene(kBattleScene);
    game.RunFrames(1);
    // Either ending satisfies the wait, so a true result does not prove that the teams exist;
    // callers check spawned() as well.
    return RunUntil([&] { return spawner() && (spawner()->spawned() || Active(battle::kBackPanel)); });
  }
  bool Active(const char* name) {
    GameObject* o = game.Find(name);
    // An object that does not exist and one hidden by an inactive parent both count as not active.
    return o && o->activeInHierarchy();
  }
  double Now() { return game->time().time(); }
};

}  // namespace brawl::testing
