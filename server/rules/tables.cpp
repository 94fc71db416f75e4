// Reads of the tables that several of the rules share.
#include "server/rules/tables.h"

#include "protocol/json_writer.h"
#include "server/rules/game.h"

namespace brawl::rules {

using store::Tx;

// Turns rows of the players, cards, positions and status tables into the records the rules work
// with. The loaders run in the caller's transaction, so they see what it has already written and
// the locks it holds still count. read_defence sits on top: it joins the squad, the formation and
// the character stats into one defender record.
Player player_from(const store::Row& r) { return {static_cast<int>(r.i(0)), r.s(1), static_cast<int>(r.i(2))}; }

bool player_exists(Tx& tx, int player_id) {
  return player_id > 0 && !tx.query("SELECT 1 FROM players WHERE id = $1", {v(player_id)}).empty();
}

std::vector<CharacterStatus> load_statuses(Tx& tx, int player_id) {
  // The player test stands in the ON clause: in a WHERE it would drop the characters without an
  // upgrade row. With six characters and one upgraded, six rows come back, five of them with id 0.
  // An unknown player gets the plain catalog too, so existence has to be checked separately.
  auto rows = tx.query(
      "SELECT COALESCE(s.id, 0), $1, c.id, COALESCE(s.default_max_health, c.default_max_health),"
      " COALESCE(s.default_hit_value, c.default_hit_value), COALESCE(s.status, 'base'), COALESCE(s.index_card, 0)"
      " FROM characters c LEFT JOIN character_status s ON s.character_id = c.id AND s.player_id = $1"
      " ORDER BY c.id",
      {v(player_id)});
  std::vector<CharacterStatus> out;
  out.reserve(rows.size());
  for (const auto& r : rows)
    out.push_back({static_cast<int>(r.i(0)), static_cast<int>(r.i(1)), static_cast<int>(r.i(2)),
                   static_cast<int>(r.i(3)), static_cast<int>(r.i(4)), r.s(5), static_cast<int>(r.i(6))});
  return out;
}

std::optional<Cards> load_cards(Tx& tx, int player_id) {
  auto rows =
      tx.query("SELECT id, player_id, card_0, card_1, card_2, card_3, card_4, card_5 FROM cards WHERE player_id = $1",
               {v(player_id)});
  if (rows.empty()) return std::nullopt;
  Cards c;
  c.id = static_cast<int>(rows[0].i(0));
  c.player_id = static_cast<int>(rows[0].i(1));
  // Columns 0 and 1 are the ids, so slot k is column k + 2, up to column 7 for slot 5.
  for (int k = 0; k < 6; ++k) CardSlot(c, k) = static_cast<int>(rows[0].i(static_cast<std::size_t>(k) + 2));
  return c;
}

std::optional<CardsBertahan> read_defence(Tx& tx, int player_id) {
  auto c = load_cards(tx, player_id);
  if (!c) return std::nullopt;
  CardsBertahan o;
  o.cards = *c;
  auto rows = tx.query(
      "SELECT id, player_id, card_0, card_1, card_2, card_3, card_4, card_5 FROM positions WHERE player_id = $1",
      {v(player_id)});
  // A missing formation is no failure, unlike a missing squad: the position part keeps its initial
  // values.
  if (!rows.empty()) {
    o.position.id = static_cast<int>(rows[0].i(0));
    o.position.player_id = static_cast<int>(rows[0].i(1));
    for (int k = 0; k < 6; ++k) PositionSlot(o.position, k) = rows[0].s(static_cast<std::size_t>(k) + 2);
  }
  o.characters_additional = load_statuses(tx, player_id);
  // Made from the list filled just above, so the text and the list carry the same stats.
  o.character_status = protocol::Dump(protocol::Items(o.characters_additional));
  return o;
}

void check_player_id(int player_id) {
  if (player_id <= 0) throw RuleError(400, "player_id must be a positive player id");
}

}  // namespace brawl::rules
