// Battles: a defender served to an attacker opens a battle that one result report settles (results.cpp); the
// schools and the battle history anyone may read.
#include <cstdint>
#include <random>

#include "protocol/json_writer.h"
#include "server/rules/game.h"
#include "server/rules/password.h"
#include "server/rules/tables.h"

namespace brawl::rules {

using store::Mode;
using store::Rows;
using store::Tx;

std::vector<School> Game::schools() {
  auto tx = store_.begin(Mode::Read);
  auto rows = tx->query(
      "SELECT s.id, s.player_id, s.name, s.owned_since, p.name FROM schools s JOIN players p ON p.id = s.player_id"
      " ORDER BY s.id");
  std::vector<School> out;
  for (const auto& r : rows)
    out.push_back({static_cast<int>(r.i(0)), static_cast<int>(r.i(1)), r.s(2), r.s(3), r.s(4)});
  return out;
}

void Game::open_battle(Tx& tx, const std::string& token, int attacker, int defender, bool is_random) {
  const auto now = static_cast<std::int64_t>(opt_.now());
  // A battle belongs to its player, not to the session it was served to: a player who logs in again (a refresh
  // after the session expired, another device) still reports it. The player's battle lock orders the opens and
  // reports of one player across processes.
  tx.lock_key(kBattleLock, attacker);
  const std::size_t expired =
      tx.query("DELETE FROM battles WHERE attacker_id = $1 AND settled_at = 0 AND opened_at <= $2 RETURNING id",
               {v(attacker), now - opt_.battle_ttl_s})
          .size();
  // A new random pick replaces the player's previous one: a random report (defender 0) settles the latest.
  std::size_t replaced = 0;
  if (is_random)
    replaced = tx.query(
                     "DELETE FROM battles WHERE attacker_id = $1 AND settled_at = 0 AND is_random = 1"
                     " AND defender_id <> $2 RETURNING id",
                     {v(attacker), v(defender)})
                   .size();
  std::string schools = ",";
  for (const auto& r : tx.query("SELECT id FROM schools WHERE player_id = $1 ORDER BY id", {v(defender)}))
    schools += r.s(0) + ",";
  auto open = tx.query("SELECT id FROM battles WHERE attacker_id = $1 AND settled_at = 0 AND defender_id = $2",
                       {v(attacker), v(defender)});
  if (!open.empty()) {
    // Fetching the same defender again renews the battle; a random pick stays one.
    tx.query("UPDATE battles SET opened_at = $1, schools = $2 WHERE id = $3", {now, schools, open[0].i(0)});
    if (is_random) tx.query("UPDATE battles SET is_random = 1 WHERE id = $1", {open[0].i(0)});
    count_battles(tx, 0, expired, replaced, 0);
    return;
  }
  // token_hash records the session it was served to; nothing looks a battle up by it.
  tx.query(
      "INSERT INTO battles (token_hash, attacker_id, defender_id, is_random, schools, opened_at, settled_at)"
      " VALUES ($1, $2, $3, $4, $5, $6, 0)",
      {token_digest(token), v(attacker), v(defender), v(is_random ? 1 : 0), schools, now});
  // A player keeps a handful of open battles; the oldest beyond them are dropped.
  const std::size_t crowded_out =
      tx.query(
            "DELETE FROM battles WHERE attacker_id = $1 AND settled_at = 0 AND id NOT IN (SELECT id FROM battles"
            " WHERE attacker_id = $1 AND settled_at = 0 ORDER BY id DESC LIMIT 8) RETURNING id",
            {v(attacker)})
          .size();
  count_battles(tx, 1, expired, replaced, crowded_out);
}

void Game::count_battles(Tx& tx, std::size_t served, std::size_t expired, std::size_t replaced,
                         std::size_t crowded_out) {
  if (served + expired + replaced + crowded_out == 0) return;
  tx.after_commit([=, this] {
    constexpr auto relaxed = std::memory_order_relaxed;
    served_.fetch_add(static_cast<long long>(served), relaxed);
    expired_.fetch_add(static_cast<long long>(expired), relaxed);
    replaced_.fetch_add(static_cast<long long>(replaced), relaxed);
    crowded_out_.fetch_add(static_cast<long long>(crowded_out), relaxed);
  });
}

Player Game::random_opponent(const std::string& token) {
  auto tx = store_.begin(Mode::Read);
  const int me = session_player(*tx, token);
  const auto now = static_cast<std::int64_t>(opt_.now());
  // A random point in the id range and the next player with a squad from there (wrapping): an index walk,
  // where ORDER BY RANDOM() would sort every player. Shielded players are passed by while anyone else qualifies.
  auto range = tx->query("SELECT MIN(player_id), MAX(player_id) FROM cards");
  Rows rows;
  if (!range.empty() && !range[0].null(0)) {
    const std::int64_t lo = range[0].i(0), hi = range[0].i(1);
    thread_local std::mt19937_64 rng{std::random_device{}()};
    const std::int64_t start = std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
    const char* from =
        "SELECT p.id, p.name, p.coin FROM cards c JOIN players p ON p.id = c.player_id"
        " WHERE c.player_id >= $1 AND c.squad_size > 0 AND c.player_id <> $2 AND p.shield_until <= $3"
        " ORDER BY c.player_id LIMIT 1";
    rows = tx->query(from, {start, v(me), now});
    if (rows.empty()) rows = tx->query(from, {lo, v(me), now});
    if (rows.empty()) rows = tx->query(from, {lo, v(me), std::int64_t{INT64_MAX}});
  }
  tx.reset();
  if (rows.empty()) return {};
  Player pick = player_from(rows[0]);
  if (me != 0) {
    auto w = store_.begin(Mode::Write);
    open_battle(*w, token, me, pick.id, true);
    w->commit();
  }
  return pick;
}

CardsBertahan Game::opponent(const std::string& token, int player_id) {
  check_player_id(player_id);
  std::optional<CardsBertahan> o;
  int me = 0;
  {
    auto tx = store_.begin(Mode::Read);
    o = read_defence(*tx, player_id);
    if (!o) throw RuleError(404, "no such player");
    if (!token.empty()) me = session_player(*tx, token);
  }
  if (me != 0 && me != player_id) {
    // The attacker's session now has a battle against this defender, which one result report settles.
    auto w = store_.begin(Mode::Write);
    open_battle(*w, token, me, player_id, false);
    w->commit();
  }
  return *o;
}

std::string Game::opponent_json(const std::string& token, int player_id) {
  check_player_id(player_id);
  std::string out;
  int me = 0;
  {
    auto tx = store_.begin(Mode::Read);
    auto rows = tx->query("SELECT defence FROM players WHERE id = $1", {v(player_id)});
    if (rows.empty()) throw RuleError(404, "no such player");
    out = rows[0].s(0);
    if (out.empty()) {  // never rewritten since the column came: read from the tables
      auto o = read_defence(*tx, player_id);
      if (!o) throw RuleError(404, "no such player");
      out = protocol::Dump(protocol::ToJson(*o));
    }
    if (!token.empty()) me = session_player(*tx, token);
  }
  if (me != 0 && me != player_id) {
    // The attacker's session now has a battle against this defender, which one result report settles.
    auto w = store_.begin(Mode::Write);
    open_battle(*w, token, me, player_id, false);
    w->commit();
  }
  return out;
}

std::vector<History> Game::history() {
  auto tx = store_.begin(Mode::Read);
  auto rows = tx->query(
      "SELECT h.id, h.penyerang_id, h.bertahan_id, h.result, h.date, COALESCE(a.name, ''), COALESCE(b.name, '')"
      " FROM history h LEFT JOIN players a ON a.id = h.penyerang_id LEFT JOIN players b ON b.id = h.bertahan_id"
      " ORDER BY h.id DESC LIMIT 50");
  std::vector<History> out;
  for (const auto& r : rows)
    out.push_back({static_cast<int>(r.i(0)), static_cast<int>(r.i(1)), static_cast<int>(r.i(2)),
                   static_cast<int>(r.i(3)), r.s(4), r.s(5), r.s(6)});
  return out;
}

}  // namespace brawl::rules
