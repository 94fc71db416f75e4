// The storage seam: one transaction interface that SQLite and PostgreSQL both implement.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brawl::store {

// A bound parameter: integers and texts only, so no query needs a NULL parameter.
using Value = std::variant<std::int64_t, std::string>;

struct Row {
  std::vector<std::optional<std::string>> cols;
  std::int64_t i(std::size_t k) const;  // 0 for NULL
  std::string s(std::size_t k) const;   // "" for NULL
  bool null(std::size_t k) const { return !cols.at(k).has_value(); }
};
using Rows = std::vector<Row>;

enum class Dialect { Sqlite, Postgres };
enum class Mode { Read, Write };

class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A UNIQUE constraint refused the write (e.g. an e-mail that is taken).
class UniqueViolation : public StoreError {
 public:
  using StoreError::StoreError;
};
// The database could not serve the transaction now (busy, lost connection); the request may be retried.
class Unavailable : public StoreError {
 public:
  using StoreError::StoreError;
};

// One transaction; it rolls back unless commit() was called. Placeholders are $1, $2, ...
class Tx {
 public:
  virtual ~Tx() = default;
  virtual Rows query(std::string_view sql, const std::vector<Value>& params = {}) = 0;
  virtual void commit() = 0;
  virtual Dialect dialect() const = 0;
  // " FOR UPDATE" where row locks exist; SQLite write transactions are already exclusive.
  const char* for_update() const { return dialect() == Dialect::Postgres ? " FOR UPDATE" : ""; }
  // Serialises whole-database steps (migration, seeding) between processes sharing one database.
  void lock_global();
  // Serialises the transactions that take the same (space, id) until they end, across processes; taken first in
  // a transaction, it orders them before any row lock. SQLite write transactions are already exclusive.
  void lock_key(int space, int id);
  // Runs `f` once the transaction has committed, after the hooks added before it; never when it rolls back. For
  // what this process counts of a transaction's effects: a count taken before the commit would keep what a rollback
  // undid. A hook must not throw.
  void after_commit(std::function<void()> f) { after_commit_.push_back(std::move(f)); }

 protected:
  // Each backend calls this at the end of a commit() that succeeded.
  void committed();

 private:
  std::vector<std::function<void()>> after_commit_;
};

class Store {
 public:
  virtual ~Store() = default;
  virtual std::unique_ptr<Tx> begin(Mode mode) = 0;
  virtual Dialect dialect() const = 0;
  virtual std::string describe() const = 0;  // for the log; never carries a password
  // Whether the database can serve requests now, for a readiness check: throws (StoreError) with the reason when
  // it cannot. This one reads the one-row schema table.
  virtual void ping();
};

struct StoreOptions {
  int pool_size = 16;
  // Told how long a transaction waited for a pooled connection, each time one had to wait (all were taken). Called
  // from the waiting thread, outside the pool's lock.
  std::function<void(double seconds)> on_pool_wait{};
};

// Opens "sqlite:PATH" or "postgresql://..." and brings the schema up to date.
std::unique_ptr<Store> open_store(const std::string& url, const StoreOptions& options = {});

// sqlite:$XDG_DATA_HOME/brawl/server.db, or ~/.local/share/brawl/server.db.
std::string default_database_url();

// Creates or upgrades the schema; safe to run from several processes at once.
void migrate(Store& store);
int schema_version(Store& store);

// Internal constructors; open_store picks one by the URL's scheme.
std::unique_ptr<Store> open_sqlite(const std::string& path, const StoreOptions& options);
std::unique_ptr<Store> open_postgres(const std::string& url, const StoreOptions& options);

}  // namespace brawl::store
