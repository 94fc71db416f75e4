// The server's own rules: sessions guard writes, the ledger explains every balance, results move coins.
#include <barrier>
#include <set>
#include <thread>

#include "fixture.h"
#include "server/rules/password.h"

namespace brawl::testing {
namespace {

using nlohmann::json;
using Rules = ServerTest;

std::string sid(int id) { return std::to_string(id); }

// result is 1 when the attacker won and 0 when the attacker lost. A defender of 0 stands for the
// opponent of the last random attack.
Form result_form(int attacker, int defender, int result) {
  return {{"penyerang_id", sid(attacker)}, {"bertahan_id", sid(defender)}, {"result", sid(result)}};
}

TEST_F(Rules, WritesForAPlayerNeedThatPlayersSession) {
  Account a = srv().signup(), b = srv().signup();
  const Form upgrade = {{"player_id", sid(a.id)}, {"character_id", "1"}};
  const Form squad = {{"card_0", "1"}, {"player_id", sid(a.id)}};
  const Form result = result_form(a.id, 2, 1);
  // A report is accepted only for a battle served to the session; without this the last request of
  // the loop would get 409. It is served once for all four reports, so a refused one that used it
  // up would show.
  serve(a, 2);
  for (const auto& [path, form] :
       std::vector<std::pair<std::string, Form>>{{"/players/upgradecharactersaddtional", upgrade},
                                                 {"/players/card/submit/", squad},
                                                 {"/players/sendresult", result}}) {
    EXPECT_EQ(srv().post(path, form).status, 401) << path << " without a cookie";
    EXPECT_EQ(srv().post(path, form, b.cookie).status, 401) << path << " with another player's session";
    EXPECT_EQ(srv().post(path, form, "brawl_session=" + std::string(64, 'a')).status, 401) << path << " forged";
    // Comes last for each path, so that the refused requests run while the write could still
    // succeed.
    EXPECT_EQ(srv().post(path, form, "theme=dark; " + a.cookie).status, 200) << path << " among other cookies";
  }
  // Refused reports moved nothing: 300 - 100 (upgrade) + 100 (one accepted win).
  EXPECT_EQ(coin_of(a.id), 300);
  EXPECT_EQ(get_ok("/players/history")["Items"].size(), 1u);
  // Reads stay open.
  EXPECT_EQ(srv().post("/players/card", {{"player_id", sid(a.id)}}).status, 200);
}

TEST_F(Rules, AnExpiredSessionIsRefusedAndALoginOpensANewOne) {
  Account a = srv().signup();
  srv().advance_clock(srv().game().options().session_ttl_s + 1);
  EXPECT_EQ(srv().post("/players/sendresult", result_form(a.id, 2, 1), a.cookie).status, 401);
  Reply l = srv().post("/players/login", {{"email", a.email}, {"password", a.password}});
  ASSERT_EQ(l.status, 200);
  Account again = a;
  // The old cookie has expired, so the battle has to be served under the one from the new login.
  again.cookie = cookie_pair(l.set_cookie);
  serve(again, 2);
  EXPECT_EQ(srv().post("/players/sendresult", result_form(a.id, 2, 1), cookie_pair(l.set_cookie)).status, 200);
}

// Turns session checks off for the whole fixture; all other options stay at the test defaults.
class RulesOpen : public ServerTest {
  rules::GameOptions options() override {
    auto o = TestServer::defaults();
    o.require_session = false;
    return o;
  }
};

TEST_F(RulesOpen, WithEnforcementOffWritesNeedNoSession) {
  Account a = srv().signup();
  // No battle was served either: with enforcement off, a report needs neither a session nor an
  // open battle. The win's 100 then pays for the upgrade below, 300 + 100 - 100 = 300.
  EXPECT_EQ(srv().post("/players/sendresult", result_form(a.id, 2, 1)).status, 200);
  EXPECT_EQ(srv().post("/players/upgradecharactersaddtional", {{"player_id", sid(a.id)}, {"character_id", "1"}}).status,
            200);
  EXPECT_EQ(coin_of(a.id), 300);
}

TEST_F(Rules, ResultsMoveCoinsBetweenAttackerAndDefender) {
  Account a = srv().signup();
  const int d = 3;  // a seeded defender
  // Read rather than assumed, because a seeded player does not have to start with the 300 of a
  // signup.
  const int d0 = coin_of(d);
  serve(a, d);
  json p = post_ok("/players/sendresult", result_form(a.id, d, 1), a.cookie);
  EXPECT_EQ(p, (json{{"id", a.id}, {"name", "Tester"}, {"coin", 400}})) << "the answer is the attacker's Player";
  EXPECT_EQ(coin_of(d), d0 - 50);
  // The first report used up its battle, so a second one has to be served. A loss then takes 50
  // from the attacker and gives the defender 25: 400 - 50 = 350 and d0 - 50 + 25 = d0 - 25.
  serve(a, d);
  p = post_ok("/players/sendresult", result_form(a.id, d, 0), a.cookie);
  EXPECT_EQ(p["coin"], 350);
  EXPECT_EQ(coin_of(d), d0 - 25);
  expect_ledger_matches_balances(srv().store());
}

TEST_F(Rules, AResultIsNeverRefusedForLackOfCoinsAndNoBalanceGoesBelowZero) {
  Account a = srv().signup(), b = srv().signup();
  // The comma makes both calls the loop's body: a report settles one battle, so every round serves
  // a new one.
  for (int k = 0; k < 7; ++k) serve(a, b.id), post_ok("/players/sendresult", result_form(a.id, b.id, 0), a.cookie);
  EXPECT_EQ(coin_of(a.id), 0);  // 300 in six stakes of 50, then nothing left to take
  EXPECT_EQ(coin_of(b.id), 300 + 6 * 25) << "the seventh loss took nothing, so it paid nothing";
  // b wins against a penniless defender: b gains 100, a loses nothing it does not have.
  serve(b, a.id);
  post_ok("/players/sendresult", result_form(b.id, a.id, 1), b.cookie);
  EXPECT_EQ(coin_of(a.id), 0);
  // 300 + 6 * 25 = 450 before this win, then the full 100: the attacker's gain does not depend on
  // what the defender could pay.
  EXPECT_EQ(coin_of(b.id), 550);
  expect_ledger_matches_balances(srv().store());
}

TEST_F(Rules, ASchoolWinMakesTheAttackerTheOwnerAndALossDoesNot) {
  Account a = srv().signup("Penakluk");
  json s = get_ok("/players/getschools")["Items"][0];
  const int school = s["id"], owner = s["player_id"];
  Form lost = result_form(a.id, owner, 0);
  // school_id is an optional extra field; reports without it move coins only.
  lost.emplace_back("school_id", sid(school));
  serve(a, owner);
  post_ok("/players/sendresult", lost, a.cookie);
  EXPECT_EQ(get_ok("/players/getschools")["Items"][0]["player_id"], owner);

  Form won = result_form(a.id, owner, 1);
  won.emplace_back("school_id", sid(school));
  serve(a, owner);
  post_ok("/players/sendresult", won, a.cookie);
  json now = get_ok("/players/getschools")["Items"][0];
  EXPECT_EQ(now["player_id"], a.id);
  EXPECT_EQ(now["player_name"], "Penakluk");

  // A school the defender did not own when the battle began is refused and stays where it is.
  Account b = srv().signup();
  Form stale = result_form(b.id, owner, 1);
  stale.emplace_back("school_id", sid(school));
  serve(b, owner);
  // The battle was served when a already owned the school, so naming the school against its former
  // owner is a bad request and not just a win without a prize.
  EXPECT_EQ(srv().post("/players/sendresult", stale, b.cookie).status, 400);
  EXPECT_EQ(get_ok("/players/getschools")["Items"][0]["player_id"], a.id);

  // Beating someone who lost the school after the battle began does not hand it over.
  Account c = srv().signup();
  Form late = result_form(c.id, a.id, 1);
  late.emplace_back("school_id", sid(school));
  // Both battles are served while a still owns the school, so both reports name a valid prize. The
  // order of the reports below decides: b's takes the school, and c's is accepted as a win but
  // finds that a no longer has it.
  serve(c, a.id);
  serve(b, a.id);
  Form conquer = result_form(b.id, a.id, 1);
  conquer.emplace_back("school_id", sid(school));
  post_ok("/players/sendresult", conquer, b.cookie);
  post_ok("/players/sendresult", late, c.cookie);
  EXPECT_EQ(get_ok("/players/getschools")["Items"][0]["player_id"], b.id);

  Form bad = result_form(a.id, owner, 1);
  bad.emplace_back("school_id", "424242");
  // No battle is open for a here, yet the answer is 400 and not 409: an unknown school is refused
  // before the battle is looked up.
  EXPECT_EQ(srv().post("/players/sendresult", bad, a.cookie).status, 400);
}

TEST_F(Rules, ARandomBattleReportedWithDefenderZeroSettlesAgainstTheServedOpponent) {
  Account a = srv().signup("Acak");
  // The cookie ties the pick to a's session; that is how a later report with defender 0 finds its
  // opponent.
  json pick = get_ok("/players/randomattack", a.cookie);
  const int opp = pick["id"];
  const int before = coin_of(opp);
  post_ok("/players/getmusuhdata", {{"player_id", sid(opp)}}, a.cookie);
  post_ok("/players/sendresult", result_form(a.id, 0, 0), a.cookie);
  // a reports a loss, so the opponent gains 25.
  EXPECT_EQ(coin_of(opp), before + 25);
  json h = get_ok("/players/history")["Items"][0];
  // The history holds the opponent's real id, not the 0 that was reported.
  EXPECT_EQ(h["bertahan_id"], opp);
  EXPECT_EQ(h["bertahan_name"], pick["name"]);
  // Attacking the same defender again, fetched without a new random pick, is reported the same way.
  post_ok("/players/getmusuhdata", {{"player_id", sid(opp)}}, a.cookie);
  post_ok("/players/sendresult", result_form(a.id, 0, 0), a.cookie);
  EXPECT_EQ(coin_of(opp), before + 50);
  // Two battles were fetched and two settled, so the third report has nothing left to settle.
  EXPECT_EQ(srv().post("/players/sendresult", result_form(a.id, 0, 0), a.cookie).status, 409) << "settled once";
}

TEST_F(Rules, ResultFieldsAreChecked) {
  Account a = srv().signup();
  // In order: a result above 1, one below 0, an attack on oneself, a defender who does not exist
  // and a negative id. No battle is served, so 400 instead of 409 shows that the fields are
  // checked first.
  for (const Form& f : std::vector<Form>{result_form(a.id, 2, 2), result_form(a.id, 2, -1), result_form(a.id, a.id, 1),
                                         result_form(a.id, 77777, 1), result_form(a.id, -2, 1)})
    EXPECT_EQ(srv().post("/players/sendresult", f, a.cookie).status, 400);
  EXPECT_EQ(coin_of(a.id), 300);
}

TEST_F(Rules, TheLedgerSumsToTheBalancesAfterAMixOfOperations) {
  Account a = srv().signup(), b = srv().signup();
  post_ok("/players/upgradecharactersaddtional", {{"player_id", sid(a.id)}, {"character_id", "2"}}, a.cookie);
  serve(a, b.id);
  post_ok("/players/sendresult", result_form(a.id, b.id, 1), a.cookie);
  serve(b, a.id);
  post_ok("/players/sendresult", result_form(b.id, a.id, 0), b.cookie);
  serve(a, 4);
  post_ok("/players/sendresult", result_form(a.id, 4, 0), a.cookie);
  // rfind with position 0 tests how the answer begins: 0 means that it starts with the given word.
  // A reward of 50 is taken and one of 51 refused.
  EXPECT_EQ(srv().coin(sid(b.id) + ":50:0").rfind("OK", 0), 0u);
  EXPECT_EQ(srv().coin(sid(b.id) + ":51:0").rfind("REFUSED", 0), 0u);
  // The answers to these upgrades are left unchecked on purpose: whether one is accepted or
  // refused, the ledger has to agree with the balances afterwards.
  srv().post("/players/upgradecharactersaddtional", {{"player_id", sid(b.id)}, {"character_id", "9"}}, b.cookie);
  for (int k = 0; k < 3; ++k)
    srv().post("/players/upgradecharactersaddtional", {{"player_id", sid(b.id)}, {"character_id", "1"}}, b.cookie);
  expect_ledger_matches_balances(srv().store());

  auto tx = srv().store().begin(store::Mode::Read);
  std::set<std::string> reasons;
  for (const auto& r : tx->query("SELECT DISTINCT reason FROM ledger")) reasons.insert(r.s(0));
  // The exact set matters in both directions: a missing reason means an operation moved coins
  // without its entry, and an extra one means an entry this test does not know. The two grants
  // come from seeding and signup, the rest from the operations above.
  EXPECT_EQ(reasons, (std::set<std::string>{"seed_grant", "signup_grant", "upgrade", "attack_win", "defence_loss",
                                            "attack_stake", "defence_win", "reward"}));
}

TEST_F(Rules, ConcurrentUpgradesWithCoinsForOneSucceedOnce) {
  Account a = srv().signup();
  serve(a, 2);
  post_ok("/players/sendresult", result_form(a.id, 2, 0), a.cookie);                                            // 250
  // 300 less a stake of 50 and an upgrade of 100 leaves 150, which pays for one more upgrade and
  // not for two.
  post_ok("/players/upgradecharactersaddtional", {{"player_id", sid(a.id)}, {"character_id", "6"}}, a.cookie);  // 150
  ASSERT_EQ(coin_of(a.id), 150);
  constexpr int kRacers = 8;
  // Holds the racers until all eight have arrived, so that their requests overlap instead of
  // running in thread order.
  std::barrier start(kRacers);
  std::vector<int> status(kRacers);
  std::vector<std::thread> racers;
  for (int k = 0; k < kRacers; ++k) {
    racers.emplace_back([&, k] {
      start.arrive_and_wait();
      // Every racer writes only its own element, so the vector needs no lock. The racers ask for
      // characters 1 to 6, with the last two back at 1 and 2, so most of them share nothing but
      // the player's coins; that balance is what has to be guarded.
      status[static_cast<std::size_t>(k)] =
          srv()
              .post("/players/upgradecharactersaddtional", {{"player_id", sid(a.id)}, {"character_id", sid(1 + k % 6)}},
                    a.cookie)
              .status;
    });
  }
  for (auto& t : racers) t.join();
  EXPECT_EQ(std::count(status.begin(), status.end(), 200), 1);
  // 402 is the answer for too few coins. With one 200 and seven 402, no racer got any other error.
  EXPECT_EQ(std::count(status.begin(), status.end(), 402), kRacers - 1);
  EXPECT_EQ(coin_of(a.id), 50);
  expect_ledger_matches_balances(srv().store());
}

TEST_F(Rules, InjectionAttemptsInEveryTextFieldChangeNothing) {
  // Texts that would change a statement if they were pasted into it. The last two look like bind
  // parameters.
  const std::vector<std::string> attacks = {"x'); DROP TABLE players;--",
                                            "' OR '1'='1",
                                            "\"; DELETE FROM ledger; --",
                                            "1; UPDATE players SET coin = 999999",
                                            "Robert'); DROP TABLE sessions;--@x",
                                            "$1",
                                            "?1"};
  // Returns six row counts in the order of the list, then the sum of all coins. The checks at the
  // end rely on that order: index 0 is players and index 6 is the coins.
  auto counts = [&] {
    auto tx = srv().store().begin(store::Mode::Read);
    std::vector<std::int64_t> n;
    for (const char* t : {"players", "ledger", "sessions", "schools", "cards", "history"})
      n.push_back(tx->query(std::string("SELECT COUNT(*) FROM ") + t).at(0).i(0));
    n.push_back(tx->query("SELECT SUM(coin) FROM players").at(0).i(0));
    return n;
  };
  Account victim = srv().signup();
  // Taken after the victim's signup, so that the signup's own rows are not mistaken for a change.
  const auto before = counts();
  for (const auto& s : attacks) {
    // As numbers: refused outright.
    for (const char* path :
         {"/players/getplayer", "/players/card", "/players/getmusuhdata", "/players/getcharactersaddtional"})
      EXPECT_EQ(srv().post(path, {{"player_id", s}}).status, 400) << path << " " << s;
    EXPECT_EQ(srv()
                  .post("/players/sendresult", {{"penyerang_id", sid(victim.id)}, {"bertahan_id", s}, {"result", "1"}},
                        victim.cookie)
                  .status,
              400);
    EXPECT_EQ(srv().post("/players/card/submit/", {{"card_0", s}, {"player_id", sid(victim.id)}}, victim.cookie).status,
              400);
    // Escaped, so that spaces, quotes and signs reach the server as part of the id and do not
    // break the request line.
    EXPECT_EQ(srv().get("/players/gettoprank?id=" + url_escape(s)).status, 400);
    // As login texts: no account matches.
    EXPECT_EQ(srv().post("/players/login", {{"email", s}, {"password", s}}).status, 401);
    EXPECT_EQ(srv().post("/players/login", {{"email", victim.email}, {"password", s}}).status, 401);
    EXPECT_EQ(srv().coin(s).rfind("REFUSED", 0), 0u);
    EXPECT_EQ(srv()
                  .post("/players/card/submit/", {{"card_0", "1"}, {"player_id", sid(victim.id)}}, "brawl_session=" + s)
                  .status,
              401);
  }
  EXPECT_EQ(counts(), before);
  // As names and passwords: stored and answered verbatim, nothing else happens.
  for (const auto& s : attacks) {
    // s refers into attacks, so its distance from the start is its index; the prefixes e0 to e6
    // keep the e-mails distinct.
    std::string email = "e" + std::to_string(&s - attacks.data()) + "@" + s;
    email.erase(std::remove(email.begin(), email.end(), ' '), email.end());
    Reply r = srv().post("/players/signup", {{"email", email}, {"name", s}, {"password", s}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json()["name"], s);
    EXPECT_EQ(post_ok("/players/getplayer", {{"player_id", sid(r.json()["id"])}})["name"], s);
    // Logs in with the e-mail as the server answered it, so the check does not depend on the
    // spelling sent.
    Reply l = srv().post("/players/login", {{"email", r.json()["email"]}, {"password", s}});
    EXPECT_EQ(l.status, 200);
  }
  auto after = counts();
  EXPECT_EQ(after[0], before[0] + static_cast<std::int64_t>(attacks.size()));
  // Seven signups grant 300 each, so the sum grows by 2100 and by nothing else.
  EXPECT_EQ(after[6], before[6] + 300 * static_cast<std::int64_t>(attacks.size()));
  expect_ledger_matches_balances(srv().store());
}

TEST_F(Rules, TwoServersOnOneDatabaseShareSessionsAndBalances) {
  // A second server object on the same database, so whatever the two agree on has to come from the
  // tables.
  TestServer other(db_->url());
  Account a = srv().signup();
  EXPECT_FALSE(other.game().seed_if_new()) << "the second process does not seed again";
  Reply r =
      other.post("/players/upgradecharactersaddtional", {{"player_id", sid(a.id)}, {"character_id", "4"}}, a.cookie);
  EXPECT_EQ(r.status, 200) << "a session opened on one process is valid on another";
  EXPECT_EQ(coin_of(a.id), 200);
  EXPECT_EQ(other.coin(sid(a.id) + ":50:0").rfind("OK", 0), 0u);
  // 300 less the upgrade bought at the other server is 200, and the reward of 50 taken there makes
  // 250.
  EXPECT_EQ(coin_of(a.id), 250);
  // The defender record one process serves shows what the other just wrote, and what the tables hold.
  other.post("/players/card/submit/", {{"card_0", "4"}, {"player_id", sid(a.id)}}, a.cookie);
  json m = post_ok("/players/getmusuhdata", {{"player_id", sid(a.id)}});
  EXPECT_EQ(m["cards"]["card_0"], 4);
  // character_status is a string that itself holds JSON, so it is parsed a second time. Items
  // counts from 0, so character 4 is at index 3.
  EXPECT_EQ(json::parse(m["character_status"].get<std::string>())["Items"][3]["defaultHitValue"], 14 + 1)
      << "character 4's base hit and the upgrade just bought";
  {
    auto tx = srv().store().begin(store::Mode::Write);
    // Overwrites the stored defender record behind the server's back. The next answer has to equal
    // m, which it can only do if the record is put together again from the tables.
    tx->query("UPDATE players SET defence = '' WHERE id = $1", {std::int64_t{a.id}});
    tx->commit();
  }
  EXPECT_EQ(post_ok("/players/getmusuhdata", {{"player_id", sid(a.id)}}), m) << "read from the tables, the same record";
  // Still ten schools: the second server's start did not add its own set.
  EXPECT_EQ(get_ok("/players/getschools")["Items"].size(), 10u);
}

// A database made when the catalog said 10 for every character takes the real base hits on upgrade; a value an
// operator changed stays.
TEST_F(Rules, AnOlderCatalogTakesTheBaseHitsAndKeepsAnOperatorsOwnValue) {
  {
    // Turns a current database back into an old one: 10 for all characters, 33 for the sixth as an
    // operator's choice, and the version set to 4 so that migrate runs the later steps again.
    auto tx = srv().store().begin(store::Mode::Write);
    tx->query("UPDATE characters SET default_hit_value = 10");
    tx->query("UPDATE characters SET default_hit_value = 33 WHERE id = 6");
    tx->query("UPDATE schema_version SET version = 4");
    tx->commit();
  }
  store::migrate(srv().store());
  std::vector<int> hits;
  const json catalog = get_ok("/players/getcharacters");
  for (const json& c : catalog["Items"]) hits.push_back(c["defaultHitValue"].get<int>());
  // The first five held 10 and took their own base hits. The sixth held something else, so its 33
  // was left alone.
  EXPECT_EQ(hits, (std::vector<int>{12, 15, 18, 14, 20, 33}));
}

// An upgrade and a squad write of one player at once: the record served to attackers holds both.
TEST_F(Rules, ConcurrentSquadWriteAndUpgradeBothReachTheDefenderRecord) {
  if (!postgres_backend()) GTEST_SKIP() << "SQLite runs one writer at a time";
  Account a = srv().signup();
  // The upgrade's transaction, held open after its row is written, as the server's own upgrade does it.
  auto upgrade = srv().store().begin(store::Mode::Write);
  // FOR UPDATE locks the player's row until the commit. The squad write needs that row too, so it
  // has to wait and cannot build its record from a state without the upgrade.
  upgrade->query("SELECT coin FROM players WHERE id = $1 FOR UPDATE", {std::int64_t{a.id}});
  upgrade->query(
      "INSERT INTO character_status (player_id, character_id, default_max_health, default_hit_value, status,"
      " index_card) VALUES ($1, 2, 100, 16, 'active', 0)",
      {std::int64_t{a.id}});
  // The request blocks until the upgrade commits, so it needs a thread of its own; sent from this
  // one, it would wait for a commit that could not come.
  std::thread squad([&] {
    EXPECT_EQ(srv().post("/players/card/submit/", {{"card_0", "2"}, {"player_id", sid(a.id)}}, a.cookie).status, 200);
  });
  // Wait until the squad write stands waiting on the upgrade's lock.
  bool waiting = false;
  for (int k = 0; k < 2000 && !waiting; ++k) {
    // A new transaction for every probe, because PostgreSQL keeps showing the same activity
    // snapshot within one transaction.
    auto probe = srv().store().begin(store::Mode::Read);
    waiting = !probe->query("SELECT 1 FROM pg_stat_activity WHERE wait_event_type = 'Lock'").empty();
  }
  ASSERT_TRUE(waiting);
  // The upgrade's own record (with the squad as it was) is written before it commits; the squad write's comes last.
  upgrade->query("UPDATE players SET defence = '' WHERE id = $1", {std::int64_t{a.id}});
  // Releases the row, and the waiting squad write goes on from the committed upgrade.
  upgrade->commit();
  squad.join();
  json m = post_ok("/players/getmusuhdata", {{"player_id", sid(a.id)}});
  EXPECT_EQ(m["cards"]["card_0"], 2);
  // Character 2 has a base hit of 15, so 16 is the upgrade's value; with the card above, it shows
  // that neither write lost the other's part.
  EXPECT_EQ(json::parse(m["character_status"].get<std::string>())["Items"][1]["defaultHitValue"], 16);
}

TEST_F(Rules, LostDatabaseConnectionsAreAnsweredAndReplaced) {
  if (!postgres_backend()) GTEST_SKIP() << "an embedded SQLite file has no connection to lose";
  Account a = srv().signup();
  // Must be above 0, or no connection was cut and the rest would prove nothing.
  ASSERT_GT(db_->terminate_connections(), 0);
  int ok = 0;
  // A request that meets a dead connection may answer 503, so failures are allowed as long as five
  // of up to 40 requests succeed. Any status other than 200 or 503 ends the test at once.
  for (int k = 0; k < 40 && ok < 5; ++k) {
    Reply r = srv().post("/players/getplayer", {{"player_id", sid(a.id)}});
    ASSERT_TRUE(r.status == 200 || r.status == 503) << r.status << " " << r.body;
    ok += r.status == 200;
  }
  EXPECT_EQ(ok, 5) << "fresh connections replace the lost ones";
  // A report writes in a transaction, so this shows that the new connections serve writes as well
  // as the reads above.
  serve(a, 2);
  EXPECT_EQ(srv().post("/players/sendresult", result_form(a.id, 2, 1), a.cookie).status, 200);
  expect_ledger_matches_balances(srv().store());
}

TEST_F(Rules, AResultSettlesOnlyABattleTheSessionWasServedAndOnlyOnce) {
  Account a = srv().signup(), b = srv().signup();
  const int d = 3, d0 = coin_of(d);
  // Nothing served, served without a session, served to another player, or a random report with no random pick.
  post_ok("/players/getmusuhdata", {{"player_id", sid(d)}});
  // b now holds an open battle against d, which must not help a. It stays open through the race
  // and is settled at the very end.
  serve(b, d);
  // The first form names the defender, the second relies on a random pick; a has neither battle
  // open.
  for (const Form& f : {result_form(a.id, d, 1), result_form(a.id, 0, 1)})
    EXPECT_EQ(srv().post("/players/sendresult", f, a.cookie).status, 409);
  EXPECT_EQ(coin_of(a.id), 300);
  EXPECT_EQ(coin_of(d), d0);
  EXPECT_EQ(get_ok("/players/history")["Items"].size(), 0u);

  // One served battle, reported by eight racers at once: one is settled.
  serve(a, d);
  constexpr int kRacers = 8;
  std::barrier start(kRacers);
  std::vector<int> status(kRacers);
  std::vector<std::thread> racers;
  for (int k = 0; k < kRacers; ++k)
    racers.emplace_back([&, k] {
      start.arrive_and_wait();
      // All racers send the same report, so the single open battle is the only thing that decides
      // which one wins.
      status[static_cast<std::size_t>(k)] = srv().post("/players/sendresult", result_form(a.id, d, 1), a.cookie).status;
    });
  for (auto& t : racers) t.join();
  EXPECT_EQ(std::count(status.begin(), status.end(), 200), 1);
  EXPECT_EQ(std::count(status.begin(), status.end(), 409), kRacers - 1);
  // One win, 300 + 100; a second settlement would show here, in the defender's balance and in the
  // history.
  EXPECT_EQ(coin_of(a.id), 400);
  EXPECT_EQ(coin_of(d), d0 - 50);
  EXPECT_EQ(get_ok("/players/history")["Items"].size(), 1u);
  // b's battle against the same defender is still b's to report.
  EXPECT_EQ(srv().post("/players/sendresult", result_form(b.id, d, 0), b.cookie).status, 200);
  expect_ledger_matches_balances(srv().store());
}

TEST_F(Rules, AnExpiredBattleIsRefused) {
  Account a = srv().signup();
  serve(a, 2);
  // Opens the second kind of battle as well, so that both the named and the random report are
  // tried after the time has run out.
  get_ok("/players/randomattack", a.cookie);
  srv().advance_clock(srv().game().options().battle_ttl_s + 1);
  EXPECT_EQ(srv().post("/players/sendresult", result_form(a.id, 2, 1), a.cookie).status, 409);
  EXPECT_EQ(srv().post("/players/sendresult", result_form(a.id, 0, 1), a.cookie).status, 409);
  EXPECT_EQ(coin_of(a.id), 300);
}

// Without seeding, only the accounts a test signs up exist, so random attacks have known
// candidates. The shield of 120 s outlasts the 60 s result window, which lets a test start a new
// window while a shield still holds.
class RulesTight : public ServerTest {
  rules::GameOptions options() override {
    auto o = TestServer::defaults();
    o.seed = false;
    o.result_cap = 2;
    o.result_window_s = 60;
    o.shield_s = 120;
    return o;
  }
};

TEST_F(RulesTight, ResultsPerWindowAreCapped) {
  Account a = srv().signup(), b = srv().signup(), c = srv().signup(), d = srv().signup();
  // Two losses fill the cap of 2 and cost 50 each, which gives the 200 checked below.
  for (const Account* x : {&b, &c}) {
    serve(a, x->id);
    post_ok("/players/sendresult", result_form(a.id, x->id, 0), a.cookie);
  }
  serve(a, d.id);
  Reply r = srv().post("/players/sendresult", result_form(a.id, d.id, 1), a.cookie);
  // The refused win moved no coins on either side: a stays at 200 and d at 300.
  EXPECT_EQ(r.status, 429) << r.body;
  EXPECT_EQ(coin_of(a.id), 200);
  EXPECT_EQ(coin_of(d.id), 300);
  // One second past the window of 60, so the two earlier results no longer count.
  srv().advance_clock(61);
  serve(a, d.id);
  EXPECT_EQ(srv().post("/players/sendresult", result_form(a.id, d.id, 1), a.cookie).status, 200);
}

TEST_F(RulesTight, ADefenderWhoJustLostIsShieldedAndPassedByRandomAttacks) {
  Account a = srv().signup(), b = srv().signup(), c = srv().signup();
  // Random attacks pick among players with a card set. b and c get one and a does not, so these
  // two are the only candidates.
  for (const Account* x : {&b, &c})
    post_ok("/players/card/submit/", {{"card_0", "2"}, {"player_id", sid(x->id)}}, x->cookie);
  serve(a, b.id);
  post_ok("/players/sendresult", result_form(a.id, b.id, 1), a.cookie);
  EXPECT_EQ(coin_of(b.id), 250);
  // Repeated, because a single pick could fall on c by chance even if the shield were ignored.
  for (int k = 0; k < 6; ++k) EXPECT_EQ(get_ok("/players/randomattack", a.cookie)["id"], c.id) << "b is shielded";
  srv().advance_clock(61);  // a new result window; b's shield still holds
  serve(a, b.id);
  post_ok("/players/sendresult", result_form(a.id, b.id, 1), a.cookie);
  EXPECT_EQ(coin_of(b.id), 250) << "a shielded defender loses nothing";
  // 300 and two wins of 100: the shield cuts only the defender's loss, not the attacker's gain.
  EXPECT_EQ(coin_of(a.id), 500) << "the attacker's win still counts";
  // Everyone shielded: a random attack still finds someone.
  serve(a, c.id);
  // With this win c is shielded as well, and it is the second result in the window, which just
  // fits the cap.
  post_ok("/players/sendresult", result_form(a.id, c.id, 1), a.cookie);
  EXPECT_GT(get_ok("/players/randomattack", a.cookie)["id"].get<int>(), 0);
  srv().advance_clock(121);
  serve(a, b.id);
  post_ok("/players/sendresult", result_form(a.id, b.id, 1), a.cookie);
  // The first win took 50, the shielded one nothing and this one 50: 300 - 50 - 50 = 200.
  EXPECT_EQ(coin_of(b.id), 200) << "the shield wore off";
  expect_ledger_matches_balances(srv().store());
}

// Small limits, so that a few requests reach them. options is protected and not private because a
// test below calls it to give a second server the same limits.
class RulesLogin : public ServerTest {
 protected:
  rules::GameOptions options() override {
    auto o = TestServer::defaults();
    o.login_failures_per_account = 3;
    o.login_failures_per_address = 5;
    o.login_window_s = 60;
    return o;
  }
};

TEST_F(RulesLogin, FailedLoginsAreThrottledPerAccountAndPerAddressAndTheRightPasswordGetsInAfterTheWait) {
  Account a = srv().signup(), b = srv().signup(), c = srv().signup();
  auto login = [&](const Account& x, const std::string& password) {
    return srv().post("/players/login", {{"email", x.email}, {"password", password}});
  };
  for (int k = 0; k < 3; ++k) EXPECT_EQ(login(a, "wrong").status, 401);
  // The account has used up its three failures, so both passwords get the same answer and a guess
  // learns nothing while the wait lasts.
  for (const std::string& pw : {std::string("wrong"), a.password}) {
    Reply r = login(a, pw);
    EXPECT_EQ(r.status, 429) << "even the right password waits: " << r.body;
    EXPECT_FALSE(r.retry_after.empty());
    // The wait is given in seconds and cannot be longer than the window of 60.
    EXPECT_LE(std::stoi(r.retry_after), 60);
  }
  EXPECT_EQ(login(b, b.password).status, 200) << "another account from the same address is not held up";
  for (int k = 0; k < 2; ++k)
    EXPECT_EQ(srv().post("/players/login", {{"email", "nobody" + sid(k) + "@x"}, {"password", "p"}}).status, 401);
  EXPECT_EQ(login(b, "wrong").status, 401) << "unknown e-mails do not count against the address";
  // The address now stands at five: three failures for a and two for b. The two requests answered
  // 429 and the two unknown e-mails are not in the count; had they been, these would have been
  // held up already.
  EXPECT_EQ(login(b, "wrong").status, 401);
  Reply held = login(c, "wrong");
  EXPECT_EQ(held.status, 429) << "the address is over its limit: a wrong password waits";
  EXPECT_FALSE(held.retry_after.empty());
  // The two limits differ: a full account refuses even the right password, a full address refuses
  // only wrong ones. Otherwise one client could lock out everybody who shares its address.
  EXPECT_EQ(login(c, c.password).status, 200) << "and the right one gets in";
  srv().advance_clock(61);
  Reply r = login(a, a.password);
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(login(b, "wrong").status, 401) << "the address's window is over";
}

TEST_F(RulesLogin, FailuresAtTwoServersOnOneDatabaseCountTowardsOneLimit) {
  // Two servers with nothing in common but the database, as two processes behind one load balancer.
  TestServer other(db_->url(), options(), TestServer::http_defaults());
  const std::vector<const TestServer*> servers = {&srv(), &other};
  Account a = srv().signup(), b = srv().signup();
  auto login = [](const TestServer& s, const Account& x, const std::string& password) {
    return s.post("/players/login", {{"email", x.email}, {"password", password}});
  };
  // Three wrong passwords for a, taken turn about: neither server saw three by itself.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(login(*servers[static_cast<std::size_t>(k % 2)], a, "wrong").status, 401);
  for (const TestServer* s : servers) {
    Reply r = login(*s, a, a.password);
    EXPECT_EQ(r.status, 429) << r.body;
    EXPECT_FALSE(r.retry_after.empty());
  }
  // The address: three failures so far, two more (b's) at the other server reach its limit of five.
  for (int k = 0; k < 2; ++k) EXPECT_EQ(login(other, b, "wrong").status, 401);
  EXPECT_EQ(login(srv(), b, "wrong").status, 429) << "the address is over its limit at the first server too";
  // Each server runs on its own test clock, so both have to be moved past the window.
  srv().advance_clock(61);
  other.advance_clock(61);
  EXPECT_EQ(login(other, a, a.password).status, 200);
  // The success there started a's count again everywhere: one more failure is only a failure.
  EXPECT_EQ(login(srv(), a, "wrong").status, 401);
  // Together with the failure before it, this shows that the count began anew: had the three old
  // failures still counted, the right password would get 429.
  EXPECT_EQ(login(srv(), a, a.password).status, 200);
}

TEST_F(Rules, AnUnknownEmailCostsALoginOneFullPasswordCheckAsAWrongPasswordDoes) {
  Account a = srv().signup();
  // An account with a wrong password, an e-mail nobody has, and one of the seeded defenders. All
  // three must cost the same work, or the answer time would tell which e-mails exist.
  for (const std::string& email :
       {a.email, std::string("nobody@nowhere"), std::string("defender1@seed.brawl.invalid")}) {
    const auto before = rules::password_checks();
    EXPECT_EQ(srv().post("/players/login", {{"email", email}, {"password", "wrong"}}).status, 401);
    // The counter runs on across requests, so the difference is taken for each e-mail. Zero would
    // mean a shortcut, two a longer answer.
    EXPECT_EQ(rules::password_checks() - before, 1u) << email;
  }
}

// The value of one sample (its name and labels as written) on GET /metrics, -1 when absent.
double metric(TestServer& s, const std::string& sample) {
  // The added newline lets the search for a line start match the first line too. With the space
  // after the sample, a longer name that begins the same way does not match.
  const std::string t = "\n" + s.get("/metrics").body;
  const auto at = t.find("\n" + sample + " ");
  // Skips the newline, the sample and the space; stod stops at the end of the number.
  return at == std::string::npos ? -1 : std::stod(t.substr(at + sample.size() + 2));
}

TEST_F(Rules, BattlesRemovedWithoutAResultAreCountedByWhy) {
  Account a = srv().signup(), b = srv().signup();
  // Lapsed: removed when the attacker is next served, and counted then.
  serve(a, 2);
  srv().advance_clock(srv().game().options().battle_ttl_s + 1);
  // The battle has run out but is still stored, and running out by itself counts nothing.
  EXPECT_EQ(metric(srv(), "brawl_battles_expired_total"), 0);
  // Serving a again clears out the lapsed battle and opens a new one, hence one expired and two
  // served in all.
  serve(a, 2);
  EXPECT_EQ(metric(srv(), "brawl_battles_expired_total"), 1);
  EXPECT_EQ(metric(srv(), "brawl_battles_served_total"), 2);
  // A player holds 8 open battles: a ninth defender pushes the oldest out.
  for (int d = 3; d <= 10; ++d) serve(a, d);
  EXPECT_EQ(metric(srv(), R"(brawl_battles_dropped_total{reason="crowded_out"})"), 1);
  // A random pick replaces the previous one when it is someone else. Only two players are left to pick, one
  // beside the other, so each pick is either with even odds.
  {
    auto tx = srv().store().begin(store::Mode::Write);
    // Random attacks pick only players with cards, so removing all other cards leaves 2 and 3.
    tx->query("DELETE FROM cards WHERE player_id NOT IN (2, 3)");
    tx->commit();
  }
  // last is 0 until the first pick, which replaces nothing and must not count as a change.
  int last = 0, changes = 0;
  for (int k = 0; k < 40 && changes < 2; ++k) {
    const int pick = get_ok("/players/randomattack", b.cookie)["id"].get<int>();
    ASSERT_TRUE(pick == 2 || pick == 3) << pick;
    changes += last != 0 && pick != last;
    last = pick;
  }
  EXPECT_EQ(changes, 2) << "40 even-odds picks change at least twice";
  // Compared with the changes seen, so a repeated pick of the same player must not be counted as
  // replaced.
  EXPECT_EQ(metric(srv(), R"(brawl_battles_dropped_total{reason="replaced"})"), changes);
  EXPECT_EQ(metric(srv(), "brawl_battles_expired_total"), 1);
  EXPECT_EQ(metric(srv(), "brawl_battles_settled_total"), 0);
}

TEST_F(Rules, CoinsAreCountedOnlyOnceTheirTransactionCommits) {
  Account a = srv().signup();
  // Taken as a base, since the total of a seeded database is not written down here.
  const double total = metric(srv(), "brawl_ledger_coins");
  const std::string stake = R"(brawl_coins_moved_total{reason="attack_stake",direction="debit"})";
  const std::string gain = R"(brawl_coins_moved_total{reason="defence_win",direction="credit"})";
  // A lost battle debits the stake first; the defender's share would then pass the 32-bit balance, and the whole
  // report is refused and rolled back: the debit happened in the transaction but must not be counted. (The balance
  // is set by hand, past the ledger.)
  {
    auto tx = srv().store().begin(store::Mode::Write);
    // Seven below the largest 32-bit value, 2147483647, so the defender's 25 would pass it.
    tx->query("UPDATE players SET coin = 2147483640 WHERE id = 2");
    tx->commit();
  }
  serve(a, 2);
  Reply r = srv().post("/players/sendresult", result_form(a.id, 2, 0), a.cookie);
  EXPECT_EQ(r.status, 409) << r.body;
  // The stake came back with the rollback, and the counters below must agree that nothing moved.
  EXPECT_EQ(coin_of(a.id), 300);
  EXPECT_EQ(metric(srv(), stake), 0);
  EXPECT_EQ(metric(srv(), gain), 0);
  EXPECT_EQ(metric(srv(), "brawl_battles_settled_total"), 0);
  // Settled against another defender: counted once, as the ledger has it.
  serve(a, 3);
  post_ok("/players/sendresult", result_form(a.id, 3, 0), a.cookie);
  EXPECT_EQ(metric(srv(), stake), 50);
  EXPECT_EQ(metric(srv(), gain), 25);
  // The gauge follows the players' balances and not the ledger's rows, as the amount set by hand
  // shows in it. Player 2 went from 540 to 2147483640; the settled battle then took 50 from a and
  // gave 25 to player 3.
  EXPECT_EQ(metric(srv(), "brawl_ledger_coins"), total + 2147483640 - 540 - 50 + 25);
}

}  // namespace
}  // namespace brawl::testing
