// The schema, as numbered migrations shared by both backends (only the key column type differs).
#include <string>
#include <vector>

#include "server/store/store.h"

namespace brawl::store {
namespace {

// {pk} becomes each backend's auto-numbered 32-bit key column.
const std::vector<std::vector<std::string>> kMigrations = {
    // 1: accounts, squads, formations, catalog, upgrades, schools, history, ledger, sessions
    {
        "CREATE TABLE players (id {pk}, email TEXT NOT NULL UNIQUE, name TEXT NOT NULL,"
        " password_hash TEXT NOT NULL, coin INTEGER NOT NULL DEFAULT 0 CHECK (coin >= 0),"
        " created_at TEXT NOT NULL)",
        "CREATE INDEX players_by_coin ON players (coin DESC, id)",
        "CREATE TABLE cards (id {pk}, player_id INTEGER NOT NULL UNIQUE REFERENCES players (id),"
        " card_0 INTEGER NOT NULL DEFAULT 0, card_1 INTEGER NOT NULL DEFAULT 0,"
        " card_2 INTEGER NOT NULL DEFAULT 0, card_3 INTEGER NOT NULL DEFAULT 0,"
        " card_4 INTEGER NOT NULL DEFAULT 0, card_5 INTEGER NOT NULL DEFAULT 0,"
        " squad_size INTEGER NOT NULL DEFAULT 0)",
        "CREATE INDEX cards_with_squad ON cards (squad_size, player_id)",
        "CREATE TABLE positions (id {pk}, player_id INTEGER NOT NULL UNIQUE REFERENCES players (id),"
        " card_0 TEXT NOT NULL, card_1 TEXT NOT NULL, card_2 TEXT NOT NULL,"
        " card_3 TEXT NOT NULL, card_4 TEXT NOT NULL, card_5 TEXT NOT NULL)",
        "CREATE TABLE characters (id INTEGER PRIMARY KEY, name TEXT NOT NULL,"
        " default_max_health INTEGER NOT NULL, default_hit_value INTEGER NOT NULL,"
        " icon TEXT NOT NULL, resource_name TEXT NOT NULL)",
        "CREATE TABLE character_status (id {pk}, player_id INTEGER NOT NULL REFERENCES players (id),"
        " character_id INTEGER NOT NULL REFERENCES characters (id),"
        " default_max_health INTEGER NOT NULL, default_hit_value INTEGER NOT NULL,"
        " status TEXT NOT NULL, index_card INTEGER NOT NULL, UNIQUE (player_id, character_id))",
        "CREATE TABLE schools (id {pk}, name TEXT NOT NULL, player_id INTEGER NOT NULL REFERENCES players (id),"
        " owned_since TEXT NOT NULL)",
        "CREATE TABLE history (id {pk}, penyerang_id INTEGER NOT NULL, bertahan_id INTEGER NOT NULL,"
        " result INTEGER NOT NULL, school_id INTEGER NOT NULL, date TEXT NOT NULL)",
        "CREATE TABLE ledger (id {pk}, player_id INTEGER NOT NULL REFERENCES players (id),"
        " delta INTEGER NOT NULL, balance INTEGER NOT NULL CHECK (balance >= 0), reason TEXT NOT NULL,"
        " ref_id INTEGER NOT NULL, created_at TEXT NOT NULL)",
        "CREATE INDEX ledger_by_player ON ledger (player_id, reason, created_at)",
        "CREATE TABLE sessions (token_hash TEXT PRIMARY KEY, player_id INTEGER NOT NULL REFERENCES players (id),"
        " expires_at BIGINT NOT NULL, opponent_id INTEGER NOT NULL DEFAULT 0)",
        "CREATE INDEX sessions_by_player ON sessions (player_id, expires_at)",
        "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    },
    // 2: battles the server served (a result settles one), and the shield of a player who just lost a defence
    {
        "CREATE TABLE battles (id {pk}, token_hash TEXT NOT NULL, attacker_id INTEGER NOT NULL,"
        " defender_id INTEGER NOT NULL, is_random INTEGER NOT NULL, schools TEXT NOT NULL,"
        " opened_at BIGINT NOT NULL, settled_at BIGINT NOT NULL DEFAULT 0)",
        "CREATE INDEX battles_by_session ON battles (token_hash, settled_at, defender_id)",
        "CREATE INDEX battles_by_attacker ON battles (attacker_id, settled_at)",
        "ALTER TABLE players ADD COLUMN shield_until BIGINT NOT NULL DEFAULT 0",
    },
    // 3: the defender's record as getmusuhdata answers it, rewritten in every transaction that changes it
    // ('' until the first such write: then it is read from the tables)
    {
        "ALTER TABLE players ADD COLUMN defence TEXT NOT NULL DEFAULT ''",
    },
    // 4: failed logins per account and per client address, shared by every server process on the database
    {
        "CREATE TABLE login_failures (key TEXT PRIMARY KEY, failures INTEGER NOT NULL, window_start BIGINT NOT NULL)",
        "CREATE INDEX login_failures_by_window ON login_failures (window_start)",
    },
    // 5: the catalog's hit values are each character's own weapon damage (the first catalog said 10 for all)
    {
        "UPDATE characters SET default_hit_value = CASE id WHEN 1 THEN 12 WHEN 2 THEN 15 WHEN 3 THEN 18"
        " WHEN 4 THEN 14 WHEN 5 THEN 20 WHEN 6 THEN 16 END WHERE id BETWEEN 1 AND 6 AND default_hit_value = 10",
    },
    // 6: sign-ups per client address; a served battle belongs to its player (any of their sessions reports it)
    {
        "CREATE TABLE IF NOT EXISTS signup_counts (key TEXT PRIMARY KEY, signups INTEGER NOT NULL,"
        " window_start BIGINT NOT NULL)",
        "CREATE INDEX IF NOT EXISTS signup_counts_by_window ON signup_counts (window_start)",
        "DROP INDEX IF EXISTS battles_by_session",
        "DROP INDEX IF EXISTS battles_by_attacker",
        "CREATE INDEX IF NOT EXISTS battles_open_by_attacker ON battles (attacker_id, settled_at, defender_id)",
    },
    // 7: battle replays, each tied to the history row of its battle (the upload finds it by attacker and
    // defender) with the operator's verdict; a battle's ledger rows by their reference, for what it moved
    {
        "CREATE TABLE IF NOT EXISTS replays (id {pk}, history_id INTEGER NOT NULL UNIQUE REFERENCES history (id),"
        " attacker_id INTEGER NOT NULL, defender_id INTEGER NOT NULL, school_id INTEGER NOT NULL,"
        " result INTEGER NOT NULL, recorded_result INTEGER NOT NULL, size INTEGER NOT NULL, body TEXT NOT NULL,"
        " created_at BIGINT NOT NULL, checked_at BIGINT NOT NULL DEFAULT 0,"
        " verdict_agrees INTEGER NOT NULL DEFAULT 0, verdict_result INTEGER NOT NULL DEFAULT 0,"
        " verdict_difference TEXT NOT NULL DEFAULT '', reversed_at BIGINT NOT NULL DEFAULT 0)",
        "CREATE INDEX IF NOT EXISTS replays_by_attacker ON replays (attacker_id, created_at)",
        "CREATE INDEX IF NOT EXISTS replays_by_defender ON replays (defender_id, created_at)",
        "CREATE INDEX IF NOT EXISTS replays_unchecked ON replays (checked_at, id)",
        "CREATE INDEX IF NOT EXISTS replays_by_age ON replays (created_at)",
        "CREATE INDEX IF NOT EXISTS history_by_attacker ON history (penyerang_id, bertahan_id, id)",
        "CREATE INDEX IF NOT EXISTS ledger_by_ref ON ledger (ref_id, player_id)",
    },
};

std::string expand(std::string sql, Dialect d) {
  const std::string pk = d == Dialect::Postgres ? "SERIAL PRIMARY KEY" : "INTEGER PRIMARY KEY AUTOINCREMENT";
  for (auto p = sql.find("{pk}"); p != std::string::npos; p = sql.find("{pk}", p)) sql.replace(p, 4, pk);
  return sql;
}

int current_version(Tx& tx) {
  auto rows = tx.query("SELECT version FROM schema_version");
  return rows.empty() ? 0 : static_cast<int>(rows[0].i(0));
}

}  // namespace

void Store::ping() { schema_version(*this); }

int schema_version(Store& store) {
  auto tx = store.begin(Mode::Read);
  return current_version(*tx);
}

void migrate(Store& store) {
  auto tx = store.begin(Mode::Write);
  tx->lock_global();
  tx->query("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
  int v = current_version(*tx);
  if (v > static_cast<int>(kMigrations.size()))
    throw StoreError("database schema version " + std::to_string(v) + " is newer than this server knows");
  for (std::size_t m = static_cast<std::size_t>(v); m < kMigrations.size(); ++m) {
    for (const auto& sql : kMigrations[m]) tx->query(expand(sql, tx->dialect()));
  }
  if (v == 0) {
    tx->query("INSERT INTO schema_version (version) VALUES ($1)", {static_cast<std::int64_t>(kMigrations.size())});
  } else if (v < static_cast<int>(kMigrations.size())) {
    tx->query("UPDATE schema_version SET version = $1", {static_cast<std::int64_t>(kMigrations.size())});
  }
  tx->commit();
}

}  // namespace brawl::store
