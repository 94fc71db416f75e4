// Accounts: sign-up, login with its failure counts, sessions, and the player records anyone may read.
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdint>

#include "protocol/endpoints.h"
#include "server/rules/game.h"
#include "server/rules/tables.h"
#include "server/rules/validate.h"

namespace brawl::rules {

using store::Mode;
using store::Tx;
using store::Value;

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
  ledger_.change(*tx, id, 0, opt_.starting_coins, reason::kSignupGrant, 0);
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

}  // namespace brawl::rules
