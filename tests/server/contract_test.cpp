// Every endpoint over real HTTP: the form it takes, the shape it answers, the status of a refusal.
#include <set>

#include "fixture.h"
#include "server/rules/validate.h"

namespace brawl::testing {
namespace {

using nlohmann::json;
using Contract = ServerTest;

std::string sid(int id) { return std::to_string(id); }

TEST_F(Contract, SignUpAndLoginAnswerTheAccountWithTheSentPasswordAndASessionCookie) {
  // The reply is the whole account, including the password just as it was sent, since the client
  // reads it from there.
  Reply r = srv().post("/players/signup", {{"email", "abc@xyz"}, {"name", "Rangga"}, {"password", "p4ssW0rd"}});
  ASSERT_EQ(r.status, 200) << r.body;
  json j = r.json();
  EXPECT_GT(j["id"].get<int>(), 0);
  EXPECT_EQ(j["name"], "Rangga");
  EXPECT_EQ(j["email"], "abc@xyz");
  EXPECT_EQ(j["password"], "p4ssW0rd");
  EXPECT_EQ(j["coin"], 300);
  // nlohmann::json sorts its keys, so the body is parsed a second time as ordered_json to see the
  // order in which the fields were written.
  EXPECT_EQ(std::vector<std::string>({"id", "name", "email", "password", "coin"}), [&] {
    std::vector<std::string> k;
    const auto ordered = nlohmann::ordered_json::parse(r.body);
    for (auto& [key, v] : ordered.items()) k.push_back(key);
    return k;
  }()) << "fields in declaration order";
  ASSERT_EQ(r.set_cookie.rfind("brawl_session=", 0), 0u) << r.set_cookie;
  // The cookie's name and equals sign are followed by a token of 64 characters.
  EXPECT_EQ(cookie_pair(r.set_cookie).size(), std::string("brawl_session=").size() + 64);
  EXPECT_NE(r.set_cookie.find("; Path=/; HttpOnly; SameSite=Strict; Max-Age="), std::string::npos) << r.set_cookie;

  Reply l = srv().post("/players/login", {{"email", "abc@xyz"}, {"password", "p4ssW0rd"}});
  ASSERT_EQ(l.status, 200) << l.body;
  EXPECT_EQ(l.json()["id"], j["id"]);
  EXPECT_EQ(l.json()["password"], "p4ssW0rd");
  EXPECT_EQ(l.json()["coin"], 300);
  EXPECT_NE(cookie_pair(l.set_cookie), cookie_pair(r.set_cookie)) << "each login opens its own session";

  // A wrong password, an unknown address and empty fields all give 401, so the status does not
  // tell which part was wrong.
  EXPECT_EQ(srv().post("/players/login", {{"email", "abc@xyz"}, {"password", "wrong"}}).status, 401);
  EXPECT_EQ(srv().post("/players/login", {{"email", "nobody@xyz"}, {"password", "p4ssW0rd"}}).status, 401);
  EXPECT_EQ(srv().post("/players/login", {{"email", ""}, {"password", ""}}).status, 401);
  // The address is what must be unique: a different name and password do not help.
  EXPECT_EQ(srv().post("/players/signup", {{"email", "abc@xyz"}, {"name", "Other"}, {"password", "x"}}).status, 409);
}

TEST_F(Contract, PasswordsAreStoredOnlyAsArgon2idHashes) {
  Account a = srv().signup();
  auto tx = srv().store().begin(store::Mode::Read);
  auto rows = tx->query("SELECT password_hash FROM players WHERE id = $1", {std::int64_t{a.id}});
  ASSERT_EQ(rows.size(), 1u);
  // The stored text starts with the algorithm's name, as encoded Argon2 hashes do, and the next
  // check makes sure that the password does not appear anywhere in it.
  EXPECT_EQ(rows[0].s(0).rfind("$argon2id$", 0), 0u);
  EXPECT_EQ(rows[0].s(0).find(a.password), std::string::npos);
}

TEST_F(Contract, SignUpRefusesBadFieldsWith400) {
  // One character over a length of 64; the last row does the same for the password with 129
  // characters.
  const std::string long_name(65, 'n');
  const std::vector<Form> bad = {
      {{"name", "A"}, {"password", "pw"}},  // no e-mail
      {{"email", "noatsign"}, {"name", "A"}, {"password", "pw"}},
      {{"email", "a@b"}, {"name", long_name}, {"password", "pw"}},
      {{"email", "a@b"}, {"name", std::string("tab\there")}, {"password", "pw"}},
      {{"email", "a@b"}, {"name", "\xff\xfe"}, {"password", "pw"}},  // not UTF-8
      {{"email", "a@b"}, {"name", "A"}},                             // no password
      {{"email", "a@b"}, {"name", "A"}, {"password", std::string(129, 'p')}},
  };
  for (const auto& f : bad) {
    Reply r = srv().post("/players/signup", f);
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_TRUE(r.json().contains("error"));
  }
  // Accented letters in valid UTF-8 are accepted, so the row with \xff\xfe fails for its broken
  // encoding and not for being outside ASCII. The answer 200 instead of 409 also shows that none
  // of the refused rows had created an account for a@b.
  EXPECT_EQ(srv().post("/players/signup", {{"email", "a@b"}, {"name", "Dési Ñ"}, {"password", "pw"}}).status, 200);
}

TEST_F(Contract, AnEmptyNameIsAnsweredWithANameTheServerGives) {
  Reply r = srv().post("/players/signup", {{"email", "anon@x"}, {"name", ""}, {"password", "pw"}});
  ASSERT_EQ(r.status, 200) << r.body;
  const int id = r.json()["id"];
  // The name is built from the new id, so account 41 would be called "Pemain 41".
  EXPECT_EQ(r.json()["name"], "Pemain " + sid(id));
  // Read back by a separate request, which shows that the name was stored and not just put into
  // the sign-up answer.
  EXPECT_EQ(post_ok("/players/getplayer", {{"player_id", sid(id)}})["name"], "Pemain " + sid(id));
}

// What each character deals before any upgrade (the catalog's base hit value; the fighter templates agree).
constexpr int kBaseHit[] = {12, 15, 18, 14, 20, 16};

TEST_F(Contract, ANewPlayerHasAnEmptySquadTheDefaultFormationAndBaseStats) {
  Account a = srv().signup("Baru");
  json p = post_ok("/players/getplayer", {{"player_id", sid(a.id)}});
  // Compares the whole object, so an extra field such as the e-mail or the password would fail the
  // test.
  EXPECT_EQ(p, (json{{"id", a.id}, {"name", "Baru"}, {"coin", 300}}));

  json c = post_ok("/players/card", {{"player_id", sid(a.id)}});
  EXPECT_EQ(c["player_id"], a.id);
  // 0 stands for an empty slot; characters are numbered from 1.
  for (int k = 0; k < 6; ++k) EXPECT_EQ(c["card_" + sid(k)], 0);

  // Never upgraded: one row per character (row id 0) with the catalog's values.
  json stats = post_ok("/players/getcharactersaddtional", {{"player_id", sid(a.id)}})["Items"];
  ASSERT_EQ(stats.size(), 6u);
  // The rows come in character order, so index k holds character k + 1. Row id 0 marks values that
  // come from the catalog and not from a stored upgrade.
  for (int k = 0; k < 6; ++k) {
    const json& row = stats[static_cast<std::size_t>(k)];
    EXPECT_EQ(row["id"], 0);
    EXPECT_EQ(row["player_id"], a.id);
    EXPECT_EQ(row["character_id"], k + 1);
    EXPECT_EQ(row["defaultMaxHealth"], 100);
    EXPECT_EQ(row["defaultHitValue"], kBaseHit[k]);
  }

  json m = post_ok("/players/getmusuhdata", {{"player_id", sid(a.id)}});
  // A position is one text with two numbers separated by a colon, not a pair of JSON numbers.
  EXPECT_EQ(m["position"]["card_0"], "264:380.005");
  EXPECT_EQ(m["position"]["card_5"], "360.37:89.005");
  // The status is JSON text inside a JSON string, so it needs a parse of its own before it can be
  // compared with the list from the other endpoint.
  EXPECT_EQ(json::parse(m["character_status"].get<std::string>())["Items"], stats);

  // An id that is well formed but belongs to nobody gives 404, while 0 is not a valid id at all
  // and gives 400.
  EXPECT_EQ(srv().post("/players/getplayer", {{"player_id", "99999"}}).status, 404);
  EXPECT_EQ(srv().post("/players/card", {{"player_id", "0"}}).status, 400);
  EXPECT_EQ(srv().post("/players/getmusuhdata", {{"player_id", "99999"}}).status, 404);
}

TEST_F(Contract, TheCatalogIsTheSixCharacters) {
  json items = get_ok("/players/getcharacters")["Items"];
  ASSERT_EQ(items.size(), 6u);
  for (int k = 0; k < 6; ++k) {
    const json& c = items[static_cast<std::size_t>(k)];
    EXPECT_EQ(c["id"], k + 1);
    EXPECT_FALSE(c["name"].get<std::string>().empty());
    EXPECT_EQ(c["defaultMaxHealth"], 100);
    EXPECT_EQ(c["defaultHitValue"], kBaseHit[k]);
    // The icon and resource names follow the id: character 1 has Card1, character 6 has Card6.
    EXPECT_EQ(c["icon"], "Card" + sid(k + 1));
    EXPECT_EQ(c["ResourceName"], "Card" + sid(k + 1));
  }
}

TEST_F(Contract, SeededOpponentsHaveSquadsFormationsUpgradesAndSchools) {
  json schools = get_ok("/players/getschools")["Items"];
  ASSERT_GE(schools.size(), 10u);
  // A set drops repeated owners, so comparing its size with the number of schools at the end shows
  // whether a defender owns two.
  std::set<int> owners;
  for (const auto& s : schools) {
    owners.insert(s["player_id"].get<int>());
    EXPECT_FALSE(s["name"].get<std::string>().empty());
    EXPECT_FALSE(s["player_name"].get<std::string>().empty());
    EXPECT_TRUE(s.contains("owned_since"));
    json m = post_ok("/players/getmusuhdata", {{"player_id", sid(s["player_id"].get<int>())}});
    int squad = 0;
    for (int k = 0; k < 6; ++k) {
      // The comparison counts as 1 for a filled slot and 0 for an empty one, so squad is the
      // number of characters placed.
      squad += m["cards"]["card_" + sid(k)].get<int>() != 0;
      // Checked with the server's own parser, for empty slots too: each of the six must have a
      // readable position.
      EXPECT_TRUE(rules::parse_position(m["position"]["card_" + sid(k)].get<std::string>()));
    }
    EXPECT_GT(squad, 0);
    // character_status is a string holding an Items-form text
    json st = json::parse(m["character_status"].get<std::string>());
    ASSERT_TRUE(st["Items"].is_array());
    // The list inside the text must belong to the defender who was asked for.
    for (const auto& row : st["Items"]) EXPECT_EQ(row["player_id"], s["player_id"]);
  }
  EXPECT_EQ(owners.size(), schools.size()) << "each school is owned by a different defender";
}

TEST_F(Contract, TopRankIsTheTenRichestNewestAccountIncluded) {
  Account a = srv().signup();
  json top = get_ok("/players/gettoprank?id=" + sid(a.id))["Items"];
  ASSERT_EQ(top.size(), 10u);
  // Neighbours may have equal balances; the list just must not rise.
  for (std::size_t k = 1; k < top.size(); ++k) EXPECT_GE(top[k - 1]["coin"], top[k]["coin"]);
  // The id in the query does not change the list, and 0 or an empty value is accepted as well.
  // Text that is no number is still refused with 400.
  EXPECT_EQ(get_ok("/players/gettoprank?id=0")["Items"], top);
  EXPECT_EQ(get_ok("/players/gettoprank?id=")["Items"], top);
  EXPECT_EQ(srv().get("/players/gettoprank?id=x").status, 400);
}

TEST_F(Contract, RandomAttackPicksSomeoneWithASquadAndNeverTheRequester) {
  Account a = srv().signup();
  // Give the requester a squad too, so that only the rule keeps them out.
  post_ok("/players/card/submit/",
          {{"card_0", "1"},
           {"card_1", "2"},
           {"card_2", "0"},
           {"card_3", "0"},
           {"card_4", "0"},
           {"card_5", "0"},
           {"player_id", sid(a.id)}},
          a.cookie);
  std::set<int> seen;
  // The pick is random, so the rules are checked over 25 draws. Seeing more than 3 different
  // opponents rules out a fixed choice.
  for (int k = 0; k < 25; ++k) {
    // The request names no player, so the session cookie is what tells the server whom to leave
    // out.
    json p = get_ok("/players/randomattack", a.cookie);
    ASSERT_GT(p["id"].get<int>(), 0);
    seen.insert(p["id"].get<int>());
    EXPECT_NE(p["id"], a.id);
    // The squad is fetched for the player picked, since the answer checked here is used only for
    // its id.
    json m = post_ok("/players/getmusuhdata", {{"player_id", sid(p["id"].get<int>())}});
    int squad = 0;
    for (int s = 0; s < 6; ++s) squad += m["cards"]["card_" + sid(s)].get<int>() != 0;
    EXPECT_GT(squad, 0);
  }
  EXPECT_GT(seen.size(), 3u) << "the pick varies";
}

// Starts the server with the usual options but without seeded opponents, so the tests control who
// has a squad.
class Unseeded : public ServerTest {
  rules::GameOptions options() override {
    auto o = TestServer::defaults();
    o.seed = false;
    return o;
  }
};

TEST_F(Unseeded, RandomAttackAnswersIdZeroUntilSomeoneElseHasASquad) {
  EXPECT_EQ(get_ok("/players/getschools"), json::parse(R"({"Items":[]})"));
  // Id 0 with a normal answer means that there is nobody to attack; it is not reported as an
  // error.
  EXPECT_EQ(get_ok("/players/randomattack")["id"], 0);
  Account a = srv().signup(), b = srv().signup();
  post_ok("/players/card/submit/", {{"card_0", "3"}, {"player_id", sid(a.id)}}, a.cookie);
  EXPECT_EQ(get_ok("/players/randomattack", a.cookie)["id"], 0) << "only the requester has a squad";
  post_ok("/players/card/submit/", {{"card_4", "6"}, {"player_id", sid(b.id)}}, b.cookie);
  // The second player is now the only candidate, so every draw must give the same id.
  for (int k = 0; k < 5; ++k) EXPECT_EQ(get_ok("/players/randomattack", a.cookie)["id"], b.id);
  EXPECT_EQ(get_ok("/players/getcharacters")["Items"].size(), 6u) << "the catalog does not depend on the seed";
}

TEST_F(Contract, SquadSubmitStoresTheSlotsAndRefusesUnknownCharacters) {
  Account a = srv().signup();
  // Slot 4 is sent as 0, which is the way to leave a slot empty on purpose.
  Form f = {{"card_0", "1"}, {"card_1", "2"}, {"card_2", "3"},         {"card_3", "4"},
            {"card_4", "0"}, {"card_5", "6"}, {"player_id", sid(a.id)}};
  Reply r = srv().post("/players/card/submit/", f, a.cookie);
  ASSERT_EQ(r.status, 200) << r.body;
  json c = post_ok("/players/card", {{"player_id", sid(a.id)}});
  EXPECT_EQ(c["card_3"], 4);
  EXPECT_EQ(c["card_4"], 0);
  EXPECT_EQ(c["card_5"], 6);

  // One past the last character, a negative number, a word, an empty value and a number too large
  // for an int.
  for (const auto& [slot, value] : std::vector<std::pair<std::string, std::string>>{
           {"card_2", "7"}, {"card_2", "-1"}, {"card_2", "two"}, {"card_2", ""}, {"card_2", "99999999999"}}) {
    // A fresh copy of the accepted form with a single slot changed, so the refusal can only be due
    // to that value.
    Form bad = f;
    for (auto& kv : bad)
      if (kv.first == slot) kv.second = value;
    EXPECT_EQ(srv().post("/players/card/submit/", bad, a.cookie).status, 400) << slot << "=" << value;
  }
  // A slot that is not sent keeps its character.
  ASSERT_EQ(srv().post("/players/card/submit/", {{"card_0", "5"}, {"player_id", sid(a.id)}}, a.cookie).status, 200);
  c = post_ok("/players/card", {{"player_id", sid(a.id)}});
  EXPECT_EQ(c["card_0"], 5);
  // Still the character from the first submission, as the last form did not mention this slot.
  EXPECT_EQ(c["card_1"], 2);
}

TEST_F(Contract, UpgradeCostsAHundredAddsOneAndAnswersTheWholeList) {
  Account a = srv().signup();
  json l = post_ok("/players/upgradecharactersaddtional", {{"player_id", sid(a.id)}, {"character_id", "3"}}, a.cookie);
  ASSERT_EQ(l["Items"].size(), 6u) << "every character's stats, upgraded or not";
  // The list is in character order, so character 3 is at index 2.
  EXPECT_EQ(l["Items"][2]["character_id"], 3);
  EXPECT_EQ(l["Items"][2]["player_id"], a.id);
  EXPECT_NE(l["Items"][2]["id"], 0) << "the upgrade made a row of its own";
  EXPECT_EQ(l["Items"][2]["defaultHitValue"], kBaseHit[2] + 1) << "the first upgrade adds one to the base";
  EXPECT_EQ(l["Items"][0]["defaultHitValue"], kBaseHit[0]);
  // The 300 starting coins pay for exactly three upgrades: 200 are left after this one, 100 after
  // the next and 0 after the third.
  EXPECT_EQ(coin_of(a.id), 200);

  l = post_ok("/players/upgradecharactersaddtional", {{"player_id", sid(a.id)}, {"character_id", "5"}}, a.cookie);
  EXPECT_EQ(l["Items"][4]["defaultHitValue"], kBaseHit[4] + 1);
  l = post_ok("/players/upgradecharactersaddtional", {{"player_id", sid(a.id)}, {"character_id", "3"}}, a.cookie);
  EXPECT_EQ(coin_of(a.id), 0);
  // Upgrades add up: 18 at the start, 19 after the first and 20 now. The upgrade of character 5 in
  // between has not touched this value.
  EXPECT_EQ(l["Items"][2]["defaultHitValue"], kBaseHit[2] + 2);
  // The answer to an upgrade is the same list that the read endpoint gives, so a client can use it
  // without asking again.
  EXPECT_EQ(post_ok("/players/getcharactersaddtional", {{"player_id", sid(a.id)}}), l);

  // The fourth upgrade finds no coins left: 402, and the balance stays at 0 instead of going
  // negative.
  Reply broke =
      srv().post("/players/upgradecharactersaddtional", {{"player_id", sid(a.id)}, {"character_id", "3"}}, a.cookie);
  EXPECT_EQ(broke.status, 402) << broke.body;
  EXPECT_EQ(coin_of(a.id), 0);
  // Character 7 does not exist. The player is also out of coins here, so the 400 shows that the
  // character is checked before the balance.
  EXPECT_EQ(
      srv()
          .post("/players/upgradecharactersaddtional", {{"player_id", sid(a.id)}, {"character_id", "7"}}, a.cookie)
          .status,
      400);
  EXPECT_EQ(post_ok("/players/getcharactersaddtional", {{"player_id", sid(a.id)}}), l) << "refusals change nothing";
}

TEST_F(Contract, HistoryListsTheLatestFiftyNewestFirst) {
  // With no battles yet the answer is an empty list, not null and not an error.
  EXPECT_EQ(get_ok("/players/history"), json::parse(R"({"Items":[]})"));
  Account a = srv().signup("Penyerang");
  // Five reports more than the list holds. The result alternates between 0 and 1 with k, so the
  // last one (k = 54) is 0.
  for (int k = 0; k < 55; ++k) {
    serve(a, 2);
    post_ok("/players/sendresult", {{"penyerang_id", sid(a.id)}, {"bertahan_id", "2"}, {"result", sid(k % 2)}},
            a.cookie);
  }
  json h = get_ok("/players/history")["Items"];
  ASSERT_EQ(h.size(), 50u);
  // Ids must fall strictly, which rules out repeated rows as well as a wrong order.
  for (std::size_t k = 1; k < h.size(); ++k) EXPECT_GT(h[k - 1]["id"], h[k]["id"]);
  EXPECT_EQ(h[0]["result"], 0);  // the 55th report was a loss
  EXPECT_EQ(h[0]["penyerang_id"], a.id);
  EXPECT_EQ(h[0]["bertahan_id"], 2);
  EXPECT_EQ(h[0]["penyerang_name"], "Penyerang");
  EXPECT_EQ(h[0]["bertahan_name"], "Sari");
  EXPECT_FALSE(h[0]["date"].get<std::string>().empty());
}

TEST_F(Contract, RequestsTheServerCannotReadAreRefusedWith4xx) {
  struct Case {
    const char* path;
    Form form;
    int status;
  };
  // Covers a missing, empty, fractional, negative, space-led, non-numeric and hexadecimal id.
  // 2147483648 is one more than a 32-bit signed int can hold, so it must be refused and not
  // wrapped round. The last row is a path that does not exist, hence 404.
  const std::vector<Case> cases = {
      {"/players/getplayer", {}, 400},
      {"/players/getplayer", {{"player_id", ""}}, 400},
      {"/players/getplayer", {{"player_id", "1.5"}}, 400},
      {"/players/getplayer", {{"player_id", "2147483648"}}, 400},
      {"/players/getplayer", {{"player_id", "-3"}}, 400},
      {"/players/getplayer", {{"player_id", " 1"}}, 400},
      {"/players/getcharactersaddtional", {{"player_id", "abc"}}, 400},
      {"/players/getmusuhdata", {{"player_id", "0x10"}}, 400},
      {"/players/sendresult", {{"penyerang_id", "1"}}, 400},
      {"/players/nothing", {}, 404},
  };
  for (const auto& c : cases) {
    Reply r = srv().post(c.path, c.form);
    EXPECT_EQ(r.status, c.status) << c.path << " " << r.body;
    // Parsing throws if the body is not JSON, so this catches a plain-text or HTML error page.
    EXPECT_NO_THROW(r.json()) << "refusals are JSON with a reason";
  }
  EXPECT_EQ(srv().get("/players/signup").status, 404) << "sign-up is a POST";
  // An ordinary request after all the refusals shows that none of them stopped the server.
  EXPECT_EQ(get_ok("/players/getcharacters")["Items"].size(), 6u) << "the server is still serving";
}

}  // namespace
}  // namespace brawl::testing
