// PostgreSQL backend over libpqxx: a bounded connection pool with per-connection prepared statements.
#include <pqxx/pqxx>

#include <condition_variable>
#include <mutex>
#include <unordered_map>

#include "server/store/pool.h"
#include "server/store/store.h"

namespace brawl::store {
namespace {

struct Conn {
  std::unique_ptr<pqxx::connection> c;
  std::unordered_map<std::string, std::string> prepared;  // SQL text -> statement name
};

// The URL without its password, for the log.
std::string redact(const std::string& url) {
  auto scheme = url.find("://");
  auto at = url.find('@');
  if (scheme == std::string::npos || at == std::string::npos) return url;
  auto colon = url.find(':', scheme + 3);
  if (colon == std::string::npos || colon > at) return url;
  std::string out(url, 0, colon);
  out.append(":***");
  out.append(url, at, std::string::npos);
  return out;
}

class PgStore;

// A failure that leaves the connection itself unfit: a session opened while the database was read-only stays
// read-only (25006), and an I/O or shutdown failure of the server (classes 58, 57P) ends it. It is closed; the next
// transaction opens a fresh one.
bool connection_fault(const pqxx::sql_error& e) {
  const std::string& state = e.sqlstate();
  return state == "25006" || state.rfind("58", 0) == 0 || state.rfind("57P", 0) == 0;
}

class PgTx : public Tx {
 public:
  PgTx(PgStore* store, std::unique_ptr<Conn> conn, Mode mode);
  ~PgTx() override;
  Rows query(std::string_view sql, const std::vector<Value>& params) override;
  void commit() override;
  Dialect dialect() const override { return Dialect::Postgres; }

 private:
  PgStore* store_;
  std::unique_ptr<Conn> conn_;
  std::unique_ptr<pqxx::transaction_base> w_;
  bool broken_ = false;  // the connection is lost: it is dropped, not pooled
};

class PgStore : public Store {
 public:
  PgStore(std::string url, const StoreOptions& options)
      : url_(std::move(url)),
        pool_(
            options.pool_size, [this] { return open_conn(); }, [](const Conn& c) { return c.c && c.c->is_open(); },
            options.on_pool_wait) {
    give_back(take());  // fails early on a bad URL
  }
  std::unique_ptr<Tx> begin(Mode mode) override { return std::make_unique<PgTx>(this, take(), mode); }
  Dialect dialect() const override { return Dialect::Postgres; }
  std::string describe() const override { return redact(url_); }

  std::unique_ptr<Conn> take() { return pool_.take(); }
  void give_back(std::unique_ptr<Conn> c) { pool_.give_back(std::move(c)); }

 private:
  std::unique_ptr<Conn> open_conn() {
    auto c = std::make_unique<Conn>();
    try {
      c->c = std::make_unique<pqxx::connection>(url_);
    } catch (const std::exception& e) {
      throw Unavailable(std::string("cannot connect to PostgreSQL: ") + e.what());
    }
    return c;
  }

  std::string url_;
  ConnectionPool<Conn> pool_;
};

PgTx::PgTx(PgStore* store, std::unique_ptr<Conn> conn, Mode mode) : store_(store), conn_(std::move(conn)) {
  try {
    // At READ COMMITTED each statement reads its own snapshot inside a transaction block as well, so reads run
    // without one: no BEGIN and ROLLBACK round trips around them. Writes get their block.
    if (mode == Mode::Read)
      w_ = std::make_unique<pqxx::nontransaction>(*conn_->c);
    else
      w_ = std::make_unique<pqxx::work>(*conn_->c);
  } catch (const pqxx::broken_connection& e) {
    conn_.reset();
    store_->give_back(nullptr);
    throw Unavailable(e.what());
  } catch (...) {
    store_->give_back(std::move(conn_));
    throw;
  }
}

PgTx::~PgTx() {
  try {
    if (w_) w_->abort();
  } catch (...) {
    broken_ = true;
  }
  w_.reset();  // before the connection it refers to
  if (broken_) conn_.reset();
  store_->give_back(std::move(conn_));
}

Rows PgTx::query(std::string_view sql, const std::vector<Value>& params) {
  std::string key(sql);
  auto it = conn_->prepared.find(key);
  std::vector<std::string> args;
  args.reserve(params.size());
  for (const auto& p : params) {
    if (auto* iv = std::get_if<std::int64_t>(&p))
      args.push_back(std::to_string(*iv));
    else
      args.push_back(std::get<std::string>(p));
  }
  pqxx::result res;
  try {
    if (it == conn_->prepared.end()) {
      std::string name = std::to_string(conn_->prepared.size());
      name.insert(name.begin(), 'q');
      conn_->c->prepare(name, key);
      it = conn_->prepared.emplace(key, name).first;
    }
    res = w_->exec_prepared(it->second, pqxx::prepare::make_dynamic_params(args));
  } catch (const pqxx::unique_violation& e) {
    throw UniqueViolation(e.what());
  } catch (const pqxx::broken_connection& e) {
    broken_ = true;
    throw Unavailable(e.what());
  } catch (const pqxx::deadlock_detected& e) {
    throw Unavailable(e.what());
  } catch (const pqxx::serialization_failure& e) {
    throw Unavailable(e.what());
  } catch (const pqxx::sql_error& e) {
    if (connection_fault(e)) {
      broken_ = true;
      throw Unavailable(e.what());
    }
    throw StoreError(e.what());
  }
  Rows rows;
  rows.reserve(res.size());
  const auto n = res.columns();
  for (const auto& r : res) {
    Row row;
    row.cols.reserve(n);
    for (pqxx::row::size_type c = 0; c < n; ++c) {
      if (r[c].is_null())
        row.cols.emplace_back(std::nullopt);
      else
        row.cols.emplace_back(std::string(r[c].c_str(), r[c].size()));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

void PgTx::commit() {
  try {
    w_->commit();
  } catch (const pqxx::unique_violation& e) {
    throw UniqueViolation(e.what());
  } catch (const pqxx::broken_connection& e) {
    broken_ = true;
    throw Unavailable(e.what());
  } catch (const pqxx::in_doubt_error& e) {
    broken_ = true;
    throw StoreError(e.what());
  } catch (const pqxx::sql_error& e) {
    if (connection_fault(e)) {
      broken_ = true;
      throw Unavailable(e.what());
    }
    throw StoreError(e.what());
  }
  w_.reset();
  committed();
}

}  // namespace

std::unique_ptr<Store> open_postgres(const std::string& url, const StoreOptions& options) {
  return std::make_unique<PgStore>(url, options);
}

}  // namespace brawl::store
