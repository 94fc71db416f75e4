// CardDatabase against the stub server: squad load, SetCard submissions, the preference copy and the in-use test.
#include <gtest/gtest.h>

#include "account/offline.h"
#include "collection/card_database.h"
#include "collection_fixture.h"

namespace brawl {
namespace {

using testing::CollectionFixture;
using testing::StubReply;
using Form = CollectionFixture::Form;

// Checks how CardDatabase keeps three copies of the six-slot squad in step: the server's, its own
// in memory and the one in the preferences. A load fills memory and preferences from the server,
// while SetCard goes the other way, writing the preference and then submitting the squad. Tests
// register stub replies, create the component, let frames run until the load or request is over,
// and compare preferences, recorded requests and log lines. The squad below has empty slots 1 and
// 4, on which several expectations rest.
const char* kSquad = R"({"id":7,"player_id":42,"card_0":1,"card_1":0,"card_2":3,"card_3":4,"card_4":0,"card_5":6})";

// Nothing is loaded yet when this returns: a getter called straight afterwards throws, so callers
// run frames first.
CardDatabase* MakeSquad(Engine& e) { return e.CreateObject("CardDatabase").AddComponent<CardDatabase>(); }

// Builds the form a submission must carry: Slots({1, 0, 5, 4, 0, 6}) gives card_0=1 up to card_5=6
// and then player_id=42. The order of the entries counts in the comparison.
Form Slots(std::initializer_list<int> v) {
  Form out;
  int n = 0;
  for (int x : v) out.emplace_back("card_" + std::to_string(n++), std::to_string(x));
  out.emplace_back("player_id", "42");
  return out;
}

// A fixture whose squad has already been loaded. The base class is constructed first, so stub and
// game are ready when this constructor's body uses them.
struct Loaded : CollectionFixture {
  CardDatabase* db = nullptr;
  Loaded() {
    stub.Reply("/players/card", StubReply::Json(kSquad));
    stub.Reply("/players/card/submit/", StubReply::Json(R"({"ok":true})"));
    db = MakeSquad(game.engine());
    RunUntil([&] { return db->DB_LOADED; });
    Settle();
    // Forgets the load's own traffic, so that the requests a test counts are the ones it caused
    // itself.
    stub.ClearRequests();
  }
};

TEST(CardDatabaseTest, LoadCopiesEverySlotIntoThePreferencesEmptyOnesToo) {
  CollectionFixture f;
  // Without the 9s, a load that skipped empty slots would go unnoticed. Slots 1 and 4 must change
  // from 9 to 0.
  for (int i = 0; i < 6; ++i) f.prefs->SetInt(keys::Card(i), 9);
  f.stub.Reply("/players/card", StubReply::Json(kSquad));
  auto* db = MakeSquad(f.game.engine());
  EXPECT_THROW(db->GetCard2(), std::runtime_error);
  ASSERT_TRUE(f.RunUntil([&] { return db->DB_LOADED; }));
  EXPECT_EQ(f.stub.requestsTo("/players/card").at(0).form, (Form{{"player_id", "42"}}));
  const int want[6] = {1, 0, 3, 4, 0, 6};
  // The default of -1 tells a missing key from a stored 0.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(f.prefs->GetInt(keys::Card(i), -1), want[i]) << i;
  EXPECT_TRUE(f.game.Logged("CardDatabase initalized 42"));
  EXPECT_EQ(db->GetCard0(), 1);
  EXPECT_TRUE(f.game.Logged("card_0 1"));
  EXPECT_EQ(db->GetCard5(), 6);
}

TEST(CardDatabaseTest, FailedOrSkippedLoadsLeaveSquadAndPreferencesAlone) {
  {
    // With player id 0 no request is sent at all, and the squad simply stays unloaded.
    CollectionFixture noId(0);
    auto* db = MakeSquad(noId.game.engine());
    noId.game.RunFrames(1);
    noId.Settle();
    EXPECT_EQ(noId.stub.CountTo("/players/card"), 0);
    EXPECT_FALSE(db->DB_LOADED);
  }
  CollectionFixture f;
  f.prefs->SetInt(keys::Card(0), 5);
  f.stub.Reply("/players/card", StubReply::Status(500));
  auto* db = MakeSquad(f.game.engine());
  f.game.RunFrames(1);
  ASSERT_TRUE(f.Settle());
  EXPECT_TRUE(f.game.Logged("_getFromDB network error " + f.stub.url() + "/players/card"));
  EXPECT_FALSE(db->DB_LOADED);
  EXPECT_FALSE(db->cards.has_value());
  EXPECT_EQ(f.prefs->GetInt(keys::Card(0)), 5);
}

TEST(CardDatabaseTest, AnUnansweredLoadSaysOfflineKeepsTheKnownSquadAndIsAskedAgain) {
  // A dropped connection and a 503 are handled alike: both count as offline and lead to another
  // request.
  for (StubReply failure : {StubReply::Drop(), StubReply::Status(503)}) {
    CollectionFixture f;
    for (int i = 0; i < 6; ++i) f.prefs->SetInt(keys::Card(i), i + 1);
    // The failure is used up by the first request and the standing reply answers the second, which
    // makes the total of two requests checked at the end.
    f.stub.ReplyOnce("/players/card", failure);
    f.stub.Reply("/players/card", StubReply::Json(kSquad));
    auto* db = MakeSquad(f.game.engine());
    f.game.RunFrames(1);
    ASSERT_TRUE(f.Settle());
    EXPECT_TRUE(db->offline());
    EXPECT_EQ(f.gm->messageText->text, std::string("Squad: ") + kOfflineRetrying);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(f.prefs->GetInt(keys::Card(i)), i + 1) << "the squad this device knew stays";
    ASSERT_TRUE(f.RunUntil([&] { return db->DB_LOADED; }));
    EXPECT_FALSE(db->offline());
    EXPECT_EQ(f.gm->messageText->text, "");
    EXPECT_EQ(f.prefs->GetInt(keys::Card(2)), 3);
    EXPECT_EQ(f.stub.CountTo("/players/card"), 2);
  }
}

TEST(CardDatabaseTest, SetCardWritesThePreferenceFirstAndSendsAllSixSlotsWithThePlayerLast) {
  Loaded f;
  // Turns the loaded {1, 0, 3, 4, 0, 6} into {1, 0, 5, 4, 0, 6}. The five unchanged slots are sent
  // along too.
  f.db->SetCard(2, 5);
  ASSERT_TRUE(f.Settle());
  EXPECT_EQ(f.prefs->GetInt(keys::Card(2)), 5);
  EXPECT_EQ(f.db->GetCard2(), 5);
  auto sent = f.stub.requestsTo("/players/card/submit/");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].form, Slots({1, 0, 5, 4, 0, 6}));
  EXPECT_TRUE(f.game.LoggedInOrder(
      {"SubmitToDB", "submit to db " + f.stub.url() + "/players/card/submit/", R"(Received: {"ok":true})"}));
  EXPECT_EQ(f.db->state(), CardDatabase::State::Saved);
  EXPECT_EQ(f.db->failedRequest(), "");

  // An index outside the squad only writes its own key.
  f.db->SetCard(7, 5);
  ASSERT_TRUE(f.Settle());
  EXPECT_EQ(f.prefs->GetInt("card_7"), 5);
  sent = f.stub.requestsTo("/players/card/submit/");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].form, Slots({1, 0, 5, 4, 0, 6}));
}

TEST(CardDatabaseTest, SetCardBeforeAnyLoadBuildsTheSquadFromThePreferenceCopy) {
  CollectionFixture f;
  f.stub.Reply("/players/card", StubReply::Status(500));  // right after sign-up the server has nothing yet
  f.stub.Reply("/players/card/submit/", StubReply::Status(503));
  auto* db = MakeSquad(f.game.engine());
  f.game.RunFrames(1);
  ASSERT_TRUE(f.Settle());
  // Written past the database and after its failed load, so the 2 can reach the submission only
  // through the preferences. Slots without a key count as 0, which gives {2, 0, 0, 4, 0, 0}.
  f.prefs->SetInt(keys::Card(0), 2);
  db->SetCard(3, 4);
  // The state changes inside SetCard itself, before any frame has run; the 503 turns it into Error
  // later.
  EXPECT_EQ(db->state(), CardDatabase::State::Waiting);
  ASSERT_TRUE(f.Settle());
  EXPECT_EQ(db->state(), CardDatabase::State::Error);
  EXPECT_EQ(db->failedRequest(), f.stub.url() + "/players/card/submit/");
  ASSERT_TRUE(db->cards.has_value());
  EXPECT_EQ(db->GetCard3(), 4);
  EXPECT_EQ(db->GetCard0(), 2);
  auto sent = f.stub.requestsTo("/players/card/submit/");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].form, Slots({2, 0, 0, 4, 0, 0}));
  // A failed submission is only logged; the preference copy keeps the new slot.
  EXPECT_TRUE(f.game.Logged(f.stub.url() + "/players/card/submit/ Error"));
  EXPECT_EQ(f.prefs->GetInt(keys::Card(3)), 4);
}

TEST(CardDatabaseTest, InUseReadsThePreferenceCopy) {
  Loaded f;
  struct Case {
    int id;
    bool inUse;
    const char* line;
  };
  // The squad is {1, 0, 3, 4, 0, 6}. Id 6 is found in slot 5. Id 0 matches the first empty slot,
  // 1, so it is reported as in use. Id 2 is in no slot.
  for (Case c : {Case{6, true, "IsCharacterInUse cek 6 in used 5"}, Case{0, true, "IsCharacterInUse cek 0 in used 1"},
                 Case{2, false, "IsCharacterInUse cek 2 not in used "}}) {
    f.game.ClearLog();
    EXPECT_EQ(f.db->IsCharacterInUse(c.id), c.inUse) << c.id;
    EXPECT_TRUE(f.game.Logged(c.line)) << c.line;
  }
  // The log was last cleared for id 2. As that id matches nothing, the scan runs to the end and
  // logs slot 5 as well.
  EXPECT_TRUE(f.game.Logged("characted card_5 6"));
}

TEST(CardDatabaseTest, SurvivesSceneChangesAndAFreshOneReplacesIt) {
  Loaded f;
  Engine& e = f.game.engine();
  e.RegisterScene(1, "battle", [](Engine& en) { en.CreateObject("Field"); });
  e.RegisterScene(0, "menu", [](Engine& en) { MakeSquad(en); });
  e.LoadScene(1);
  f.game.RunFrames(1);
  // The battle scene creates no CardDatabase, so this instance can only be the one made before the
  // scene change.
  EXPECT_EQ(CardDatabase::instance(f.game.engine()).get(), f.db);
  e.LoadScene(0);
  f.game.RunFrames(1);
  EXPECT_NE(CardDatabase::instance(f.game.engine()).get(), nullptr);
  // The loaded component has been replaced by now, so its pointer is compared and no longer
  // followed.
  EXPECT_NE(CardDatabase::instance(f.game.engine()).get(), f.db);
  EXPECT_EQ(e.FindObjectsOfType<CardDatabase>().size(), 1u);
}

}  // namespace
}  // namespace brawl
