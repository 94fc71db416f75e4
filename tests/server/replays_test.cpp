// Replays over real HTTP: uploads tied to the settled battle, fetched by its two players only, kept within their
// limits, compared with the settled result, and a wrong win reversed by the operator's verdict.
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include "fixture.h"
#include "protocol/json_writer.h"
#include "protocol/replay.h"
#include "raw_http.h"

namespace brawl::testing {
namespace {

using nlohmann::json;

std::string sid(int id) { return std::to_string(id); }

// The operator's tools reach the server from this loopback address; the players from 127.0.0.1.
constexpr const char* kOperator = "127.0.0.2";

// A replay of the attacker's battle against the defender that recorded `result`; `keys` runs of input make it
// larger (about 12 bytes each).
std::string replay_text(int attacker, int defender, int result, int keys = 3) {
  protocol::Replay r;
  r.build = "test";
  r.runSeed = 77;
  r.attackerId = attacker;
  r.squad = {1, 2, 3, 0, 0, 0};
  CardsBertahan opponent;
  opponent.cards.player_id = defender;
  r.opponent = protocol::Dump(protocol::ToJson(opponent));
  r.drags.push_back({4, 1, 1.5f, 0, -2});
  for (int k = 0; k < keys; ++k) r.keys.push_back({k + 1, static_cast<std::uint32_t>(k % 2 ? 5 : 9)});
  r.result = result;
  r.steps = 900;
  r.deaths.push_back({result == 1 ? "defend" : "attack", 0, 2, "fight", 450});
  return protocol::WriteReplay(r);
}

class Replays : public ServerTest {
 protected:
  void SetUp() override {
    BRAWL_REQUIRE_DATABASE();
    db_ = std::make_unique<TestDatabase>();
    restart({});
  }
  web::HttpOptions http_options() override {
    auto o = TestServer::http_defaults();
    o.metrics_from = {kOperator};
    return o;
  }
  // The server again on the same database, with these replay settings.
  void restart(const replays::ReplayOptions& ro) {
    srv_.reset();
    srv_ = std::make_unique<TestServer>(db_->url(), options(), http_options(), ro);
  }

  // One request from the given loopback address, its body as JSON text.
  Reply send(const std::string& method, const std::string& path, const std::string& body = "",
             const std::string& cookie = "", const char* from = nullptr) {
    const int fd = connect_to(srv().http_port(), from);
    Reply out;
    if (fd < 0) return out;
    std::string req = method + " " + path + " HTTP/1.1\r\nHost: test\r\nConnection: close\r\n";
    if (!cookie.empty()) req += "Cookie: " + cookie + "\r\n";
    if (method != "GET")
      req += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    req += "\r\n" + body;
    SendAll(fd, req);
    const std::string answer = ReadAnswer(fd);
    ::close(fd);
    if (answer.size() < 12) return out;
    out.status = std::stoi(answer.substr(9, 3));
    const auto end = answer.find("\r\n\r\n");
    const std::string head = answer.substr(0, end);
    if (auto ra = head.find("Retry-After: "); ra != std::string::npos)
      out.retry_after = head.substr(ra + 13, head.find("\r\n", ra) - ra - 13);
    out.body = end == std::string::npos ? "" : answer.substr(end + 4);
    return out;
  }
  Reply upload(const std::string& text, const Account& who) { return send("POST", "/replays", text, who.cookie); }

  // A battle served to the attacker and settled with this result; its history row's id.
  int battle(const Account& attacker, int defender, int result, int school = 0) {
    serve(attacker, defender);
    Form f{{"penyerang_id", sid(attacker.id)}, {"bertahan_id", sid(defender)}, {"result", sid(result)}};
    if (school != 0) f.push_back({"school_id", sid(school)});
    post_ok("/players/sendresult", f, attacker.cookie);
    return get_ok("/players/history")["Items"][0]["id"].get<int>();
  }
  // The attacker's battle settled and its replay kept; the replay's id.
  int kept(const Account& attacker, int defender, int result, int recorded) {
    const int history = battle(attacker, defender, result);
    Reply r = upload(replay_text(attacker.id, defender, recorded), attacker);
    EXPECT_EQ(r.status, 200) << r.body;
    if (r.status != 200) return 0;
    EXPECT_EQ(r.json()["history_id"], history);
    return r.json()["id"].get<int>();
  }
  json mine(const Account& who) {
    Reply r = send("GET", "/replays/mine", "", who.cookie);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.status == 200 ? r.json()["Items"] : json::array();
  }
  std::int64_t count(const std::string& sql) {
    auto tx = srv().store().begin(store::Mode::Read);
    return tx->query(sql).at(0).i(0);
  }
};

TEST_F(Replays, BothPlayersOfTheBattleWatchItAndNobodyElse) {
  Account a = srv().signup("Attacker"), d = srv().signup("Defender"), other = srv().signup("Other");
  const int won = battle(a, d.id, 1);
  const std::string text = replay_text(a.id, d.id, 1);
  Reply up = upload(text, a);
  ASSERT_EQ(up.status, 200) << up.body;
  const int id = up.json()["id"].get<int>();
  EXPECT_EQ(up.json()["history_id"], won);
  // Sent again (its answer lost): the same replay, nothing new kept.
  Reply again = upload(text, a);
  EXPECT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(again.body, up.body);

  const std::string path = "/replays/" + sid(id);
  for (const Account* who : {&a, &d}) {
    Reply r = send("GET", path, "", who->cookie);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, text);
  }
  EXPECT_EQ(send("GET", path, "", other.cookie).status, 403);
  EXPECT_EQ(send("GET", path).status, 401);
  EXPECT_EQ(send("GET", path, "", "brawl_session=" + std::string(64, 'a')).status, 401);
  EXPECT_EQ(send("GET", "/replays/" + sid(id + 1000), "", a.cookie).status, 404);
  EXPECT_EQ(send("GET", "/replays/mine").status, 401);

  // A lost attack on the same defender afterwards: both lists newest first, with what each battle moved.
  const int lost = battle(a, d.id, 0);
  ASSERT_EQ(upload(replay_text(a.id, d.id, 0), a).status, 200);
  json att = mine(a), def = mine(d);
  ASSERT_EQ(att.size(), 2u);
  EXPECT_EQ(att[0]["history_id"], lost);
  EXPECT_EQ(att[1]["history_id"], won);
  EXPECT_EQ(att[1]["id"], id);
  EXPECT_EQ(att[1]["penyerang_id"], a.id);
  EXPECT_EQ(att[1]["bertahan_id"], d.id);
  EXPECT_EQ(att[1]["result"], 1);
  EXPECT_EQ(att[1]["penyerang_name"], "Attacker");
  EXPECT_EQ(att[1]["bertahan_name"], "Defender");
  EXPECT_FALSE(att[1]["date"].get<std::string>().empty());
  EXPECT_EQ(att[1]["coins"], 100);  // the win's reward
  EXPECT_EQ(att[0]["coins"], -50);  // the lost stake
  ASSERT_EQ(def.size(), 2u);
  EXPECT_EQ(def[1]["coins"], -50);  // taken by the win
  EXPECT_EQ(def[0]["coins"], 25);   // out of the lost stake
  EXPECT_TRUE(mine(other).empty());
}

TEST_F(Replays, TheReplayEndpointsAreServedOnTheirMethodOnly) {
  for (const protocol::Endpoint* e : protocol::kReplayEndpoints) {
    SCOPED_TRACE(e->path);
    const bool post = e->method == protocol::Method::Post;
    Reply served = send(post ? "POST" : "GET", e->path, "{}");
    Reply other = send(post ? "GET" : "POST", e->path, "{}");
    EXPECT_EQ(served.status, 401) << served.body;  // a session first
    EXPECT_EQ(other.status, 404);
    EXPECT_NE(other.body.find("no such endpoint"), std::string::npos) << other.body;
    EXPECT_EQ(send("PUT", e->path, "{}").status, 405);
  }
  for (const char* path : {"/replays/0", "/replays/-1", "/replays/abc", "/replays/1/2", "/replays/99999999999"})
    EXPECT_EQ(send("GET", path).status, 404) << path;
}

TEST_F(Replays, AnUploadIsRefusedUnlessItIsTheUploadersSettledBattle) {
  Account a = srv().signup(), d = srv().signup(), stranger = srv().signup();
  battle(a, d.id, 1);
  const std::string text = replay_text(a.id, d.id, 1);
  struct Case {
    const char* what;
    std::string body;
    const Account* who;
    int status;
  };
  const std::vector<Case> cases = {
      {"no session", text, nullptr, 401},
      {"not a replay", "{\"hello\":1}", &a, 400},
      {"not JSON", "card_0=1", &a, 400},
      {"another player's replay", text, &stranger, 400},
      {"a defender this player never fought", replay_text(a.id, stranger.id, 1), &a, 409},
      {"a battle of somebody else", replay_text(stranger.id, d.id, 1), &stranger, 409},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reply r = c.who ? upload(c.body, *c.who) : send("POST", "/replays", c.body);
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_FALSE(r.json().value("error", "").empty()) << r.body;
  }
  ASSERT_EQ(upload(text, a).status, 200);
  // One replay per battle: a second, different one finds no battle left.
  Reply second = upload(replay_text(a.id, d.id, 1, 5), a);
  EXPECT_EQ(second.status, 409) << second.body;
  EXPECT_NE(second.body.find("already kept"), std::string::npos) << second.body;
  // A battle settled longer ago than the window takes none.
  battle(a, d.id, 0);
  srv().advance_clock(2 * 3600);
  EXPECT_EQ(upload(replay_text(a.id, d.id, 0), a).status, 409);
  EXPECT_EQ(count("SELECT COUNT(*) FROM replays"), 1);
}

TEST_F(Replays, SizeCapAndRateLimit) {
  replays::ReplayOptions ro;
  ro.max_bytes = 2048;
  ro.uploads_per_hour = 2;
  ro.upload_window_s = 3 * 3600;
  restart(ro);
  Account a = srv().signup(), d = srv().signup();
  battle(a, d.id, 1);
  const std::string big = replay_text(a.id, d.id, 1, 400);
  ASSERT_GT(big.size(), 2048u);
  Reply r = upload(big, a);
  EXPECT_EQ(r.status, 413) << r.body;
  EXPECT_NE(r.body.find("2048"), std::string::npos) << r.body;
  EXPECT_EQ(upload(replay_text(a.id, d.id, 1), a).status, 200);

  battle(a, d.id, 1);
  EXPECT_EQ(upload(replay_text(a.id, d.id, 1, 4), a).status, 200);
  battle(a, d.id, 1);
  r = upload(replay_text(a.id, d.id, 1, 5), a);
  EXPECT_EQ(r.status, 429) << r.body;
  ASSERT_FALSE(r.retry_after.empty());
  EXPECT_GT(std::stoi(r.retry_after), 0);
  EXPECT_LE(std::stoi(r.retry_after), 3600);
  // Another player has an hour of their own.
  Account b = srv().signup();
  battle(b, d.id, 0);
  EXPECT_EQ(upload(replay_text(b.id, d.id, 0), b).status, 200);
  // An hour later the same upload is taken.
  srv().advance_clock(3601);
  EXPECT_EQ(upload(replay_text(a.id, d.id, 1, 5), a).status, 200);
}

TEST_F(Replays, UploadsSentAtOnceKeepTheRateLimit) {
  replays::ReplayOptions ro;
  ro.uploads_per_hour = 2;
  restart(ro);
  Account a = srv().signup(), d = srv().signup();
  constexpr int kAtOnce = 5;
  for (int k = 0; k < kAtOnce; ++k) battle(a, d.id, 1);
  std::vector<int> status(kAtOnce);
  std::vector<std::thread> senders;
  for (int k = 0; k < kAtOnce; ++k)
    senders.emplace_back([&, k] { status[k] = upload(replay_text(a.id, d.id, 1, 3 + k), a).status; });
  for (auto& t : senders) t.join();
  EXPECT_EQ(std::count(status.begin(), status.end(), 200), 2);
  EXPECT_EQ(std::count(status.begin(), status.end(), 429), kAtOnce - 2);
  // Each kept replay has a battle of its own.
  EXPECT_EQ(count("SELECT COUNT(DISTINCT history_id) FROM replays"), 2);
}

TEST_F(Replays, OldReplaysAreNoLongerServedAndTheNextUploadDeletesThem) {
  replays::ReplayOptions ro;
  ro.keep_days = 2;
  restart(ro);
  Account a = srv().signup(), d = srv().signup();
  const int old = kept(a, d.id, 1, 1);
  srv().advance_clock(24 * 3600);
  const int young = kept(a, d.id, 0, 0);
  srv().advance_clock(24 * 3600 + 60);
  EXPECT_EQ(send("GET", "/replays/" + sid(old), "", a.cookie).status, 404);
  EXPECT_EQ(send("GET", "/replays/" + sid(young), "", a.cookie).status, 200);
  ASSERT_EQ(mine(a).size(), 1u);
  EXPECT_EQ(mine(a)[0]["id"], young);
  Reply list = send("GET", "/replays/unchecked", "", "", kOperator);
  EXPECT_EQ(list.json()["Items"], json::array({{{"id", young}}})) << list.body;
  EXPECT_EQ(count("SELECT COUNT(*) FROM replays"), 2);
  kept(a, d.id, 1, 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM replays"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM replays WHERE id = " + sid(old)), 0);
}

TEST_F(Replays, PublicReplaysAreServedToAnyone) {
  replays::ReplayOptions ro;
  ro.public_replays = true;
  restart(ro);
  Account a = srv().signup(), d = srv().signup(), other = srv().signup();
  const int id = kept(a, d.id, 1, 1);
  EXPECT_EQ(send("GET", "/replays/" + sid(id), "", other.cookie).status, 200);
  EXPECT_EQ(send("GET", "/replays/" + sid(id)).status, 200);
  EXPECT_EQ(send("GET", "/replays/mine").status, 401);  // a list of one's own still needs a session
  // The status page's links: each listed battle's kept replay, in one read, 0 where there is none.
  const int without = battle(a, d.id, 0);
  const int with = mine(a)[0]["history_id"].get<int>();
  EXPECT_EQ(srv().replays().replays_of_history({without, with, 999999}), (std::vector<int>{0, id, 0}));
}

TEST_F(Replays, AnUploadThatDisagreesWithTheSettledResultIsFlagged) {
  std::ostringstream log;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);
  spdlog::default_logger()->sinks().push_back(sink);
  Account a = srv().signup(), d = srv().signup();
  kept(a, d.id, 1, 1);
  EXPECT_EQ(srv().replays().counts().upload_mismatches, 0);
  const int id = kept(a, d.id, 1, 0);  // reported as won, recorded as lost
  spdlog::default_logger()->flush();
  spdlog::default_logger()->sinks().pop_back();
  const auto c = srv().replays().counts();
  EXPECT_EQ(c.uploaded, 2);
  EXPECT_EQ(c.upload_mismatches, 1);
  EXPECT_NE(log.str().find("replay " + sid(id) + " disagrees with the settled result"), std::string::npos) << log.str();
  EXPECT_EQ(log.str().find("replay " + sid(id - 1) + " disagrees"), std::string::npos) << log.str();
}

TEST_F(Replays, AWinItsReplayReSimulatesAsALossIsReversedOnceWithTheLedgerKeepingBoth) {
  // A seeded defender and its school, taken by a reported win whose own replay recorded a loss.
  json school = get_ok("/players/getschools")["Items"][0];
  const int defender = school["player_id"].get<int>(), school_id = school["id"].get<int>();
  Account a = srv().signup(), d = srv().signup();
  const int defender_coins = coin_of(defender);
  ASSERT_GE(defender_coins, 50);
  const int history = battle(a, defender, 1, school_id);
  Reply up = upload(replay_text(a.id, defender, 0), a);
  ASSERT_EQ(up.status, 200) << up.body;
  const int id = up.json()["id"].get<int>();
  const int honest = kept(a, d.id, 0, 0);  // a lost attack, recorded as lost
  ASSERT_EQ(coin_of(a.id), 300 + 100 - 50);
  ASSERT_EQ(get_ok("/players/getschools")["Items"][0]["player_id"], a.id);

  // The operator's endpoints answer the --metrics-from addresses only; the checker fetches any replay.
  EXPECT_EQ(send("GET", "/replays/unchecked", "", a.cookie).status, 403);
  EXPECT_EQ(send("POST", "/replays/" + sid(id) + "/verdict", R"({"agrees":true,"result":0})", a.cookie).status, 403);
  Reply list = send("GET", "/replays/unchecked?limit=5", "", "", kOperator);
  ASSERT_EQ(list.status, 200) << list.body;
  EXPECT_EQ(list.json()["Items"], json::array({{{"id", id}}, {{"id", honest}}}));
  EXPECT_EQ(send("GET", "/replays/unchecked?limit=1", "", "", kOperator).json()["Items"], json::array({{{"id", id}}}));
  EXPECT_EQ(send("GET", "/replays/unchecked?limit=0", "", "", kOperator).status, 400);
  EXPECT_EQ(send("GET", "/replays/" + sid(id), "", "", kOperator).status, 200);
  for (const char* bad :
       {"", "[]", R"({"result":0})", R"({"agrees":"yes","result":0})", R"({"agrees":true,"result":7})"})
    EXPECT_EQ(send("POST", "/replays/" + sid(id) + "/verdict", bad, "", kOperator).status, 400) << bad;
  EXPECT_EQ(
      send("POST", "/replays/" + sid(id + 1000) + "/verdict", R"({"agrees":true,"result":0})", "", kOperator).status,
      404);

  // The honest loss re-simulates differently: logged and counted, nothing moves.
  Reply v = send("POST", "/replays/" + sid(honest) + "/verdict",
                 R"({"agrees":false,"result":0,"difference":"death 1: step 450\nagainst 452"})", "", kOperator);
  ASSERT_EQ(v.status, 200) << v.body;
  EXPECT_EQ(v.json()["reversed"], false);
  EXPECT_EQ(coin_of(a.id), 350);

  // The wrong win: reversed in one go, and only once.
  const std::string verdict = R"({"agrees":true,"result":0,"difference":""})";
  for (int k = 0; k < 2; ++k) {
    v = send("POST", "/replays/" + sid(id) + "/verdict", verdict, "", kOperator);
    ASSERT_EQ(v.status, 200) << v.body;
    EXPECT_EQ(v.json()["reversed"], true);
  }
  EXPECT_EQ(coin_of(a.id), 250);
  EXPECT_EQ(coin_of(defender), defender_coins);
  EXPECT_EQ(get_ok("/players/getschools")["Items"][0]["player_id"], defender);
  const std::string rows = "SELECT COUNT(*) FROM ledger WHERE ref_id = " + sid(history) + " AND reason = ";
  EXPECT_EQ(count(rows + "'attack_win'"), 1);
  EXPECT_EQ(count(rows + "'attack_win_reversed'"), 1);
  EXPECT_EQ(count(rows + "'defence_loss'"), 1);
  EXPECT_EQ(count(rows + "'defence_loss_reversed'"), 1);
  expect_ledger_matches_balances(srv().store());
  json list_a = mine(a);
  ASSERT_EQ(list_a.size(), 2u);
  EXPECT_EQ(list_a[1]["id"], id);
  EXPECT_EQ(list_a[1]["coins"], 0);  // the win and its reversal
  EXPECT_EQ(send("GET", "/replays/unchecked", "", "", kOperator).json()["Items"], json::array());
  const auto c = srv().replays().counts();
  EXPECT_EQ(c.verdicts, 2);
  EXPECT_EQ(c.verdict_mismatches, 1);
  EXPECT_EQ(c.results_reversed, 1);
  EXPECT_EQ(c.upload_mismatches, 1);
}

}  // namespace
}  // namespace brawl::testing
