// Reads of the tables that several of the rules share: players, squads, formations, upgrades, the defender record.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "protocol/records.h"
#include "server/store/store.h"

namespace brawl::rules {

// Longest texts a request may carry into the rules.
inline constexpr std::size_t kMaxName = 64, kMaxEmail = 254, kMaxPassword = 128, kMaxToken = 128;

// A bound integer parameter.
inline std::int64_t v(int x) { return x; }

// A player from the columns id, name, coin.
Player player_from(const store::Row& r);

bool player_exists(store::Tx& tx, int player_id);

// Every catalog character's stats for the player: its upgrade row, or (never upgraded) the catalog's own values
// in a row of id 0, so the upgrade screen and the battle show and deal what the character really deals.
std::vector<CharacterStatus> load_statuses(store::Tx& tx, int player_id);

std::optional<Cards> load_cards(store::Tx& tx, int player_id);

// The defender record from the tables; the status rows travel as an Items-form text inside it.
std::optional<CardsBertahan> read_defence(store::Tx& tx, int player_id);

// Throws a 400 RuleError for a player id that cannot name a player.
void check_player_id(int player_id);

}  // namespace brawl::rules
