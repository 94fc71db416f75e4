// Each operation is one transaction: checks, the balance change, its ledger row and what it pays for.
#include "server/rules/game.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdint>
#include <random>

#include "protocol/endpoints.h"
#include "protocol/json_writer.h"
#include "server/rules/validate.h"

namespace brawl::rules {

using store::Mode;
using store::Rows;
using store::Tx;
using store::Value;

namespace {

constexpr std::size_t kMaxName = 64, kMaxEmail = 254, kMaxPassword = 128, kMaxToken = 128;

std::int64_t v(int x) { return x; }

Player player_from(const store::Row& r) { return {static_cast<int>(r.i(0)), r.s(1), static_cast<int>(r.i(2))}; }

// Every catalog character's stats for the player: its upgrade row, or (never upgraded) the catalog's own values
// in a row of id 0, so the upgrade screen and the battle show and deal what the character really deals.
std::vector<CharacterStatus> load_statuses(Tx& tx, int player_id) {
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
  for (int k = 0; k < 6; ++k) CardSlot(c, k) = static_cast<int>(rows[0].i(static_cast<std::size_t>(k) + 2));
  return c;
}

bool player_exists(Tx& tx, int player_id) {
  return player_id > 0 && !tx.query("SELECT 1 FROM players WHERE id = $1", {v(player_id)}).empty();
}

// The defender record from the tables; the status rows travel as an Items-form text inside it.
std::optional<CardsBertahan> read_defence(Tx& tx, int player_id) {
  auto c = load_cards(tx, player_id);
  if (!c) return std::nullopt;
  CardsBertahan o;
  o.cards = *c;
  auto rows = tx.query(
      "SELECT id, player_id, card_0, card_1, card_2, card_3, card_4, card_5 FROM positions WHERE player_id = $1",
      {v(player_id)});
  if (!rows.empty()) {
    o.position.id = static_cast<int>(rows[0].i(0));
    o.position.player_id = static_cast<int>(rows[0].i(1));
    for (int k = 0; k < 6; ++k) PositionSlot(o.position, k) = rows[0].s(static_cast<std::size_t>(k) + 2);
  }
  o.characters_additional = load_statuses(tx, player_id);
  o.character_status = protocol::Dump(protocol::Items(o.characters_additional));
  return o;
}

void check_player_id(int player_id) {
  if (player_id <= 0) throw RuleError(400, "player_id must be a positive player id");
}

}  // namespace

std::string format_time(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

Game::Game(store::Store& store, GameOptions options) : store_(store), opt_(std::move(options)) {}

void Game::refresh_defence(Tx& tx, int player_id) {
  // The player's row first: a write of the squad and an upgrade running at once for one player otherwise each
  // read the other's rows as they were before it committed, and the later one kept a record missing the other.
  // Holding the row, the reads below see whatever committed before us.
  tx.query(std::string("SELECT id FROM players WHERE id = $1") + tx.for_update(), {v(player_id)});
  auto o = read_defence(tx, player_id);
  if (!o) return;
  tx.query("UPDATE players SET defence = $1 WHERE id = $2", {protocol::Dump(protocol::ToJson(*o)), v(player_id)});
}

std::string Game::stamp() const { return format_time(opt_.now()); }

void Game::change_coins(Tx& tx, int player_id, int current, int delta, const char* why, int ref) {
  const std::int64_t next = static_cast<std::int64_t>(current) + delta;
  if (next < 0) throw RuleError(402, "not enough coins");
  if (next > INT32_MAX) throw RuleError(409, "balance would overflow");
  tx.query("UPDATE players SET coin = $1 WHERE id = $2", {next, v(player_id)});
  tx.query("INSERT INTO ledger (player_id, delta, balance, reason, ref_id, created_at) VALUES ($1, $2, $3, $4, $5, $6)",
           {v(player_id), v(delta), next, std::string(why), v(ref), stamp()});
}

int Game::session_player(Tx& tx, const std::string& token) {
  if (token.empty() || token.size() > kMaxToken) return 0;
  auto rows = tx.query("SELECT player_id FROM sessions WHERE token_hash = $1 AND expires_at > $2",
                       {token_digest(token), static_cast<std::int64_t>(opt_.now())});
  return rows.empty() ? 0 : static_cast<int>(rows[0].i(0));
}

int Game::session_player(const std::string& token) {
  auto tx = store_.begin(Mode::Read);
  return session_player(*tx, token);
}

void Game::require_player_session(Tx& tx, const std::string& token, int player_id) {
  if (!opt_.require_session) return;
  int who = session_player(tx, token);
  if (who == 0) throw RuleError(401, "no valid session: log in first");
  if (who != player_id) throw RuleError(401, "the session belongs to another player");
}

std::string Game::create_session(Tx& tx, int player_id) {
  const auto now = static_cast<std::int64_t>(opt_.now());
  tx.query("DELETE FROM sessions WHERE player_id = $1 AND expires_at <= $2", {v(player_id), now});
  // Keep a bounded number of live sessions per player; every login makes a new one.
  tx.query(
      "DELETE FROM sessions WHERE player_id = $1 AND token_hash NOT IN (SELECT token_hash FROM sessions"
      " WHERE player_id = $1 ORDER BY expires_at DESC LIMIT $2)",
      {v(player_id), v(std::max(0, opt_.sessions_per_player - 1))});
  std::string token = new_session_token();
  tx.query("INSERT INTO sessions (token_hash, player_id, expires_at, opponent_id) VALUES ($1, $2, $3, 0)",
           {token_digest(token), v(player_id), now + opt_.session_ttl_s});
  return token;
}

Login Game::signup(const std::string& email, const std::string& name, const std::string& password,
                   const std::string& address) {
  if (email.empty() || !is_clean_text(email, kMaxEmail) || email.find('@') == std::string::npos ||
      email.find(' ') != std::string::npos)
    throw RuleError(400, "email must be an address of at most 254 characters");
  if (!is_clean_text(name, kMaxName)) throw RuleError(400, "name must be printable text of at most 64 bytes");
  if (password.empty() || !is_clean_text(password, kMaxPassword))
    throw RuleError(400, "password must be 1 to 128 printable characters");
  if (!address.empty()) {
    // Counted before the hash, so a flood of sign-ups from one address costs a hash each only up to the limit; once
    // over it, a read answers (no write per refused sign-up).
    const std::string key = "a:" + token_digest(address);
    if (const int wait = held(kSignupCounts, key, opt_.signups_per_address, opt_.signup_window_s); wait > 0)
      throw RuleError(429, "too many sign-ups from this address: try again in " + std::to_string(wait) + " s", wait);
    auto tx = store_.begin(Mode::Write);
    const Tally t = tally(*tx, kSignupCounts, key, opt_.signup_window_s);
    if (t.count > opt_.signups_per_address)
      throw RuleError(429, "too many sign-ups from this address: try again in " + std::to_string(t.wait_s) + " s",
                      t.wait_s);  // rolled back: a refused sign-up is not counted
    tx->commit();
  }
  const std::string hash = hash_password(password, opt_.hash_cost);
  auto tx = store_.begin(Mode::Write);
  int id = 0;
  try {
    auto rows = tx->query(
        "INSERT INTO players (email, name, password_hash, coin, created_at) VALUES ($1, $2, $3, 0, $4) RETURNING id",
        {email, name, hash, stamp()});
    id = static_cast<int>(rows.at(0).i(0));
  } catch (const store::UniqueViolation&) {
    throw RuleError(409, "email is already registered");
  }
  // The game sends the name as typed, empty included; an empty one gets a name (the client keeps the answer's).
  std::string shown = name.empty() ? "Pemain " + std::to_string(id) : name;
  if (name.empty()) tx->query("UPDATE players SET name = $1 WHERE id = $2", {shown, v(id)});
  change_coins(*tx, id, 0, opt_.starting_coins, reason::kSignupGrant, 0);
  tx->query("INSERT INTO cards (player_id) VALUES ($1)", {v(id)});
  std::vector<Value> pos{v(id)};
  for (const char* p : protocol::kDefaultPositions) pos.emplace_back(std::string(p));
  tx->query(
      "INSERT INTO positions (player_id, card_0, card_1, card_2, card_3, card_4, card_5)"
      " VALUES ($1, $2, $3, $4, $5, $6, $7)",
      pos);
  refresh_defence(*tx, id);
  std::string token = create_session(*tx, id);
  tx->commit();
  spdlog::info("signup player_id={}", id);
  return {{id, shown, email, password, opt_.starting_coins}, token};
}

const Game::CountTable Game::kLoginFailures{"login_failures", "failures"};
const Game::CountTable Game::kSignupCounts{"signup_counts", "signups"};

Game::Tally Game::tally(Tx& tx, const CountTable& table, const std::string& key, int window_s) {
  const std::int64_t now = opt_.now(), ended = now - window_s;
  const std::string t = table.name, c = table.column;
  // The upsert locks the key's row to the end of the transaction, so attempts racing for one key count one after
  // another: each sees the count with every earlier one in it.
  auto rows =
      tx.query("INSERT INTO " + t + " (key, " + c +
                   ", window_start) VALUES ($1, 1, $2) ON CONFLICT (key) DO UPDATE SET " + c + " = CASE WHEN " + t +
                   ".window_start <= $3 THEN 1 ELSE " + t + "." + c + " + 1 END," + " window_start = CASE WHEN " + t +
                   ".window_start <= $3 THEN $2 ELSE " + t + ".window_start END" + " RETURNING " + c + ", window_start",
               {key, now, ended});
  // A few counts whose window ended are dropped, so the table stays bounded. Rows another attempt holds are passed
  // by, so two of these never wait on each other.
  tx.query("DELETE FROM " + t + " WHERE key IN (SELECT key FROM " + t +
               " WHERE window_start <= $1 ORDER BY window_start LIMIT 64" +
               (tx.dialect() == store::Dialect::Postgres ? " FOR UPDATE SKIP LOCKED" : "") + ")",
           {ended});
  const std::int64_t end = rows.at(0).i(1) + window_s;
  return {static_cast<int>(rows.at(0).i(0)), static_cast<int>(std::max<std::int64_t>(1, end - now))};
}

int Game::held(const CountTable& table, const std::string& key, int limit, int window_s) {
  auto tx = store_.begin(Mode::Read);
  return held(*tx, table, key, limit, window_s);
}

int Game::held(Tx& tx, const CountTable& table, const std::string& key, int limit, int window_s) {
  const std::int64_t now = opt_.now();
  auto r =
      tx.query(std::string("SELECT ") + table.column + ", window_start FROM " + table.name + " WHERE key = $1", {key});
  if (r.empty() || r[0].i(0) < limit || r[0].i(1) + window_s <= now) return 0;
  return static_cast<int>(r[0].i(1) + window_s - now);
}

// A hash of the same cost as the stored ones: an unknown e-mail costs a login what a wrong password does.
const std::string& Game::decoy_hash() {
  std::call_once(decoy_once_, [this] { decoy_hash_ = hash_password(new_session_token(), opt_.hash_cost); });
  return decoy_hash_;
}

Login Game::login(const std::string& email, const std::string& password, const std::string& address) {
  // Keys are digests: fixed-size whatever a client sends, and no typed e-mail (or password typed into it) kept in
  // clear. "e:" counts an e-mail's failures, "a:" an address's failures for accounts that exist.
  const std::string account_key = "e:" + token_digest(email);
  const std::string address_key = address.empty() ? std::string() : "a:" + token_digest(address);
  // Each attempt is counted as a failure before its password is checked (and taken back when it gets in), in the
  // transaction that reads the count: attempts at once cannot all read a count below the limit.
  store::Row row;
  bool address_counted = false;
  int address_wait = 0;
  // An e-mail already over its limit is answered from a read, so a flood of held logins writes nothing.
  if (const int wait = held(kLoginFailures, account_key, opt_.login_failures_per_account, opt_.login_window_s);
      wait > 0)
    throw RuleError(429, "too many failed logins: try again in " + std::to_string(wait) + " s", wait);
  {
    auto tx = store_.begin(Mode::Write);
    const Tally account = tally(*tx, kLoginFailures, account_key, opt_.login_window_s);
    if (account.count > opt_.login_failures_per_account)  // rolled back: a held attempt is not counted
      throw RuleError(429, "too many failed logins: try again in " + std::to_string(account.wait_s) + " s",
                      account.wait_s);
    if (!email.empty() && email.size() <= kMaxEmail && password.size() <= kMaxPassword) {
      auto rows = tx->query("SELECT id, name, email, password_hash FROM players WHERE email = $1", {email});
      if (!rows.empty() && !rows[0].s(3).empty()) row = rows[0];
    }
    if (!row.cols.empty() && !address_key.empty()) {
      const Tally a = tally(*tx, kLoginFailures, address_key, opt_.login_window_s);
      address_counted = true;
      if (a.count > opt_.login_failures_per_address) address_wait = a.wait_s;
    } else if (!address_key.empty()) {
      // Not counted, but held alike: a refusal that differed for unknown e-mails would tell which accounts exist.
      address_wait = held(*tx, kLoginFailures, address_key, opt_.login_failures_per_address, opt_.login_window_s);
    }
    tx->commit();
  }
  // The slow hash check runs outside any transaction, for an unknown e-mail too (against the decoy).
  const bool known = !row.cols.empty();
  const bool match = verify_password(known ? row.s(3) : decoy_hash(), password);
  if (!known || !match) {
    if (address_wait > 0)
      throw RuleError(429,
                      "too many failed logins from this address: try again in " + std::to_string(address_wait) + " s",
                      address_wait);
    throw RuleError(401, "wrong e-mail or password");
  }
  const int id = static_cast<int>(row.i(0));
  auto tx = store_.begin(Mode::Write);
  auto coin = tx->query("SELECT coin FROM players WHERE id = $1", {v(id)});
  if (coin.empty()) throw RuleError(401, "wrong e-mail or password");
  std::string token = create_session(*tx, id);
  tx->query("DELETE FROM login_failures WHERE key = $1", {account_key});  // the account's count starts again
  if (address_counted)                                                    // this attempt was no failure after all
    tx->query("UPDATE login_failures SET failures = failures - 1 WHERE key = $1 AND failures > 0", {address_key});
  tx->commit();
  return {{id, row.s(1), row.s(2), password, static_cast<int>(coin[0].i(0))}, token};
}

Player Game::player(int player_id) {
  check_player_id(player_id);
  auto tx = store_.begin(Mode::Read);
  auto rows = tx->query("SELECT id, name, coin FROM players WHERE id = $1", {v(player_id)});
  if (rows.empty()) throw RuleError(404, "no such player");
  return player_from(rows[0]);
}

std::vector<Player> Game::top_rank() {
  auto tx = store_.begin(Mode::Read);
  auto rows = tx->query("SELECT id, name, coin FROM players ORDER BY coin DESC, id LIMIT 10");
  std::vector<Player> out;
  for (const auto& r : rows) out.push_back(player_from(r));
  return out;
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
  change_coins(*tx, player_id, coin, -opt_.upgrade_cost, reason::kUpgrade, character_id);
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

bool Game::open_battle(Tx& tx, const std::string& token, int attacker, int defender, bool is_random) {
  const auto now = static_cast<std::int64_t>(opt_.now());
  // A battle belongs to its player, not to the session it was served to: a player who logs in again (a refresh
  // after the session expired, another device) still reports it. The player's battle lock orders the opens and
  // reports of one player across processes.
  tx.lock_key(kBattleLock, attacker);
  tx.query("DELETE FROM battles WHERE attacker_id = $1 AND settled_at = 0 AND opened_at <= $2",
           {v(attacker), now - opt_.battle_ttl_s});
  // A new random pick replaces the player's previous one: a random report (defender 0) settles the latest.
  if (is_random)
    tx.query("DELETE FROM battles WHERE attacker_id = $1 AND settled_at = 0 AND is_random = 1 AND defender_id <> $2",
             {v(attacker), v(defender)});
  std::string schools = ",";
  for (const auto& r : tx.query("SELECT id FROM schools WHERE player_id = $1 ORDER BY id", {v(defender)}))
    schools += r.s(0) + ",";
  auto open = tx.query("SELECT id FROM battles WHERE attacker_id = $1 AND settled_at = 0 AND defender_id = $2",
                       {v(attacker), v(defender)});
  if (!open.empty()) {
    // Fetching the same defender again renews the battle; a random pick stays one.
    tx.query("UPDATE battles SET opened_at = $1, schools = $2 WHERE id = $3", {now, schools, open[0].i(0)});
    if (is_random) tx.query("UPDATE battles SET is_random = 1 WHERE id = $1", {open[0].i(0)});
    return false;
  }
  // token_hash records the session it was served to; nothing looks a battle up by it.
  tx.query(
      "INSERT INTO battles (token_hash, attacker_id, defender_id, is_random, schools, opened_at, settled_at)"
      " VALUES ($1, $2, $3, $4, $5, $6, 0)",
      {token_digest(token), v(attacker), v(defender), v(is_random ? 1 : 0), schools, now});
  // A player keeps a handful of open battles; the oldest beyond them are dropped.
  tx.query(
      "DELETE FROM battles WHERE attacker_id = $1 AND settled_at = 0 AND id NOT IN (SELECT id FROM battles"
      " WHERE attacker_id = $1 AND settled_at = 0 ORDER BY id DESC LIMIT 8)",
      {v(attacker)});
  return true;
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
    const bool fresh = open_battle(*w, token, me, pick.id, true);
    w->commit();
    if (fresh) served_.fetch_add(1, std::memory_order_relaxed);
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
    const bool fresh = open_battle(*w, token, me, player_id, false);
    w->commit();
    if (fresh) served_.fetch_add(1, std::memory_order_relaxed);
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
    const bool fresh = open_battle(*w, token, me, player_id, false);
    w->commit();
    if (fresh) served_.fetch_add(1, std::memory_order_relaxed);
  }
  return out;
}

Player Game::send_result(const std::string& token, int penyerang_id, int bertahan_id, int result,
                         std::optional<int> school_id) {
  if (penyerang_id <= 0) throw RuleError(400, "penyerang_id must be a positive player id");
  if (bertahan_id < 0) throw RuleError(400, "bertahan_id must be 0 or a player id");
  if (result != 0 && result != 1) throw RuleError(400, "result must be 1 (won) or 0 (lost)");
  if (school_id && *school_id <= 0) throw RuleError(400, "school_id must be a school id");
  const auto now = static_cast<std::int64_t>(opt_.now());
  auto tx = store_.begin(Mode::Write);
  require_player_session(*tx, token, penyerang_id);
  // First of all: every report and battle open of this attacker waits here for the one before to end, so the checks
  // below (an open battle, the result cap) see everything that one wrote.
  tx->lock_key(kBattleLock, penyerang_id);
  if (!player_exists(*tx, penyerang_id)) throw RuleError(404, "no such player");
  // A random battle is reported with defender 0: it is the player's latest pick (the defender last fetched).
  auto random_battle = [&] {
    return tx->query(
        std::string("SELECT id, defender_id, schools FROM battles WHERE attacker_id = $1 AND settled_at = 0"
                    " AND opened_at > $2 ORDER BY opened_at DESC, id DESC LIMIT 1") +
            tx->for_update(),
        {v(penyerang_id), now - opt_.battle_ttl_s});
  };
  int school_owner = 0;
  if (school_id) {
    auto s = tx->query(std::string("SELECT player_id FROM schools WHERE id = $1") + tx->for_update(), {v(*school_id)});
    if (s.empty()) throw RuleError(400, "school_id is not a school");
    school_owner = static_cast<int>(s[0].i(0));
  }
  int defender = bertahan_id;
  if (defender == 0 && school_id) defender = school_owner;
  Rows battle;
  if (defender == 0 && !school_id && !token.empty()) {
    battle = random_battle();
    if (!battle.empty()) defender = static_cast<int>(battle[0].i(1));
  }
  if (defender == penyerang_id) throw RuleError(400, "a player cannot attack themselves");
  if (defender != 0 && !player_exists(*tx, defender)) throw RuleError(400, "bertahan_id is not a player");

  if (opt_.require_session) {
    // Only a battle this player was served settles, and only once.
    if (battle.empty() && defender != 0)
      battle = tx->query(
          std::string("SELECT id, defender_id, schools FROM battles WHERE attacker_id = $1"
                      " AND settled_at = 0 AND defender_id = $2 AND opened_at > $3 ORDER BY id DESC LIMIT 1") +
              tx->for_update(),
          {v(penyerang_id), v(defender), now - opt_.battle_ttl_s});
    if (battle.empty()) {
      // A report sent again (its answer was lost, or it was resent after a login refresh) is told apart from one
      // whose battle was never served or has expired, so the client knows its result is already in.
      if (defender != 0 &&
          !tx->query("SELECT 1 FROM battles WHERE attacker_id = $1 AND defender_id = $2 AND settled_at > $3",
                     {v(penyerang_id), v(defender), now - opt_.battle_ttl_s})
               .empty())
        throw RuleError(409, "this battle's result is already settled");
      throw RuleError(409, "no open battle against this defender: fetch the defender before reporting a result");
    }
    std::string needle(1, ',');
    needle += std::to_string(school_id.value_or(0));
    needle += ',';
    if (school_id && battle[0].s(2).find(needle) == std::string::npos)
      throw RuleError(400, "school_id is not a school the defender owned when the battle began");
  }

  // Lock both balances in id order so that crossing reports cannot deadlock.
  int lo = std::min(penyerang_id, defender == 0 ? penyerang_id : defender);
  int hi = std::max(penyerang_id, defender);
  auto locked = tx->query(
      std::string("SELECT id, coin, shield_until FROM players WHERE id IN ($1, $2) ORDER BY id") + tx->for_update(),
      {v(lo), v(hi)});
  int att_coin = 0, def_coin = 0;
  bool shielded = false;
  for (const auto& r : locked) {
    if (r.i(0) == penyerang_id) att_coin = static_cast<int>(r.i(1));
    if (r.i(0) == defender) {
      def_coin = static_cast<int>(r.i(1));
      shielded = r.i(2) > now;
    }
  }
  if (opt_.require_session) {
    // Counted in a statement of its own after the locks: at READ COMMITTED it sees every report that held them before.
    auto settled = tx->query("SELECT COUNT(*) FROM battles WHERE attacker_id = $1 AND settled_at > $2",
                             {v(penyerang_id), now - opt_.result_window_s});
    if (settled.at(0).i(0) >= opt_.result_cap)
      throw RuleError(429, "too many results: at most " + std::to_string(opt_.result_cap) + " battles in " +
                               std::to_string(opt_.result_window_s / 60) + " minutes");
    tx->query("UPDATE battles SET settled_at = $1 WHERE id = $2", {now, battle[0].i(0)});
    tx->query("DELETE FROM battles WHERE attacker_id = $1 AND settled_at > 0 AND settled_at <= $2",
              {v(penyerang_id), now - opt_.result_window_s});
  }
  auto h = tx->query(
      "INSERT INTO history (penyerang_id, bertahan_id, result, school_id, date) VALUES ($1, $2, $3, $4, $5) RETURNING "
      "id",
      {v(penyerang_id), v(defender), v(result), v(school_id.value_or(0)), stamp()});
  const int hid = static_cast<int>(h.at(0).i(0));
  if (result == 1) {
    change_coins(*tx, penyerang_id, att_coin, opt_.win_reward, reason::kAttackWin, hid);
    att_coin += opt_.win_reward;
    // A defender who just lost is shielded: what they can lose in a day is bounded.
    int take = shielded ? 0 : std::min(def_coin, opt_.win_take);
    if (defender != 0 && take > 0) change_coins(*tx, defender, def_coin, -take, reason::kDefenceLoss, hid);
    if (defender != 0 && !shielded)
      tx->query("UPDATE players SET shield_until = $1 WHERE id = $2", {now + opt_.shield_s, v(defender)});
    // The school changes hands only when its owner is the one who was beaten, and is shielded with its owner.
    if (school_id && school_owner == defender && !shielded)
      tx->query("UPDATE schools SET player_id = $1, owned_since = $2 WHERE id = $3",
                {v(penyerang_id), stamp(), v(*school_id)});
  } else {
    // A loss takes what the attacker has, up to the stake, and the defender gains out of what was taken: a
    // penniless attacker losing on purpose moves nothing to a friend.
    int stake = std::min(att_coin, opt_.attack_stake);
    if (stake > 0) change_coins(*tx, penyerang_id, att_coin, -stake, reason::kAttackStake, hid);
    att_coin -= stake;
    const int gain = std::min(stake, opt_.defence_reward);
    if (defender != 0 && gain > 0) change_coins(*tx, defender, def_coin, gain, reason::kDefenceWin, hid);
  }
  auto me = tx->query("SELECT id, name, coin FROM players WHERE id = $1", {v(penyerang_id)});
  tx->commit();
  settled_.fetch_add(1, std::memory_order_relaxed);
  return player_from(me.at(0));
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

Grant Game::grant_reward(int user_win, int amount, int user_lose) {
  if (user_win <= 0) throw RuleError(400, "user_win must be a player id");
  if (amount != opt_.reward_amount)
    throw RuleError(400, "amount must be the reward size " + std::to_string(opt_.reward_amount));
  if (user_lose != 0) spdlog::warn("coin: user_lose={} ignored; the coin service debits nobody", user_lose);
  auto tx = store_.begin(Mode::Write);
  auto rows = tx->query(std::string("SELECT coin FROM players WHERE id = $1") + tx->for_update(), {v(user_win)});
  if (rows.empty()) throw RuleError(404, "no such player");
  const int coin = static_cast<int>(rows[0].i(0));
  const std::string day_start = format_time(opt_.now()).substr(0, 10) + " 00:00:00";
  // Its own statement after the lock: at READ COMMITTED it sees the rewards of the grant that held the lock before
  // (a count inside the locking statement would read that statement's older snapshot).
  auto today = tx->query("SELECT COUNT(*) FROM ledger WHERE player_id = $1 AND reason = $2 AND created_at >= $3",
                         {v(user_win), std::string(reason::kReward), day_start});
  if (today.at(0).i(0) >= opt_.daily_reward_cap)
    throw RuleError(429, "daily reward limit of " + std::to_string(opt_.daily_reward_cap) + " reached");
  change_coins(*tx, user_win, coin, amount, reason::kReward, 0);
  tx->commit();
  return {user_win, amount, coin + amount};
}

}  // namespace brawl::rules
