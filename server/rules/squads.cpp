// Squads and upgrades: the six card slots, the character catalog, upgrades bought with coins, and the defender
// record kept beside each player for the attackers who fetch it.
#include <algorithm>

#include "protocol/endpoints.h"
#include "protocol/json_writer.h"
#include "server/rules/game.h"
#include "server/rules/tables.h"

namespace brawl::rules {

using store::Mode;
using store::Tx;
using store::Value;

void Game::refresh_defence(Tx& tx, int player_id) {
  // The player's row first: a write of the squad and an upgrade running at once for one player otherwise each
  // read the other's rows as they were before it committed, and the later one kept a record missing the other.
  // Holding the row, the reads below see whatever committed before us.
  tx.query(std::string("SELECT id FROM players WHERE id = $1") + tx.for_update(), {v(player_id)});
  auto o = read_defence(tx, player_id);
  if (!o) return;
  tx.query("UPDATE players SET defence = $1 WHERE id = $2", {protocol::Dump(protocol::ToJson(*o)), v(player_id)});
}

Cards Game::cards(int player_id) {
  check_player_id(player_id);
  auto tx = store_.begin(Mode::Read);
  auto c = load_cards(*tx, player_id);
  if (!c) throw RuleError(404, "no such player");
  return *c;
}

Cards Game::submit_cards(const std::string& token, int player_id, const std::array<std::optional<int>, 6>& slots) {
  check_player_id(player_id);
  auto tx = store_.begin(Mode::Write);
  require_player_session(*tx, token, player_id);
  auto current = load_cards(*tx, player_id);
  if (!current) throw RuleError(404, "no such player");
  auto known = tx->query("SELECT id FROM characters");
  for (int k = 0; k < 6; ++k) {
    if (!slots[static_cast<std::size_t>(k)]) continue;  // a slot not sent keeps its character
    int c = *slots[static_cast<std::size_t>(k)];
    bool ok = c == 0 || std::any_of(known.begin(), known.end(), [&](const auto& r) { return r.i(0) == c; });
    if (!ok)
      throw RuleError(400,
                      std::string(protocol::field::kCardSlot[static_cast<std::size_t>(k)]) + " is not a character id");
    CardSlot(*current, k) = c;
  }
  std::vector<Value> p;
  int squad_size = 0;
  for (int k = 0; k < 6; ++k) {
    p.emplace_back(v(CardSlot(*current, k)));
    if (CardSlot(*current, k) != 0) ++squad_size;
  }
  p.emplace_back(v(squad_size));
  p.emplace_back(v(player_id));
  tx->query(
      "UPDATE cards SET card_0 = $1, card_1 = $2, card_2 = $3, card_3 = $4, card_4 = $5, card_5 = $6,"
      " squad_size = $7 WHERE player_id = $8",
      p);
  refresh_defence(*tx, player_id);
  tx->commit();
  return *current;
}

std::vector<Character> Game::characters() {
  auto tx = store_.begin(Mode::Read);
  auto rows = tx->query(
      "SELECT id, name, default_max_health, default_hit_value, icon, resource_name FROM characters ORDER BY id");
  std::vector<Character> out;
  for (const auto& r : rows)
    out.push_back(
        {static_cast<int>(r.i(0)), r.s(1), static_cast<int>(r.i(2)), static_cast<int>(r.i(3)), r.s(4), r.s(5)});
  return out;
}

std::vector<CharacterStatus> Game::statuses(int player_id) {
  check_player_id(player_id);
  auto tx = store_.begin(Mode::Read);
  if (!player_exists(*tx, player_id)) throw RuleError(404, "no such player");
  return load_statuses(*tx, player_id);
}

std::vector<CharacterStatus> Game::upgrade(const std::string& token, int player_id, int character_id) {
  check_player_id(player_id);
  auto tx = store_.begin(Mode::Write);
  require_player_session(*tx, token, player_id);
  auto ch = tx->query("SELECT default_max_health, default_hit_value FROM characters WHERE id = $1", {v(character_id)});
  if (ch.empty()) throw RuleError(400, "character_id is not a character id");
  auto rows = tx->query(std::string("SELECT coin FROM players WHERE id = $1") + tx->for_update(), {v(player_id)});
  if (rows.empty()) throw RuleError(404, "no such player");
  const int coin = static_cast<int>(rows[0].i(0));
  if (coin < opt_.upgrade_cost) throw RuleError(402, "not enough coins");
  ledger_.change(*tx, player_id, coin, -opt_.upgrade_cost, reason::kUpgrade, character_id);
  tx->query(
      "INSERT INTO character_status (player_id, character_id, default_max_health, default_hit_value, status,"
      " index_card) VALUES ($1, $2, $3, $4, 'active', 0) ON CONFLICT (player_id, character_id)"
      " DO UPDATE SET default_hit_value = character_status.default_hit_value + 1",
      {v(player_id), v(character_id), ch[0].i(0), ch[0].i(1) + 1});
  auto out = load_statuses(*tx, player_id);
  refresh_defence(*tx, player_id);
  tx->commit();
  return out;
}

}  // namespace brawl::rules
