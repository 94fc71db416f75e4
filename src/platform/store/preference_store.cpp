// SQLite-backed preference store: one autocommitted, fully synced statement per write, into a write-ahead log.
#include "platform/store/preference_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <system_error>

#include "platform/log/log.h"

namespace brawl {
namespace {

// Keeps each key as one row with an integer and a text column, and serves reads and writes through
// prepared statements shared under one mutex. The constructor opens the file through OpenFile,
// whose result decides whether to retry, move the file aside or go on in memory; both kinds of
// database get the same table, so the calls below work alike on either. Each of them makes a
// PreparedUse, which locks, fetches the statement by its Query and resets it on leaving.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL, ival INTEGER, sval TEXT)";

// A one-off statement (the checks at opening) that finalises itself.
struct Stmt {
  sqlite3_stmt* s = nullptr;
  Stmt(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) s = nullptr;
  }
  ~Stmt() { sqlite3_finalize(s); }
  int Step() { return s ? sqlite3_step(s) : SQLITE_ERROR; }
};

// Indexed by Query, so the order here must match that enum. Each upsert clears the other column,
// so a key has one type at a time: after SetInt("a", 5) and SetString("a", "x"), GetInt("a", 7)
// finds no row and returns 7.
constexpr const char* kQuerySql[] = {
    "INSERT INTO prefs (key, ival, sval) VALUES (?1, ?2, NULL) "
    "ON CONFLICT(key) DO UPDATE SET ival = excluded.ival, sval = NULL",
    "INSERT INTO prefs (key, ival, sval) VALUES (?1, NULL, ?2) "
    "ON CONFLICT(key) DO UPDATE SET ival = NULL, sval = excluded.sval",
    "SELECT ival FROM prefs WHERE key = ?1 AND ival IS NOT NULL",
    "SELECT sval FROM prefs WHERE key = ?1 AND sval IS NOT NULL",
    "SELECT 1 FROM prefs WHERE key = ?1",
    "DELETE FROM prefs WHERE key = ?1",
    "DELETE FROM prefs",
};

}  // namespace

// One use of a prepared statement: holds the store's lock, and leaves the statement reset and unbound.
struct PreparedUse {
  // Declared before s so that Prepared runs with the mutex held; the destructor's body also runs
  // before the unlock, so the next user gets a statement already reset.
  std::lock_guard<std::mutex> lock;
  sqlite3_stmt* s;
  PreparedUse(const PreferenceStore& store, PreferenceStore::Query q) : lock(store.mutex_), s(store.Prepared(q)) {}
  ~PreparedUse() {
    if (!s) return;
    // A SELECT left on its row would keep its read transaction open.
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
  }
  void Text(int i, std::string_view v) {
    // The length is passed because a view need not end in a zero byte; SQLITE_TRANSIENT makes
    // SQLite take its own copy.
    sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  void Int(int i, std::int64_t v) { sqlite3_bind_int64(s, i, v); }
  int Step() { return s ? sqlite3_step(s) : SQLITE_ERROR; }
};

// Compiles a statement at its first use and keeps it until Close. The caller must hold mutex_.
// After a failure the slot stays null, so the next use tries again.
sqlite3_stmt* PreferenceStore::Prepared(Query q) const {
  if (!prepared_[q] && sqlite3_prepare_v2(db_, kQuerySql[q], -1, &prepared_[q], nullptr) != SQLITE_OK) {
    sqlite3_finalize(prepared_[q]);
    prepared_[q] = nullptr;
  }
  return prepared_[q];
}

// Statements go first because sqlite3_close refuses a connection that still has some. Everything
// is nulled, so a repeated call does nothing. It takes the mutex itself and must not be called
// while a PreparedUse is alive.
void PreferenceStore::Close() {
  std::lock_guard lock(mutex_);
  for (auto*& st : prepared_) {
    sqlite3_finalize(st);
    st = nullptr;
  }
  sqlite3_close(db_);
  db_ = nullptr;
}

PreferenceStore::PreferenceStore() { OpenMemory(); }

PreferenceStore::PreferenceStore(const std::filesystem::path& file, int lockWaitMs)
    : file_(file), lockWaitMs_(lockWaitMs) {
  std::string why;
  // Held by another program: waited for, a bounded while (each try itself waits on the lock), then reported.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(lockWaitMs);
  Opened got = OpenFile(file, why);
  // Another try starts only if the pause before it ends ahead of the deadline: with lockWaitMs at
  // 200 and a 250 ms poll, there is just the first try.
  while (got == Opened::Busy && std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockPollMs) < deadline) {
    ::usleep(kLockPollMs * 1000);
    got = OpenFile(file, why);
  }
  if (got == Opened::Ok) return;
  if (got == Opened::Busy) {
    why_ = "it is locked by another program (" + why + ") and stayed locked for " + std::to_string(lockWaitMs) + " ms";
  } else if (got == Opened::Failed) {
    // An I/O error, a full disk, no permission: the file may well be healthy, so it is left as it is.
    why_ = why;
  } else {
    // Only a store that opens and fails its integrity check is damaged: it is moved aside, never deleted.
    std::error_code ec;
    auto aside = file;
    aside += ".corrupt";
    // Takes the first free name, so earlier damaged copies are not overwritten.
    for (int n = 2; std::filesystem::exists(aside, ec); ++n) {
      aside = file;
      aside += ".corrupt." + std::to_string(n);
    }
    std::filesystem::rename(file, aside, ec);
    Log::Error("preference store " + file.string() + " is damaged (" + why + "); " +
               (ec ? std::string("it cannot be moved aside (") + ec.message() + ")"
                   : "moved aside to " + aside.string() + ", starting a fresh store"));
    if (!ec && OpenFile(file, why) == Opened::Ok) return;
    why_ = ec ? "it is damaged and cannot be moved aside" : why;
  }
  Log::Error("preference store " + file.string() + " cannot be used: " + why_ + "; keeping preferences in memory only");
  OpenMemory();
}

PreferenceStore::~PreferenceStore() { Close(); }

PreferenceStore::Opened PreferenceStore::OpenFile(const std::filesystem::path& file, std::string& why) {
  Close();
  std::error_code ec;
  // Looks at the link itself, so a dangling symlink counts as present and is refused, while a link
  // to a regular file passes.
  const auto status = std::filesystem::symlink_status(file, ec);
  if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(std::filesystem::status(file, ec))) {
    why = "it is not a regular file";
    return Opened::Failed;
  }
  // Created owner-only: the file holds the player's identity.
  if (int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600); fd >= 0) ::close(fd);
  int rc =
      sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  auto fail = [&](int code) {
    // The message belongs to the connection, so it is copied before db_ is given up.
    why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
    sqlite3_close(db_);
    db_ = nullptr;
    // The low byte is the primary code; an extended one such as SQLITE_BUSY_SNAPSHOT (517) reduces
    // to SQLITE_BUSY (5).
    const int primary = code & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return Opened::Busy;
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) return Opened::Damaged;
    return Opened::Failed;
  };
  if (rc != SQLITE_OK) return fail(rc);
  // Capped at a second per wait, so control returns to the constructor's loop, which keeps the
  // overall deadline.
  sqlite3_busy_timeout(db_, std::min(1000, lockWaitMs_));
  // Writes append to a write-ahead log (no journal file made and removed per write); FULL sync: a committed
  // write survives a crash or power loss.
  if ((rc = sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr)) != SQLITE_OK) return fail(rc);
  if ((rc = sqlite3_exec(db_, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr)) != SQLITE_OK) return fail(rc);
  {
    Stmt check(db_, "PRAGMA quick_check");
    // Ending without a row gives no verdict, so it is reported as a plain error and the file is
    // not moved aside.
    if ((rc = check.Step()) != SQLITE_ROW) return fail(rc == SQLITE_DONE ? SQLITE_ERROR : rc);
    std::string verdict = reinterpret_cast<const char*>(sqlite3_column_text(check.s, 0));
    if (verdict != "ok") {
      why = "integrity check: " + verdict;
      sqlite3_close(db_);
      db_ = nullptr;
      return Opened::Damaged;
    }
  }
  if ((rc = sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr)) != SQLITE_OK) return fail(rc);
  {
    // Proves that the table can be read. Even an empty one yields a row holding 0, so anything but
    // a row is an error.
    Stmt probe(db_, "SELECT count(*) FROM prefs");
    if ((rc = probe.Step()) != SQLITE_ROW) return fail(rc == SQLITE_DONE ? SQLITE_ERROR : rc);
  }
  persistent_ = true;
  return Opened::Ok;
}

// Leaves why_ alone, so the reason for falling back can still be read.
void PreferenceStore::OpenMemory() {
  Close();
  sqlite3_open(":memory:", &db_);
  sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr);
  persistent_ = false;
}

// Called while the caller's PreparedUse holds the mutex, so the message is still that of the
// failed statement.
void PreferenceStore::Fail(const char* what) const {
  Log::Error(std::string("preference store: ") + what + " failed: " + sqlite3_errmsg(db_));
}

bool PreferenceStore::SetInt(std::string_view key, std::int32_t value) {
  PreparedUse st(*this, kSetInt);
  st.Text(1, key);
  st.Int(2, value);
  if (st.Step() == SQLITE_DONE) return true;
  Fail("write");
  return false;
}

bool PreferenceStore::SetString(std::string_view key, std::string_view value) {
  PreparedUse st(*this, kSetString);
  st.Text(1, key);
  st.Text(2, value);
  if (st.Step() == SQLITE_DONE) return true;
  Fail("write");
  return false;
}

std::int32_t PreferenceStore::GetInt(std::string_view key, std::int32_t defaultValue) const {
  PreparedUse st(*this, kGetInt);
  st.Text(1, key);
  if (st.Step() != SQLITE_ROW) return defaultValue;
  return static_cast<std::int32_t>(sqlite3_column_int64(st.s, 0));
}

std::string PreferenceStore::GetString(std::string_view key, std::string_view defaultValue) const {
  PreparedUse st(*this, kGetString);
  st.Text(1, key);
  if (st.Step() != SQLITE_ROW) return std::string(defaultValue);
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0));
  // Copied before st resets the statement, which would invalidate p. Taking the length from SQLite
  // keeps zero bytes inside the text.
  return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st.s, 0)));
}

// True for either type, so GetInt may still return its default for a key found here.
bool PreferenceStore::HasKey(std::string_view key) const {
  PreparedUse st(*this, kHasKey);
  st.Text(1, key);
  return st.Step() == SQLITE_ROW;
}

void PreferenceStore::DeleteKey(std::string_view key) {
  PreparedUse st(*this, kDeleteKey);
  st.Text(1, key);
  // Deleting an absent key also ends in SQLITE_DONE and is no failure.
  if (st.Step() != SQLITE_DONE) Fail("delete");
}

void PreferenceStore::DeleteAll() {
  PreparedUse st(*this, kDeleteAll);
  if (st.Step() != SQLITE_DONE) Fail("delete all");
}

}  // namespace brawl
