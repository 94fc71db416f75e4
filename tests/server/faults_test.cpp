// Races, coin-moving tricks and a database that changes under the server: each case a client or an operator met.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <barrier>
#include <filesystem>
#include <sstream>
#include <thread>

#include "fixture.h"

namespace brawl::testing {
namespace {

using nlohmann::json;

std::string sid(int id) { return std::to_string(id); }

Form result_form(int attacker, int defender, int result) {
  return {{"penyerang_id", sid(attacker)}, {"bertahan_id", sid(defender)}, {"result", sid(result)}};
}

// One POST over a connection from the given loopback source address (127.x.y.z), read until the server closes.
Reply post_from(int port, const char* source, const std::string& path, const Form& form) {
  std::string body;
  for (const auto& [k, v] : form) body += (body.empty() ? "" : "&") + url_escape(k) + "=" + url_escape(v);
  const std::string req = "POST " + path +
                          " HTTP/1.1\r\nHost: brawl\r\nConnection: close\r\n"
                          "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body;
  Reply out;
  const int fd = connect_to(port, source);
  if (fd < 0) return out;
  if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) {
    ::close(fd);
    return out;
  }
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  const auto head_end = got.find("\r\n\r\n");
  if (got.rfind("HTTP/1.1 ", 0) != 0 || head_end == std::string::npos) return out;
  out.status = std::stoi(got.substr(9, 3));
  out.body = got.substr(head_end + 4);
  const std::string head = got.substr(0, head_end);
  if (auto p = head.find("\r\nRetry-After: "); p != std::string::npos)
    out.retry_after = head.substr(p + 15, head.find("\r\n", p + 15) - p - 15);
  return out;
}

// Runs `n` calls at once (released together) and returns each one's status.
template <class F>
std::vector<int> at_once(int n, F call) {
  std::barrier start(n);
  std::vector<int> status(static_cast<std::size_t>(n));
  std::vector<std::thread> racers;
  for (int k = 0; k < n; ++k)
    racers.emplace_back([&, k] {
      start.arrive_and_wait();
      status[static_cast<std::size_t>(k)] = call(k);
    });
  for (auto& t : racers) t.join();
  return status;
}

int count(const std::vector<int>& v, int status) { return static_cast<int>(std::count(v.begin(), v.end(), status)); }

// The limits under test, small enough to reach with a handful of requests.
class Faults : public ServerTest {
 protected:
  rules::GameOptions options() override {
    auto o = TestServer::defaults();
    o.result_cap = 3;
    o.login_failures_per_account = 5;
    o.login_failures_per_address = 6;
    o.login_window_s = 60;
    o.signups_per_address = 1000;
    return o;
  }
  // A new session of the player, as a login from another device or after a refresh opens one.
  Account relogin(const Account& a) {
    Reply l = srv().post("/players/login", {{"email", a.email}, {"password", a.password}});
    EXPECT_EQ(l.status, 200) << l.body;
    Account again = a;
    again.cookie = cookie_pair(l.set_cookie);
    return again;
  }
  void set_coins(int player_id, int coin) {
    auto tx = srv().store().begin(store::Mode::Write);
    auto now = tx->query("SELECT coin FROM players WHERE id = $1", {std::int64_t{player_id}});
    tx->query("UPDATE players SET coin = $1 WHERE id = $2", {std::int64_t{coin}, std::int64_t{player_id}});
    tx->query(
        "INSERT INTO ledger (player_id, delta, balance, reason, ref_id, created_at) VALUES ($1, $2, $3, 'seed_grant', "
        "0, '')",
        {std::int64_t{player_id}, std::int64_t{coin - now.at(0).i(0)}, std::int64_t{coin}});
    tx->commit();
  }
};

// Eight battles served to eight sessions of one attacker, reported at once to two server processes on one
// database: the cap of three holds.
TEST_F(Faults, TheResultCapHoldsForConcurrentReportsFromManySessions) {
  TestServer other(db_->url(), options());
  const std::vector<const TestServer*> servers = {&srv(), &other};
  Account a = srv().signup();
  std::vector<Account> sessions;
  for (int k = 0; k < 8; ++k) {
    sessions.push_back(relogin(a));
    serve(sessions.back(), k + 1);  // the seeded defenders 1..8
  }
  const auto status = at_once(8, [&](int k) {
    const auto i = static_cast<std::size_t>(k);
    return servers[i % 2]->post("/players/sendresult", result_form(a.id, k + 1, 1), sessions[i].cookie).status;
  });
  EXPECT_EQ(count(status, 200), 3);
  EXPECT_EQ(count(status, 429), 5);
  EXPECT_EQ(coin_of(a.id), 300 + 3 * 100);
  EXPECT_EQ(get_ok("/players/history")["Items"].size(), 3u);
  expect_ledger_matches_balances(srv().store());
}

// Forty wrong passwords for one account at once, at two server processes: five are checked and refused, the rest
// wait.
TEST_F(Faults, TheLoginThrottleHoldsForConcurrentWrongPasswords) {
  TestServer other(db_->url(), options());
  const std::vector<const TestServer*> servers = {&srv(), &other};
  Account a = srv().signup();
  const auto status = at_once(40, [&](int k) {
    return servers[static_cast<std::size_t>(k % 2)]
        ->post("/players/login", {{"email", a.email}, {"password", "wrong"}})
        .status;
  });
  EXPECT_EQ(count(status, 401), 5);
  EXPECT_EQ(count(status, 429), 35);
}

TEST_F(Faults, ALostReportTakesOnlyWhatTheAttackerHasAndTheDefenderGainsNoMore) {
  struct Case {
    int attacker_coins, attacker_after, defender_gain;
  };
  for (const Case& c : {Case{300, 250, 25}, Case{30, 0, 25}, Case{10, 0, 10}, Case{0, 0, 0}}) {
    Account a = srv().signup(), d = srv().signup();
    set_coins(a.id, c.attacker_coins);
    serve(a, d.id);
    json p = post_ok("/players/sendresult", result_form(a.id, d.id, 0), a.cookie);
    EXPECT_EQ(p["coin"], c.attacker_after) << "attacker with " << c.attacker_coins;
    EXPECT_EQ(coin_of(d.id), 300 + c.defender_gain) << "attacker with " << c.attacker_coins;
  }
  // The reported trick: a penniless attacker losing over and over moves nothing to a friend.
  Account a = srv().signup(), friend_ = srv().signup();
  set_coins(a.id, 0);
  for (int k = 0; k < 3; ++k)
    serve(a, friend_.id), post_ok("/players/sendresult", result_form(a.id, friend_.id, 0), a.cookie);
  EXPECT_EQ(coin_of(friend_.id), 300);
  expect_ledger_matches_balances(srv().store());
}

TEST_F(Faults, AShieldedOwnerKeepsTheSchool) {
  json s = get_ok("/players/getschools")["Items"][0];
  const int school = s["id"], owner = s["player_id"];
  Account a = srv().signup(), b = srv().signup();
  serve(a, owner);
  post_ok("/players/sendresult", result_form(a.id, owner, 1), a.cookie);  // the owner lost a defence: shielded
  Form conquer = result_form(b.id, owner, 1);
  conquer.emplace_back("school_id", sid(school));
  serve(b, owner);
  json p = post_ok("/players/sendresult", conquer, b.cookie);
  EXPECT_EQ(p["coin"], 400) << "the win still pays the attacker";
  EXPECT_EQ(get_ok("/players/getschools")["Items"][0]["player_id"], owner);
}

// The battle the server served belongs to the player: a new session (a refresh after the old one expired, or
// another device) reports it, once.
class FaultsShortSession : public Faults {
  rules::GameOptions options() override {
    auto o = Faults::options();
    o.session_ttl_s = 60;
    return o;
  }
};

TEST_F(FaultsShortSession, AResultResentAfterASessionRefreshSettlesTheServedBattleOnce) {
  Account a = srv().signup();
  const int d = 4, d0 = coin_of(d);
  serve(a, d);
  srv().advance_clock(61);
  Reply expired = srv().post("/players/sendresult", result_form(a.id, d, 1), a.cookie);
  EXPECT_EQ(expired.status, 401) << expired.body;
  EXPECT_EQ(coin_of(a.id), 300);
  Account again = relogin(a);
  Reply settled = srv().post("/players/sendresult", result_form(a.id, d, 1), again.cookie);
  EXPECT_EQ(settled.status, 200) << settled.body;
  Reply resent = srv().post("/players/sendresult", result_form(a.id, d, 1), again.cookie);
  EXPECT_EQ(resent.status, 409) << "settled once";
  EXPECT_EQ(resent.json().value("error", ""), "this battle's result is already settled");
  EXPECT_EQ(coin_of(a.id), 400);
  EXPECT_EQ(coin_of(d), d0 - 50);
  // A random battle reported with defender 0 from a second session is the player's latest pick too.
  json pick = get_ok("/players/randomattack", again.cookie);
  Account third = relogin(a);
  EXPECT_EQ(post_ok("/players/sendresult", result_form(a.id, 0, 0), third.cookie)["coin"], 350);
  EXPECT_EQ(get_ok("/players/history")["Items"][0]["bertahan_id"], pick["id"]);
  expect_ledger_matches_balances(srv().store());
}

class FaultsSignup : public Faults {
  rules::GameOptions options() override {
    auto o = Faults::options();
    o.signups_per_address = 3;
    o.signup_window_s = 60;
    return o;
  }
};

TEST_F(FaultsSignup, SignUpsAreThrottledPerAddressEvenWhenTheyComeAtOnce) {
  int n = 0;
  auto signup = [&](const char* source) {
    const std::string e = "s" + sid(n++) + "@x";
    return post_from(srv().http_port(), source, "/players/signup", {{"email", e}, {"name", "S"}, {"password", "pw"}});
  };
  const auto status = at_once(8, [&](int k) {
    return post_from(srv().http_port(), "127.0.0.1", "/players/signup",
                     {{"email", "race" + sid(k) + "@x"}, {"name", "R"}, {"password", "pw"}})
        .status;
  });
  EXPECT_EQ(count(status, 200), 3);
  EXPECT_EQ(count(status, 429), 5);
  Reply r = signup("127.0.0.1");
  EXPECT_EQ(r.status, 429) << r.body;
  ASSERT_FALSE(r.retry_after.empty());
  EXPECT_LE(std::stoi(r.retry_after), 60);
  EXPECT_EQ(signup("127.0.0.2").status, 200) << "another address signs up";
  srv().advance_clock(61);
  EXPECT_EQ(signup("127.0.0.1").status, 200) << "after the wait";
  auto tx = srv().store().begin(store::Mode::Read);
  EXPECT_EQ(tx->query("SELECT COUNT(*) FROM players WHERE email LIKE 'race%'").at(0).i(0), 3);
}

// Failed logins for accounts that do not exist do not count against an address, and a right password from an
// address over its limit gets in; a wrong one waits.
TEST_F(Faults, AnAddressOverItsLoginLimitLetsTheRightPasswordThrough) {
  const char* shared = "127.0.0.3";  // a NAT with many players behind it
  auto login = [&](const Account& x, const std::string& pw) {
    return post_from(srv().http_port(), shared, "/players/login", {{"email", x.email}, {"password", pw}});
  };
  for (int k = 0; k < 10; ++k)
    EXPECT_EQ(
        post_from(srv().http_port(), shared, "/players/login", {{"email", "ghost" + sid(k) + "@x"}, {"password", "p"}})
            .status,
        401);
  Account a = srv().signup(), b = srv().signup(), c = srv().signup();
  EXPECT_EQ(login(a, a.password).status, 200) << "unknown e-mails did not take the address over its limit";
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(login(a, "wrong").status, 401);
    EXPECT_EQ(login(b, "wrong").status, 401);
  }
  Reply held = login(c, "wrong");
  EXPECT_EQ(held.status, 429) << "the address is over its limit of six: " << held.body;
  EXPECT_FALSE(held.retry_after.empty());
  EXPECT_EQ(post_from(srv().http_port(), shared, "/players/login", {{"email", "ghost@x"}, {"password", "p"}}).status,
            429)
      << "an unknown e-mail is held alike, so the answer tells nothing about which accounts exist";
  EXPECT_EQ(login(c, c.password).status, 200) << "the right password gets through";
  EXPECT_EQ(login(a, a.password).status, 200);
  EXPECT_EQ(
      post_from(srv().http_port(), "127.0.0.4", "/players/login", {{"email", b.email}, {"password", "wrong"}}).status,
      401)
      << "another address is not held";
}

// A connection left read-only (the database was read-only for a moment when it was opened) is replaced after its
// first failed write instead of failing every write that reaches it.
TEST(StoreFaults, AConnectionLeftReadOnlyIsReplacedAfterItsWriteFails) {
  BRAWL_REQUIRE_DATABASE();
  TestDatabase db;
  store::StoreOptions so;
  so.pool_size = 1;
  auto s = store::open_store(db.url(), so);
  rules::GameOptions go = TestServer::defaults();
  go.seed = false;
  rules::Game game(*s, go);
  game.seed_if_new();
  api::Api api(game);
  auto signup = [&](int k) {
    api::Request r{"POST",
                   "/players/signup",
                   {{"email", "ro" + sid(k) + "@x"}, {"name", "R"}, {"password", "pw"}},
                   "",
                   "127.0.0.1"};
    return api.handle(r).status;
  };
  ASSERT_EQ(signup(0), 200);
  {
    auto tx = s->begin(store::Mode::Write);
    tx->query(postgres_backend() ? "SET default_transaction_read_only = on" : "PRAGMA query_only = 1");
    tx->commit();
  }
  EXPECT_EQ(signup(1), 503) << "the database could not take the write now";
  EXPECT_EQ(signup(2), 200) << "a fresh connection took the next one";
  EXPECT_EQ(signup(3), 200);
}

// The SQLite file removed or replaced while the server runs: writes are refused, nothing is created in its place.
TEST(StoreFaults, ADatabaseFileDeletedOrReplacedUnderTheServerRefusesWrites) {
  if (postgres_backend()) GTEST_SKIP() << "a PostgreSQL database is no file of ours";
  for (const bool replace : {false, true}) {
    TestDatabase db;
    const std::string path = db.url().substr(7);
    TestServer server(db.url());
    Account a = server.signup();
    ASSERT_GT(a.id, 0);
    if (replace) {
      std::filesystem::copy_file(path, path + ".copy");
      std::filesystem::rename(path + ".copy", path);
    } else {
      std::filesystem::remove(path);
    }
    Reply r = server.post("/players/signup", {{"email", "late@x"}, {"name", "L"}, {"password", "pw"}});
    EXPECT_EQ(r.status, 503) << (replace ? "replaced: " : "deleted: ") << r.body;
    EXPECT_EQ(
        server.post("/players/upgradecharactersaddtional", {{"player_id", sid(a.id)}, {"character_id", "1"}}, a.cookie)
            .status,
        503);
    EXPECT_EQ(std::filesystem::exists(path), replace) << "no new database outside start-up";
  }
}

TEST(StoreFaults, AnExistingDatabaseFileThatOthersCanReadIsWarnedAboutAtStart) {
  if (postgres_backend()) GTEST_SKIP() << "a PostgreSQL database is no file of ours";
  std::ostringstream log;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);
  auto previous = spdlog::default_logger();
  spdlog::set_default_logger(std::make_shared<spdlog::logger>("capture", sink));
  TestDatabase db;
  const std::string path = db.url().substr(7);
  store::open_store(db.url()).reset();
  EXPECT_EQ(log.str().find("readable by others"), std::string::npos) << "made 0600: " << log.str();
  ::chmod(path.c_str(), 0644);
  store::open_store(db.url()).reset();
  spdlog::set_default_logger(previous);
  EXPECT_NE(log.str().find("readable by others"), std::string::npos) << log.str();
  EXPECT_NE(log.str().find(path), std::string::npos) << log.str();
}

}  // namespace
}  // namespace brawl::testing
