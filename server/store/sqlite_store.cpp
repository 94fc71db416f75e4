// SQLite backend: a pool of WAL connections, each with its own prepared-statement cache.
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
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

// A failure that leaves the connection itself unfit: it was opened while the file was read-only (and stays so), or
// its file is failing. The connection is closed; the next transaction opens a fresh one.
class ConnectionFault : public Unavailable {
 public:
  using Unavailable::Unavailable;
};

[[noreturn]] void fail(sqlite3* db, int rc, std::string_view what) {
  std::string msg = std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  int prim = rc & 0xff;
  if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY) throw UniqueViolation(msg);
  if (prim == SQLITE_BUSY || prim == SQLITE_LOCKED) throw Unavailable(msg);
  if (prim == SQLITE_READONLY || prim == SQLITE_IOERR || prim == SQLITE_CANTOPEN) throw ConnectionFault(msg);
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
  Rows run(std::string_view sql, const std::vector<Value>& params);
  SqliteStore* store_;
  std::unique_lock<std::mutex> write_lock_;
  std::unique_ptr<Conn> conn_;
  bool done_ = false;
  bool broken_ = false;  // a ConnectionFault: the connection is closed, not pooled
};

class SqliteStore : public Store {
 public:
  SqliteStore(std::string path, const StoreOptions& options)
      : path_(std::move(path)),
        pool_(
            options.pool_size, [this] { return open_conn(); }, {}, options.on_pool_wait) {
    namespace fs = std::filesystem;
    fs::path p(path_);
    // The file holds password hashes: a folder this server makes is its owner's alone, and so is the file
    // (SQLite gives its -wal and -shm files the database file's mode).
    if (p.has_parent_path() && !fs::exists(p.parent_path())) {
      fs::create_directories(p.parent_path());
      fs::permissions(p.parent_path(), fs::perms::owner_all, fs::perm_options::replace);
    }
    // The database is made here, at start-up, and nowhere else: a connection opened later never creates a file, so
    // a database deleted under the running server is not silently replaced by an empty one.
    if (int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600); fd >= 0) {
      ::close(fd);
      spdlog::info("database file {} created", path_);
    } else if (struct stat st{}; ::stat(path_.c_str(), &st) == 0 && (st.st_mode & (S_IRGRP | S_IROTH)) != 0) {
      spdlog::warn("database file {} is readable by others (mode {:04o}); it holds password hashes: chmod 600 it",
                   path_, st.st_mode & 07777);
    }
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) throw StoreError("database file " + path_ + " cannot be read");
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    give_back(take());  // fails early on a bad path
  }
  std::unique_ptr<Tx> begin(Mode mode) override { return std::make_unique<SqliteTx>(this, mode); }
  Dialect dialect() const override { return Dialect::Sqlite; }
  std::string describe() const override { return "sqlite:" + path_; }
  // A file deleted or replaced under the server takes no more writes: not ready, though reads still answer.
  void ping() override {
    check_file();
    Store::ping();
  }

  std::unique_ptr<Conn> take() { return pool_.take(); }
  void give_back(std::unique_ptr<Conn> c) { pool_.give_back(std::move(c)); }
  // Writers of this process queue here instead of in SQLite's busy handler, whose sleeps make long tails.
  std::mutex& write_mutex() { return write_mu_; }

  // Throws Unavailable once the database file is gone or another file stands at its path (deleted, or replaced by
  // a copy): writes would go to a file nobody will open again, or the data would split between two files. It stays
  // so until the server is restarted on the right file.
  void check_file() {
    if (!lost_.load(std::memory_order_relaxed)) {
      struct stat st {};
      if (::stat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) return;
      if (!lost_.exchange(true))
        spdlog::error(
            "database file {} was deleted or replaced while the server runs: writes are refused (503) until "
            "the server is restarted",
            path_);
    }
    throw Unavailable("database file " + path_ + " was deleted or replaced");
  }

 private:
  std::unique_ptr<Conn> open_conn() {
    if (dev_ != 0 || ino_ != 0) check_file();
    auto c = std::make_unique<Conn>();
    int rc = sqlite3_open_v2(path_.c_str(), &c->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) fail(c->db, rc, "open " + path_);
    sqlite3_busy_timeout(c->db, 5000);
    exec_simple(c->db, "PRAGMA journal_mode=WAL");
    exec_simple(c->db, "PRAGMA synchronous=NORMAL");
    exec_simple(c->db, "PRAGMA foreign_keys=ON");
    return c;
  }

  std::string path_;
  dev_t dev_ = 0;  // the database file's identity at start
  ino_t ino_ = 0;
  std::atomic<bool> lost_{false};
  ConnectionPool<Conn> pool_;
  std::mutex write_mu_;
};

SqliteTx::SqliteTx(SqliteStore* store, Mode mode) : store_(store) {
  // The write lock comes before the connection, so queued writers do not hold connections readers need.
  if (mode == Mode::Write) {
    write_lock_ = std::unique_lock(store_->write_mutex());
    store_->check_file();
  }
  conn_ = store_->take();
  try {
    // IMMEDIATE takes the write lock up front, so two writers never deadlock on an upgrade.
    query(mode == Mode::Write ? "BEGIN IMMEDIATE" : "BEGIN", {});
  } catch (...) {
    if (broken_ || !sqlite3_get_autocommit(conn_->db)) conn_.reset();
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
  if (broken_) conn_.reset();
  store_->give_back(std::move(conn_));
  // write_lock_ is released after the connection is back in the pool
}

Rows SqliteTx::query(std::string_view sql, const std::vector<Value>& params) {
  try {
    return run(sql, params);
  } catch (const ConnectionFault&) {
    broken_ = true;
    throw;
  }
}

Rows SqliteTx::run(std::string_view sql, const std::vector<Value>& params) {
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
    ~Reset() {
      sqlite3_reset(s);
      sqlite3_clear_bindings(s);
    }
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
  committed();
}

}  // namespace

std::unique_ptr<Store> open_sqlite(const std::string& path, const StoreOptions& options) {
  // Without this every allocation of every connection takes one process-wide lock to count memory, which no one
  // here reads. It has effect only before SQLite's first use in the process (later it is refused, harmlessly).
  static std::once_flag no_memstatus;
  std::call_once(no_memstatus, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
  return std::make_unique<SqliteStore>(path, options);
}

}  // namespace brawl::store
