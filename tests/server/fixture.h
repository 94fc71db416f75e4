// The per-test server: its own database (SQLite file or PostgreSQL schema) and its own ports.
#pragma once

#include "harness.h"

namespace brawl::testing {

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BRAWL_REQUIRE_DATABASE();
    db_ = std::make_unique<TestDatabase>();
    srv_ = std::make_unique<TestServer>(db_->url(), options(), http_options());
  }
  virtual rules::GameOptions options() { return TestServer::defaults(); }
  virtual web::HttpOptions http_options() { return TestServer::http_defaults(); }
  TestServer& srv() { return *srv_; }

  nlohmann::json post_ok(const std::string& path, const Form& form, const std::string& cookie = "") {
    Reply r = srv_->post(path, form, cookie);
    EXPECT_EQ(r.status, 200) << path << ": " << r.body;
    return r.status == 200 ? r.json() : nlohmann::json::object();
  }
  nlohmann::json get_ok(const std::string& path, const std::string& cookie = "") {
    Reply r = srv_->get(path, cookie);
    EXPECT_EQ(r.status, 200) << path << ": " << r.body;
    return r.status == 200 ? r.json() : nlohmann::json::object();
  }
  // The defender's record fetched with the attacker's session, as the battle scene does: it opens the battle.
  void serve(const Account& attacker, int defender) {
    post_ok("/players/getmusuhdata", {{"player_id", std::to_string(defender)}}, attacker.cookie);
  }
  int coin_of(int player_id) {
    return post_ok("/players/getplayer", {{"player_id", std::to_string(player_id)}}).value("coin", -1);
  }

  std::unique_ptr<TestDatabase> db_;  // declared first: outlives the server
  std::unique_ptr<TestServer> srv_;
};

}  // namespace brawl::testing
