// Each endpoint's request as the stub server receives it; the Items form; 401 on writes.
#include <gtest/gtest.h>

#include "account/pref_keys.h"
#include "protocol/records.h"
#include "gateway/server_api.h"
#include "account/account_fixture.h"

namespace brawl {
namespace {

using testing::AccountFixture;
using testing::StubReply;
using Fields = std::vector<std::pair<std::string, std::string>>;

// Sends the requests built by ServerApi to the fixture's stub server and compares the method,
// target and form that arrive with the expected ones. A second test makes the stub answer 401 and
// watches the kNeedRefresh preference, which a refused write sets and a refused login or player
// lookup leaves alone. The requests go out one after another, so what the stub or the preference
// holds afterwards belongs to the request just sent. The two JSON tests use no server and check
// how text is mapped to records, including a list carried as text inside another record.
TEST(ServerApiTest, EveryEndpointIsBuiltAsTheServerExpects) {
  AccountFixture f;
  Engine& e = f.game.engine();
  struct Case {
    std::unique_ptr<WebRequest> request;
    std::string method, target;
    Fields form;
  };
  // Filled by push_back because a Case holds a unique_ptr and so can be moved but not copied out
  // of an initializer list.
  std::vector<Case> cases;
  auto add = [&](std::unique_ptr<WebRequest> r, std::string m, std::string t, Fields form = {}) {
    cases.push_back({std::move(r), std::move(m), std::move(t), std::move(form)});
  };
  add(ServerApi::SignUp(e, "abc@def", "", "Pw3x9kLm"), "POST", "/players/signup",
      {{"email", "abc@def"}, {"name", ""}, {"password", "Pw3x9kLm"}});
  add(ServerApi::Login(e, "abc@def", ""), "POST", "/players/login", {{"email", "abc@def"}, {"password", ""}});
  add(ServerApi::GetPlayer(e, 42), "POST", "/players/getplayer", {{"player_id", "42"}});
  // A GET carries its id in the query string, so it is checked as part of the target and the form
  // stays empty; 0 and -7 must pass through unchanged.
  add(ServerApi::GetTopRank(e, 0), "GET", "/players/gettoprank?id=0");
  add(ServerApi::GetTopRank(e, 42), "GET", "/players/gettoprank?id=42");
  add(ServerApi::GetTopRank(e, -7), "GET", "/players/gettoprank?id=-7");
  add(ServerApi::GetCards(e, 5), "POST", "/players/card", {{"player_id", "5"}});
  add(ServerApi::SubmitCards(e, {1, 2, 3, 4, 5, 6}, 9), "POST", "/players/card/submit/",
      {{"card_0", "1"},
       {"card_1", "2"},
       {"card_2", "3"},
       {"card_3", "4"},
       {"card_4", "5"},
       {"card_5", "6"},
       {"player_id", "9"}});
  // An empty slot sends no field, while card id 0 is sent as "0". The remaining fields keep their
  // slot numbers, so slots 0, 2 and 5 arrive as card_0, card_2 and card_5.
  add(ServerApi::SubmitCards(e, {1, std::nullopt, 0, std::nullopt, std::nullopt, 6}, 9), "POST",
      "/players/card/submit/", {{"card_0", "1"}, {"card_2", "0"}, {"card_5", "6"}, {"player_id", "9"}});
  add(ServerApi::GetCharacters(e), "GET", "/players/getcharacters");
  add(ServerApi::GetCharactersAdditional(e, 3), "POST", "/players/getcharactersaddtional", {{"player_id", "3"}});
  add(ServerApi::UpgradeCharacterAdditional(e, 3, 11), "POST", "/players/upgradecharactersaddtional",
      {{"player_id", "3"}, {"character_id", "11"}});
  add(ServerApi::GetSchools(e), "GET", "/players/getschools");
  add(ServerApi::RandomAttack(e), "GET", "/players/randomattack");
  add(ServerApi::GetMusuhData(e, 77), "POST", "/players/getmusuhdata", {{"player_id", "77"}});
  add(ServerApi::SendResult(e, 1, 2, 0, std::nullopt), "POST", "/players/sendresult",
      {{"penyerang_id", "1"}, {"bertahan_id", "2"}, {"result", "0"}});
  add(ServerApi::SendResult(e, 1, 2, 1, 30), "POST", "/players/sendresult",
      {{"penyerang_id", "1"}, {"bertahan_id", "2"}, {"result", "1"}, {"school_id", "30"}});
  add(ServerApi::History(e), "GET", "/players/history");

  for (auto& c : cases) {
    // Without this the size check below would also count the requests of earlier cases.
    f.stub.ClearRequests();
    c.request->Send(e);
    ASSERT_TRUE(f.RunUntil([&] { return c.request->isDone(); })) << c.target;
    EXPECT_EQ(c.request->url(), f.stub.url() + c.target);
    auto got = f.stub.requests();
    ASSERT_EQ(got.size(), 1u) << c.target;
    EXPECT_EQ(got[0].method, c.method) << c.target;
    EXPECT_EQ(got[0].target, c.target);
    // Fields is a vector of pairs, so the order of the fields and any repeated name count in this
    // comparison too.
    EXPECT_EQ(got[0].form, c.form) << c.target;
  }
}

TEST(ServerApiTest, UnauthorizedWriteAsksForARefreshButAReadDoesNot) {
  AccountFixture f;
  Engine& e = f.game.engine();
  for (const char* path : {"/players/card/submit/", "/players/upgradecharactersaddtional", "/players/sendresult",
                           "/players/getplayer", "/players/login"})
    f.stub.Reply(path, StubReply::Status(401, "no valid session: log in first"));
  struct Case {
    std::unique_ptr<WebRequest> request;
    int needRefresh;
  };
  std::vector<Case> cases;
  cases.push_back({ServerApi::GetPlayer(e, 1), 0});
  cases.push_back({ServerApi::Login(e, "a@b", "x"), 0});
  cases.push_back({ServerApi::SubmitCards(e, {1, 2, 3, 4, 5, 6}, 1), 1});
  cases.push_back({ServerApi::UpgradeCharacterAdditional(e, 1, 2), 1});
  cases.push_back({ServerApi::SendResult(e, 1, 2, 1, std::nullopt), 1});
  for (auto& c : cases) {
    // A refused write leaves 1 behind, so the flag is reset before each send to show what this
    // request alone does.
    f.prefs->SetInt(keys::kNeedRefresh, 0);
    c.request->Send(e);
    ASSERT_TRUE(f.RunUntil([&] { return c.request->isDone(); }));
    EXPECT_TRUE(ServerApi::Failed(*c.request));
    EXPECT_EQ(f.prefs->GetInt(keys::kNeedRefresh), c.needRefresh) << c.request->url();
  }
}

TEST(JsonHelperTest, ItemsFormMapsAndABareArrayIsRejected) {
  auto list = JsonHelper::FromJson<Player>(R"({"Items":[{"id":1,"name":"a","coin":5},{"id":2}]})");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "a");
  EXPECT_EQ(list[1].id, 2);
  // An empty list and a missing "Items" key both give an empty result; a bare array throws, though
  // it is valid JSON, with the same error type as text that is not JSON.
  EXPECT_TRUE(JsonHelper::FromJson<Player>(R"({"Items":[]})").empty());
  EXPECT_TRUE(JsonHelper::FromJson<Player>(R"({"items":[{"id":1}]})").empty());  // the key is case-sensitive
  EXPECT_THROW(JsonHelper::FromJson<Player>(R"([{"id":1}])"), JsonMappingError);
  EXPECT_THROW(JsonHelper::FromJson<Player>("<html>"), JsonMappingError);
}

TEST(JsonHelperTest, OpponentRecordCarriesItsUpgradesAsAnItemsText) {
  auto b = FromJson<CardsBertahan>(R"({"cards":{"id":3,"player_id":9,"card_0":4,"card_5":2},
      "position":{"card_0":"264:380.005"},
      "characters_additional":[{"id":99}],
      "character_status":"{\"Items\":[{\"id\":1,\"character_id\":4,\"defaultHitValue\":15}]}"})");
  EXPECT_EQ(b.cards.player_id, 9);
  EXPECT_EQ(b.cards.card_0, 4);
  EXPECT_EQ(b.cards.card_1, 0);
  EXPECT_EQ(b.position.card_0, "264:380.005");
  // character_status is JSON text inside JSON and needs this second parse. The result replaces the
  // list from the first parse, so the entry with id 99 is gone and character_id 4 is the sole one
  // left.
  b.characters_additional = JsonHelper::FromJson<CharacterStatus>(b.character_status);
  ASSERT_EQ(b.characters_additional.size(), 1u);
  EXPECT_EQ(b.characters_additional[0].character_id, 4);
  EXPECT_EQ(b.characters_additional[0].defaultHitValue, 15);
}

}  // namespace
}  // namespace brawl
