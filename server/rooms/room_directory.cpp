/*
 * Keeps room ownership as rows of one PostgreSQL table, each holding an owner's address and an
 * expiry time. Claim, Renew and Release pass their SQL as a lambda to Run, which supplies a
 * transaction and commits it. Expiry is written and compared with the database's now(), so the
 * processes' clocks need not agree. The single connection has no lock, so calls must come one at a
 * time.
 */
#include "server/rooms/room_directory.h"

#include <spdlog/spdlog.h>

#include <pqxx/pqxx>

namespace brawl::rooms {
namespace {

class PgDirectory final : public RoomDirectory {
 public:
  PgDirectory(const std::string& url, std::string self, int lease) : url_(url), self_(std::move(self)), lease_(lease) {
    // Only SQL errors are retried, up to three tries in all; a failure to connect leaves the
    // constructor at once.
    for (int attempt = 0;; ++attempt) {
      try {
        Open();
        pqxx::work w(*c_);
        w.exec(
            "CREATE TABLE IF NOT EXISTS room_owner (version text NOT NULL, name text NOT NULL, owner text NOT NULL, "
            "expires_at timestamptz NOT NULL, PRIMARY KEY (version, name))");
        w.commit();
        return;
      } catch (const pqxx::sql_error&) {
        if (attempt >= 2) throw;  // two processes creating the table at once: one of them loses, once
      }
    }
  }

  std::string Claim(const std::string& version, const std::string& name) override {
    return Run<std::string>(
        [&](pqxx::work& w) {
          // A row comes back if the room was new, expired or already ours; another owner's live
          // lease fails the WHERE and returns none. With a lease of 15, a claim at second 100
          // blocks others at 110 but not at 116.
          auto r = w.exec_params(
              "INSERT INTO room_owner (version, name, owner, expires_at) VALUES ($1, $2, $3, now() + $4 * interval '1 "
              "second') "
              "ON CONFLICT (version, name) DO UPDATE SET owner = excluded.owner, expires_at = excluded.expires_at "
              "WHERE room_owner.expires_at < now() OR room_owner.owner = excluded.owner RETURNING owner",
              version, name, self_, lease_);
          if (!r.empty()) return r[0][0].as<std::string>();
          auto o = w.exec_params("SELECT owner FROM room_owner WHERE version = $1 AND name = $2", version, name);
          return o.empty() ? self_ : o[0][0].as<std::string>();
        },
        self_);
  }

  void Renew(const std::vector<std::pair<std::string, std::string>>& rooms) override {
    Run<int>(
        [&](pqxx::work& w) {
          // One transaction covers the whole list, so an error renews none. A room that has passed
          // to another owner matches no row and is skipped.
          for (auto& [v, n] : rooms)
            w.exec_params(
                "UPDATE room_owner SET expires_at = now() + $4 * interval '1 second' WHERE version = $1 AND name = $2 "
                "AND owner = $3",
                v, n, self_, lease_);
          return 0;
        },
        0);
  }

  void Release(const std::string& version, const std::string& name) override {
    Run<int>(
        [&](pqxx::work& w) {
          // The owner condition keeps a late release from deleting a row another process has since
          // taken.
          w.exec_params("DELETE FROM room_owner WHERE version = $1 AND name = $2 AND owner = $3", version, name, self_);
          return 0;
        },
        0);
  }

 private:
  void Open() {
    if (!c_ || !c_->is_open()) c_ = std::make_unique<pqxx::connection>(url_);
  }
  // One transaction; a lost connection is opened again once. On failure the room stays here (`fallback`),
  // so members still meet those on this process.
  template <class T, class F>
  T Run(F&& f, T fallback) {
    // The lambda may run twice, so it must be repeatable. Other errors return the fallback without
    // a retry.
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        Open();
        pqxx::work w(*c_);
        T out = f(w);
        w.commit();
        return out;
      } catch (const pqxx::broken_connection& e) {
        spdlog::warn("room directory: {}", e.what());
        c_.reset();
      } catch (const std::exception& e) {
        spdlog::error("room directory: {}", e.what());
        return fallback;
      }
    }
    return fallback;
  }

  std::string url_, self_;
  int lease_;
  std::unique_ptr<pqxx::connection> c_;
};

}  // namespace

std::unique_ptr<RoomDirectory> OpenPgDirectory(const std::string& url, const std::string& self, int leaseSeconds) {
  return std::make_unique<PgDirectory>(url, self, leaseSeconds);
}

}  // namespace brawl::rooms
