// A battle's result: the report checked, the open battle it settles found, the result cap and the defender's shield
// applied, then the coins moved, the history row written and a school won. One transaction, four stages.
#include <algorithm>
#include <cstdint>

#include "server/rules/game.h"
#include "server/rules/tables.h"

namespace brawl::rules {

using store::Mode;
using store::Rows;
using store::Tx;

// What one report carries from stage to stage.
struct Game::Report {
  // As sent.
  const std::string& token;
  int attacker = 0;
  int defender = 0;  // as sent (0: the random pick, or the school's owner), then the one the battle was against
  int result = 0;    // 1 won, 0 lost
  std::optional<int> school_id{};
  std::int64_t now = 0;
  // The open battle (id, defender, the schools the defender owned when it began), and the school's owner.
  Rows battle{};
  int school_owner = 0;
  // The balances, locked, and whether the defender is shielded.
  int attacker_coin = 0, defender_coin = 0;
  bool shielded = false;
};

Player Game::send_result(const std::string& token, int penyerang_id, int bertahan_id, int result,
                         std::optional<int> school_id) {
  Report report{token, penyerang_id, bertahan_id, result, school_id};
  validate(report);
  report.now = static_cast<std::int64_t>(opt_.now());
  auto tx = store_.begin(Mode::Write);
  require_player_session(*tx, token, penyerang_id);
  // First of all: every report and battle open of this attacker waits here for the one before to end, so the checks
  // below (an open battle, the result cap) see everything that one wrote.
  tx->lock_key(kBattleLock, penyerang_id);
  if (!player_exists(*tx, penyerang_id)) throw RuleError(404, "no such player");
  find_open_battle(*tx, report);
  cap_and_shield(*tx, report);
  settle(*tx, report);
  auto me = tx->query("SELECT id, name, coin FROM players WHERE id = $1", {v(penyerang_id)});
  tx->after_commit([this] { settled_.fetch_add(1, std::memory_order_relaxed); });
  tx->commit();
  return player_from(me.at(0));
}

void Game::validate(const Report& r) {
  if (r.attacker <= 0) throw RuleError(400, "penyerang_id must be a positive player id");
  if (r.defender < 0) throw RuleError(400, "bertahan_id must be 0 or a player id");
  if (r.result != 0 && r.result != 1) throw RuleError(400, "result must be 1 (won) or 0 (lost)");
  if (r.school_id && *r.school_id <= 0) throw RuleError(400, "school_id must be a school id");
}

void Game::find_open_battle(Tx& tx, Report& r) {
  if (r.school_id) {
    auto s = tx.query(std::string("SELECT player_id FROM schools WHERE id = $1") + tx.for_update(), {v(*r.school_id)});
    if (s.empty()) throw RuleError(400, "school_id is not a school");
    r.school_owner = static_cast<int>(s[0].i(0));
  }
  if (r.defender == 0 && r.school_id) r.defender = r.school_owner;
  if (r.defender == 0 && !r.school_id && !r.token.empty()) {
    // A random battle is reported with defender 0: it is the player's latest pick (the defender last fetched).
    r.battle =
        tx.query(std::string("SELECT id, defender_id, schools FROM battles WHERE attacker_id = $1 AND settled_at = 0"
                             " AND opened_at > $2 ORDER BY opened_at DESC, id DESC LIMIT 1") +
                     tx.for_update(),
                 {v(r.attacker), r.now - opt_.battle_ttl_s});
    if (!r.battle.empty()) r.defender = static_cast<int>(r.battle[0].i(1));
  }
  if (r.defender == r.attacker) throw RuleError(400, "a player cannot attack themselves");
  if (r.defender != 0 && !player_exists(tx, r.defender)) throw RuleError(400, "bertahan_id is not a player");
  if (!opt_.require_session) return;

  // Only a battle this player was served settles, and only once.
  if (r.battle.empty() && r.defender != 0)
    r.battle =
        tx.query(std::string("SELECT id, defender_id, schools FROM battles WHERE attacker_id = $1"
                             " AND settled_at = 0 AND defender_id = $2 AND opened_at > $3 ORDER BY id DESC LIMIT 1") +
                     tx.for_update(),
                 {v(r.attacker), v(r.defender), r.now - opt_.battle_ttl_s});
  if (r.battle.empty()) {
    // A report sent again (its answer was lost, or it was resent after a login refresh) is told apart from one
    // whose battle was never served or has expired, so the client knows its result is already in.
    if (r.defender != 0 &&
        !tx.query("SELECT 1 FROM battles WHERE attacker_id = $1 AND defender_id = $2 AND settled_at > $3",
                  {v(r.attacker), v(r.defender), r.now - opt_.battle_ttl_s})
             .empty())
      throw RuleError(409, "this battle's result is already settled");
    throw RuleError(409, "no open battle against this defender: fetch the defender before reporting a result");
  }
  std::string needle(1, ',');
  needle += std::to_string(r.school_id.value_or(0));
  needle += ',';
  if (r.school_id && r.battle[0].s(2).find(needle) == std::string::npos)
    throw RuleError(400, "school_id is not a school the defender owned when the battle began");
}

void Game::cap_and_shield(Tx& tx, Report& r) {
  // Lock both balances in id order so that crossing reports cannot deadlock.
  const int lo = std::min(r.attacker, r.defender == 0 ? r.attacker : r.defender);
  const int hi = std::max(r.attacker, r.defender);
  auto locked = tx.query(
      std::string("SELECT id, coin, shield_until FROM players WHERE id IN ($1, $2) ORDER BY id") + tx.for_update(),
      {v(lo), v(hi)});
  for (const auto& row : locked) {
    if (row.i(0) == r.attacker) r.attacker_coin = static_cast<int>(row.i(1));
    if (row.i(0) == r.defender) {
      r.defender_coin = static_cast<int>(row.i(1));
      r.shielded = row.i(2) > r.now;
    }
  }
  if (!opt_.require_session) return;
  // Counted in a statement of its own after the locks: at READ COMMITTED it sees every report that held them before.
  auto settled = tx.query("SELECT COUNT(*) FROM battles WHERE attacker_id = $1 AND settled_at > $2",
                          {v(r.attacker), r.now - opt_.result_window_s});
  if (settled.at(0).i(0) >= opt_.result_cap)
    throw RuleError(429, "too many results: at most " + std::to_string(opt_.result_cap) + " battles in " +
                             std::to_string(opt_.result_window_s / 60) + " minutes");
}

void Game::settle(Tx& tx, const Report& r) {
  if (opt_.require_session) {
    tx.query("UPDATE battles SET settled_at = $1 WHERE id = $2", {r.now, r.battle[0].i(0)});
    tx.query("DELETE FROM battles WHERE attacker_id = $1 AND settled_at > 0 AND settled_at <= $2",
             {v(r.attacker), r.now - opt_.result_window_s});
  }
  auto h = tx.query(
      "INSERT INTO history (penyerang_id, bertahan_id, result, school_id, date) VALUES ($1, $2, $3, $4, $5) RETURNING "
      "id",
      {v(r.attacker), v(r.defender), v(r.result), v(r.school_id.value_or(0)), stamp()});
  const int hid = static_cast<int>(h.at(0).i(0));
  if (r.result == 1) {
    ledger_.change(tx, r.attacker, r.attacker_coin, opt_.win_reward, reason::kAttackWin, hid);
    // A defender who just lost is shielded: what they can lose in a day is bounded.
    const int take = r.shielded ? 0 : std::min(r.defender_coin, opt_.win_take);
    if (r.defender != 0 && take > 0) ledger_.change(tx, r.defender, r.defender_coin, -take, reason::kDefenceLoss, hid);
    if (r.defender != 0 && !r.shielded)
      tx.query("UPDATE players SET shield_until = $1 WHERE id = $2", {r.now + opt_.shield_s, v(r.defender)});
    // The school changes hands only when its owner is the one who was beaten, and is shielded with its owner.
    if (r.school_id && r.school_owner == r.defender && !r.shielded)
      tx.query("UPDATE schools SET player_id = $1, owned_since = $2 WHERE id = $3",
               {v(r.attacker), stamp(), v(*r.school_id)});
  } else {
    // A loss takes what the attacker has, up to the stake, and the defender gains out of what was taken: a
    // penniless attacker losing on purpose moves nothing to a friend.
    const int stake = std::min(r.attacker_coin, opt_.attack_stake);
    if (stake > 0) ledger_.change(tx, r.attacker, r.attacker_coin, -stake, reason::kAttackStake, hid);
    const int gain = std::min(stake, opt_.defence_reward);
    if (r.defender != 0 && gain > 0) ledger_.change(tx, r.defender, r.defender_coin, gain, reason::kDefenceWin, hid);
  }
}

}  // namespace brawl::rules
