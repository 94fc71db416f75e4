// Backend choice by URL, the default database location and the row accessors.
#include "server/store/store.h"

#include <charconv>
#include <cstdlib>
#include <filesystem>

namespace brawl::store {

// Empty text reads as 0, as NULL does. Text that does not start with an integer, or a number
// beyond 64 bits, throws StoreError; an index past the last column throws std::out_of_range from
// at().
std::int64_t Row::i(std::size_t k) const {
  const auto& c = cols.at(k);
  if (!c || c->empty()) return 0;
  std::int64_t v = 0;
  auto [p, ec] = std::from_chars(c->data(), c->data() + c->size(), v);
  if (ec != std::errc{}) throw StoreError("column " + std::to_string(k) + " is not an integer: " + *c);
  return v;
}

std::string Row::s(std::size_t k) const {
  const auto& c = cols.at(k);
  return c ? *c : std::string{};
}

void Tx::lock_global() {
  // The lock belongs to the transaction, so PostgreSQL frees it at commit or rollback and no
  // unlock is needed.
  if (dialect() == Dialect::Postgres) query("SELECT pg_advisory_xact_lock(7245021)");
}

void Tx::lock_key(int space, int id) {
  // The two-key form: its keys never meet the one-key lock above.
  if (dialect() == Dialect::Postgres)
    query("SELECT pg_advisory_xact_lock($1::integer, $2::integer)", {std::int64_t{space}, std::int64_t{id}});
}

void Tx::committed() {
  // The list is moved out before the loop, so a hook that calls after_commit() does not change the
  // vector being walked.
  auto hooks = std::move(after_commit_);
  after_commit_.clear();
  for (auto& f : hooks) f();
}

std::string default_database_url() {
  namespace fs = std::filesystem;
  fs::path dir;
  // A variable set to the empty string counts as unset. With neither set, the path is relative to
  // the working directory.
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) {
    dir = fs::path(x) / "brawl";
  } else if (const char* h = std::getenv("HOME"); h && *h) {
    dir = fs::path(h) / ".local" / "share" / "brawl";
  } else {
    dir = fs::path(".") / "brawl-data";
  }
  return "sqlite:" + (dir / "server.db").string();
}

std::unique_ptr<Store> open_store(const std::string& url, const StoreOptions& options) {
  std::unique_ptr<Store> s;
  if (url.rfind("sqlite:", 0) == 0) {
    std::string path = url.substr(7);
    if (path.empty()) throw StoreError("sqlite: needs a file path");
    s = open_sqlite(path, options);
  } else if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0) {
    s = open_postgres(url, options);
  } else {
    throw StoreError("unknown database URL scheme (use sqlite:PATH or postgresql://...)");
  }
  // Runs on every open, before the caller can use the store; if it throws, the store is destroyed
  // here.
  migrate(*s);
  return s;
}

}  // namespace brawl::store
