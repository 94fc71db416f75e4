// SQLite backend: a pool of WAL connections, each with its own prepared-statement cache.
#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <unordered_map>

#include "server/store/pool.h"
#include "server/store/store.h"

namespace brawl::store {
namespace {

// SQLite numbers parameters ?N; the shared queries are written with $N.
std::string to_sqlite_placeholders(std::string_view sql) {
  std::string out;
  out.reserve(sql.size());
  for (char c : sql) out.push_back(c == '$' ? '?' : c);
  return out;
}

struct Conn {
  sqlite3* db = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> stmts;
  ~Conn() {
    for (auto& [k, st] : stmts) sqlite3_finalize(st);
    if (db) sqlite3_close_v2(db);
  }
};

[[noreturn]] void fail(sqlite3* db, int rc, std::string_view what) {
  std::string msg = std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  int prim = rc & 0xff;
  if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY) throw UniqueViolation(msg);
  if (prim == SQLITE_BUSY || prim == SQLITE_LOCKED) throw Unavailable(msg);
  throw StoreError(msg);
}

void exec_simple(sqlite3* db, const char* sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : "error";
    sqlite3_free(err);
    fail(db, rc, std::string(sql) + ": " + msg);
  }
}

class SqliteStore;

class SqliteTx : public Tx {
 public:
  SqliteTx(SqliteStore* store, Mode mode);
  ~SqliteTx() override;
  Rows query(std::string_view sql, const std::vector<Value>& params) override;
  void commit() override;
  Dialect dialect() const override { return Dialect::Sqlite; }

 private:
  SqliteStore* store_;
  std::unique_lock<std::mutex> write_lock_;
  std::unique_ptr<Conn> conn_;
  bool done_ = false;
};

class SqliteStore : public Store {
 public:
  SqliteStore(std::string path, int pool) : path_(std::move(path)), pool_(pool, [this] { return open_conn(); }) {
    namespace fs = std::filesystem;
    fs::path p(path_);
    // The file holds password hashes: a folder this server makes is its owner's alone, and so is the file
    // (SQLite gives its -wal and -shm files the database file's mode).
    if (p.has_parent_path() && !fs::exists(p.parent_path())) {
      fs::create_directories(p.parent_path());
      fs::permissions(p.parent_path(), fs::perms::owner_all, fs::perm_options::replace);
    }
    if (int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600); fd >= 0) ::close(fd);
    give_back(take());  // fails early on a bad path
  }
  std::unique_ptr<Tx> begin(Mode mode) override { return std::make_unique<SqliteTx>(this, mode); }
  Dialect dialect() const override { return Dialect::Sqlite; }
  std::string describe() const override { return "sqlite:" + path_; }

  std::unique_ptr<Conn> take() { return pool_.take(); }
  void give_back(std::unique_ptr<Conn> c) { pool_.give_back(std::move(c)); }
  // Writers of this process queue here instead of in SQLite's busy handler, whose sleeps make long tails.
  std::mutex& write_mutex() { return write_mu_; }

 private:
  std::unique_ptr<Conn> open_conn() {
    auto c = std::make_unique<Conn>();
    int rc = sqlite3_open_v2(path_.c_str(), &c->db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) fail(c->db, rc, "open " + path_);
    sqlite3_busy_timeout(c->db, 5000);
    exec_simple(c->db, "PRAGMA journal_mode=WAL");
    exec_simple(c->db, "PRAGMA synchronous=NORMAL");
    exec_simple(c->db, "PRAGMA foreign_keys=ON");
    return c;
  }

  std::string path_;
  ConnectionPool<Conn> pool_;
  std::mutex write_mu_;
};

SqliteTx::SqliteTx(SqliteStore* store, Mode mode) : store_(store) {
  // The write lock comes before the connection, so queued writers do not hold connections readers need.
  if (mode == Mode::Write) write_lock_ = std::unique_lock(store_->write_mutex());
  conn_ = store_->take();
  try {
    // IMMEDIATE takes the write lock up front, so two writers never deadlock on an upgrade.
    query(mode == Mode::Write ? "BEGIN IMMEDIATE" : "BEGIN", {});
  } catch (...) {
    store_->give_back(std::move(conn_));
    throw;
  }
}

SqliteTx::~SqliteTx() {
  if (!done_ && conn_) {
    // Through the statement cache, like COMMIT: every read transaction ends here.
    bool rolled_back = true;
    try {
      query("ROLLBACK", {});
    } catch (...) {
      rolled_back = false;
    }
    if (!rolled_back && !sqlite3_get_autocommit(conn_->db)) conn_.reset();  // one stuck in a transaction is not reused
  }
  store_->give_back(std::move(conn_));
  // write_lock_ is released after the connection is back in the pool
}

Rows SqliteTx::query(std::string_view sql, const std::vector<Value>& params) {
  std::string key(sql);
  sqlite3_stmt* st = nullptr;
  if (auto it = conn_->stmts.find(key); it != conn_->stmts.end()) {
    st = it->second;
  } else {
    std::string text = to_sqlite_placeholders(sql);
    int rc = sqlite3_prepare_v2(conn_->db, text.c_str(), static_cast<int>(text.size()), &st, nullptr);
    if (rc != SQLITE_OK) fail(conn_->db, rc, "prepare");
    conn_->stmts.emplace(std::move(key), st);
  }
  struct Reset {
    sqlite3_stmt* s;
    ~Reset() { sqlite3_reset(s); sqlite3_clear_bindings(s); }
  } reset{st};
  for (std::size_t k = 0; k < params.size(); ++k) {
    int idx = static_cast<int>(k + 1);
    int rc;
    if (auto* iv = std::get_if<std::int64_t>(&params[k])) {
      rc = sqlite3_bind_int64(st, idx, *iv);
    } else {
      const auto& sv = std::get<std::string>(params[k]);
      rc = sqlite3_bind_text(st, idx, sv.data(), static_cast<int>(sv.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) fail(conn_->db, rc, "bind");
  }
  Rows rows;
  const int n = sqlite3_column_count(st);
  for (;;) {
    int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) fail(conn_->db, sqlite3_extended_errcode(conn_->db), "step");
    Row r;
    r.cols.reserve(n);
    for (int c = 0; c < n; ++c) {
      if (sqlite3_column_type(st, c) == SQLITE_NULL) {
        r.cols.emplace_back(std::nullopt);
      } else {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
        r.cols.emplace_back(std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(st, c))));
      }
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

void SqliteTx::commit() {
  query("COMMIT", {});  // through the statement cache: a request's fixed cost matters at load
  done_ = true;
}

}  // namespace

std::unique_ptr<Store> open_sqlite(const std::string& path, const StoreOptions& options) {
  // Without this every allocation of every connection takes one process-wide lock to count memory, which no one
  // here reads. It has effect only before SQLite's first use in the process (later it is refused, harmlessly).
  static std::once_flag no_memstatus;
  std::call_once(no_memstatus, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
  return std::make_unique<SqliteStore>(path, options.pool_size);
}

}  // namespace brawl::store
