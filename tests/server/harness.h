// A real brawl-server (HTTP and coin service on loopback) over a throw-away database, and clients for it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "server/api/api.h"
#include "server/coin/coin_service.h"
#include "server/replays/replays.h"
#include "server/rules/game.h"
#include "server/store/store.h"
#include "server/web/http_server.h"

namespace brawl::testing {

// Which database the suite runs on; each test executable links one answer (backend_*.cpp).
bool postgres_backend();

using Form = std::vector<std::pair<std::string, std::string>>;  // fields in the order the client sends them

// A client socket connected to a loopback port, whose reads and writes give up after 5 s (a guard, far beyond any
// time-out under test), bound to the given loopback source address when one is given (every 127.x.y.z is this
// machine); -1 when it cannot connect.
int connect_to(int port, const char* source = nullptr);

struct Reply {
  int status = 0;  // 0 when the request failed to reach the server
  std::string body;
  std::string set_cookie;
  std::string retry_after;
  nlohmann::json json() const { return nlohmann::json::parse(body); }
};

// A throw-away database: a SQLite file in a temp folder, or a PostgreSQL schema of its own.
class TestDatabase {
 public:
  TestDatabase();
  ~TestDatabase();
  const std::string& url() const { return url_; }
  static bool available();  // false for PostgreSQL when BRAWL_TEST_PG_URL is unset
  // PostgreSQL: ends every server connection to this database, as a restart or a network cut would.
  int terminate_connections();

 private:
  std::string url_, dir_, schema_, admin_url_;
};

struct Account {
  int id = 0;
  std::string email, password, cookie;  // cookie: "brawl_session=..."
  int coin = 0;
};

class TestServer {
 public:
  // Serves the given database; several servers may share one (as several processes would).
  explicit TestServer(const std::string& db_url, rules::GameOptions options = defaults(),
                      web::HttpOptions http = http_defaults(), replays::ReplayOptions replays = {});
  ~TestServer();
  static rules::GameOptions defaults();
  static web::HttpOptions http_defaults();

  Reply post(const std::string& path, const Form& form, const std::string& cookie = "") const;
  Reply get(const std::string& path, const std::string& cookie = "") const;
  // One coin-service exchange the way the game makes it: connect, one write, read the answer until close.
  std::string coin(const std::string& message) const;

  Account signup(const std::string& name = "Tester");
  store::Store& store() { return *store_; }
  rules::Game& game() { return *game_; }
  replays::Replays& replays() { return *replays_; }
  int http_port() const { return http_port_; }
  int coin_port() const { return coin_port_; }
  // Moves the game's clock (whole seconds), for day-bounded rules.
  void advance_clock(std::time_t seconds) { clock_offset_ += seconds; }

 private:
  std::shared_ptr<std::atomic<std::time_t>> offset_holder_ = std::make_shared<std::atomic<std::time_t>>(0);
  std::atomic<std::time_t>& clock_offset_ = *offset_holder_;
  std::unique_ptr<store::Store> store_;
  std::unique_ptr<rules::Game> game_;
  std::unique_ptr<replays::Replays> replays_;
  std::unique_ptr<api::Api> api_;
  std::unique_ptr<web::HttpServer> http_;
  std::unique_ptr<coin::CoinService> coin_;
  std::thread http_thread_, coin_thread_;
  int http_port_ = 0, coin_port_ = 0;
  int next_email_ = 0;
};

// Percent-encoding for a URL's query value.
std::string url_escape(const std::string& s);
// The cookie pair out of a Set-Cookie value ("brawl_session=...").
std::string cookie_pair(const std::string& set_cookie);
// Every player's balance equals the sum of their ledger rows and their last row's balance.
void expect_ledger_matches_balances(store::Store& store);

}  // namespace brawl::testing

// Skips a test when its backend is not there (PostgreSQL without BRAWL_TEST_PG_URL).
#define BRAWL_REQUIRE_DATABASE()                                                                      \
  do {                                                                                                \
    if (!::brawl::testing::TestDatabase::available()) GTEST_SKIP() << "BRAWL_TEST_PG_URL is not set"; \
  } while (0)
