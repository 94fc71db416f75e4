// A test game wired like the program against the stub server, with a game manager and the collection survivors.
#pragma once

#include "account/account_fixture.h"
#include "account/game_manager.h"
#include "account/pref_keys.h"
#include "platform/core/engine.h"
#include "platform/ui/widgets.h"

namespace brawl::testing {

struct CollectionFixture : AccountFixture {
  GameManager* gm = nullptr;
  explicit CollectionFixture(int playerId = 42, int coin = 0) {
    if (playerId) prefs->SetInt(keys::kPlayerId, playerId);
    prefs->SetInt(keys::kPlayerCoin, coin);
    gm = AddGameManager();
  }
  // Form fields of a recorded request, in order.
  using Form = std::vector<std::pair<std::string, std::string>>;
};

}  // namespace brawl::testing
