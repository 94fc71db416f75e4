// CharacterDatabase against the stub server: catalog fallbacks, lookups, stats, upgrades, survival across scenes.
#include <gtest/gtest.h>

#include "collection/character_database.h"
#include "collection_fixture.h"

namespace brawl {
namespace {

using testing::CollectionFixture;
using testing::StubReply;

// Checks the two lists CharacterDatabase keeps: the character catalog, which falls back to six
// built-in entries, and the player's own stats, which have no fallback. Tests stub the server's
// answers, create the component and run frames until the loads are over, then use the lookups or
// buy an upgrade, which checks the coins in the preferences and takes its stats from the reply.
// This catalog has just the ids 3 and 9, so it cannot be mistaken for the built-in one.
const char* kServerCatalog =
    R"({"Items":[{"id":3,"name":"Tiga","defaultMaxHealth":120,"defaultHitValue":12,"icon":"Card3","ResourceName":"Card3"},)"
    R"({"id":9,"name":"Sembilan","defaultMaxHealth":90,"defaultHitValue":20,"icon":"Card9","ResourceName":"Card9"}]})";
const char* kStats =
    R"({"Items":[{"id":1,"player_id":42,"character_id":2,"defaultMaxHealth":110,"defaultHitValue":14}]})";
// Differs from the stats above in two ways, 18 instead of 14 for character 2 and a row for
// character 5, so a value read back shows which reply it came from.
const char* kUpgraded =
    R"({"Items":[{"id":1,"player_id":42,"character_id":2,"defaultMaxHealth":120,"defaultHitValue":18},)"
    R"({"id":2,"player_id":42,"character_id":5,"defaultMaxHealth":110,"defaultHitValue":11}]})";

// The name merely labels the object; the tests reach the component through this pointer, the
// instance or a search by type.
CharacterDatabase* MakeCatalog(Engine& e, const std::string& name = "CharacterDatabase") {
  return e.CreateObject(name).AddComponent<CharacterDatabase>();
}

TEST(CharacterDatabaseTest, CatalogLoadFallsBackToTheBuiltInSixOnEveryFailure) {
  struct Case {
    const char* what;
    StubReply reply;
    bool builtIn;
    bool errorLine;
  };
  // The failures differ in what they log. An HTTP error falls back silently, while a dropped
  // connection and a body that is not JSON also write an error line.
  const std::vector<Case> cases = {
      {"server list", StubReply::Json(kServerCatalog), false, false},
      {"HTTP error", StubReply::Status(500), true, false},
      {"dropped connection", StubReply::Drop(), true, true},
      {"not JSON", StubReply::Text("<html>"), true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CollectionFixture f;
    f.stub.Reply("/players/getcharacters", c.reply);
    auto* db = MakeCatalog(f.game.engine());
    EXPECT_FALSE(db->DB_LOADED);
    // DB_LOADED becomes true after a failure too, so it means that there is a list to read, not
    // that the server answered.
    ASSERT_TRUE(f.RunUntil([&] { return db->DB_LOADED; }));
    ASSERT_TRUE(db->characters.has_value());
    if (c.builtIn) {
      ASSERT_EQ(db->characters->size(), 6u);
      for (int i = 0; i < 6; ++i) {
        const Character& ch = (*db->characters)[static_cast<std::size_t>(i)];
        EXPECT_EQ(ch.id, i + 1);
        EXPECT_EQ(ch.defaultMaxHealth, 100);
        EXPECT_EQ(ch.defaultHitValue, 10);
        EXPECT_EQ(ch.ResourceName, "Card" + std::to_string(i + 1));
        EXPECT_EQ(ch.icon, ch.ResourceName);
        EXPECT_FALSE(ch.name.empty());
      }
    } else {
      ASSERT_EQ(db->characters->size(), 2u);
      EXPECT_EQ(db->characters->at(1).name, "Sembilan");
      EXPECT_TRUE(f.game.Logged(std::string("getcharacters:\nReceived: ") + kServerCatalog));
    }
    EXPECT_EQ(f.game.LoggedError("getcharacters: Error: "), c.errorLine);
    // Leaves just the HTTP 500 case, in which the log must not mention the request at all.
    if (!c.errorLine && c.builtIn) {
      EXPECT_FALSE(f.game.LoggedContaining("getcharacters"));
    }
  }
}

TEST(CharacterDatabaseTest, LookupsScanInOrderAndReportMissingListsAsErrors) {
  CollectionFixture f;
  f.stub.Reply("/players/getcharacters", StubReply::Status(404));
  f.stub.Reply("/players/getcharactersaddtional", StubReply::Json(kStats));
  auto* db = MakeCatalog(f.game.engine());
  // A list that has not been loaded is an exception, unlike an id missing from a loaded list,
  // which is an ordinary result further down.
  EXPECT_THROW(db->GetCharacterDefaultById(1), std::runtime_error);
  EXPECT_THROW(db->GetCharacterAddtionalStat(2), std::runtime_error);
  // The two lists load separately, so both flags are awaited. The 404 gives the built-in catalog
  // with ids 1 to 6.
  ASSERT_TRUE(f.RunUntil([&] { return db->DB_LOADED && db->DB_LOADED_STAT; }));
  EXPECT_EQ(db->GetCharacterDefaultById(4).id, 4);
  // Has to come before the lookup of 7, because the log keeps its lines and would contain the
  // message from then on.
  EXPECT_FALSE(f.game.Logged("GetCharacterDefaultById not found . return default "));
  // An unknown id yields the first catalog entry, so a caller sees the miss only by comparing ids.
  EXPECT_EQ(db->GetCharacterDefaultById(7).id, 1);
  EXPECT_TRUE(f.game.Logged("GetCharacterDefaultById not found . return default "));
  ASSERT_TRUE(db->GetCharacterAddtionalStat(2).has_value());
  EXPECT_EQ(db->GetCharacterAddtionalStat(2)->defaultHitValue, 14);
  EXPECT_FALSE(db->GetCharacterAddtionalStat(3).has_value());
  auto sent = f.stub.requestsTo("/players/getcharactersaddtional");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].form, (CollectionFixture::Form{{"player_id", "42"}}));
}

TEST(CharacterDatabaseTest, UpgradeChecksTheMirrorThenReplacesStatsAndTakesTheExactPrice) {
  struct Case {
    const char* what;
    int coin;
    StubReply reply;
    bool sent;
    bool upgraded;
  };
  // The price is 100 and having exactly that is enough: 100 leaves 0. With 99 no request is sent.
  // When the server refuses, all 500 coins stay, so the coins are taken after the answer and not
  // on sending.
  const std::vector<Case> cases = {
      {"exactly 100", 100, StubReply::Json(kUpgraded), true, true},
      {"99", 99, StubReply::Json(kUpgraded), false, false},
      {"server refuses", 500, StubReply::Status(400), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CollectionFixture f(42, c.coin);
    f.stub.Reply("/players/getcharacters", StubReply::Json(kServerCatalog));
    // Keeps the stats list empty, so that any stats present at the end must come from the upgrade
    // reply.
    f.stub.Reply("/players/getcharactersaddtional", StubReply::Status(500));  // stats never load
    f.stub.Reply("/players/upgradecharactersaddtional", c.reply);
    auto* db = MakeCatalog(f.game.engine());
    f.game.RunFrames(1);
    // Lets the requests made at creation finish before the upgrade is bought.
    ASSERT_TRUE(f.Settle());
    db->UpgradeCharacter(2);
    ASSERT_TRUE(f.Settle());
    EXPECT_TRUE(f.game.Logged("UpgradeCharacter"));
    auto sent = f.stub.requestsTo("/players/upgradecharactersaddtional");
    ASSERT_EQ(sent.size(), c.sent ? 1u : 0u);
    if (c.sent) {
      EXPECT_EQ(sent[0].form, (CollectionFixture::Form{{"player_id", "42"}, {"character_id", "2"}}));
    }
    // Holds in both directions: the message appears when nothing was sent, and a refusal by the
    // server must not show it.
    EXPECT_EQ(f.gm->messageText->text == "Not enough coin", !c.sent);
    EXPECT_EQ(f.prefs->GetInt(keys::kPlayerCoin), c.upgraded ? c.coin - 100 : c.coin);
    EXPECT_EQ(db->characterAdditionalStats.has_value(), c.upgraded);
    EXPECT_FALSE(db->DB_LOADED_STAT);  // only a stats load sets it
    if (c.upgraded) {
      EXPECT_EQ(db->GetCharacterAddtionalStat(2)->defaultHitValue, 18);
      EXPECT_EQ(db->GetCharacterAddtionalStat(5)->defaultHitValue, 11);
      EXPECT_TRUE(f.game.Logged(std::string("upgradecharactersaddtional done ") + kUpgraded));
    }
    if (c.sent && !c.upgraded) {
      EXPECT_TRUE(f.game.Logged("upgradecharactersaddtional error"));
    }
  }
}

TEST(CharacterDatabaseTest, FirstCatalogSurvivesSceneChangesAndAFreshOneReplacesIt) {
  CollectionFixture f;
  f.stub.Reply("/players/getcharactersaddtional", StubReply::Json(kStats));
  Engine& e = f.game.engine();
  e.RegisterScene(0, "menu", [](Engine& en) { MakeCatalog(en, "MenuCatalog"); });
  e.RegisterScene(1, "battle", [](Engine& en) { en.CreateObject("Field"); });
  e.LoadScene(0);
  // No frame has run since LoadScene, so the scene's builder has already been called when it
  // returns.
  auto* first = CharacterDatabase::instance(f.game.engine()).get();
  ASSERT_NE(first, nullptr);
  // The stats must arrive before the scene is left, as the check in the battle reads them from
  // this same component.
  ASSERT_TRUE(f.RunUntil([&] { return first->DB_LOADED_STAT; }));
  e.LoadScene(1);
  f.game.RunFrames(2);
  ASSERT_EQ(CharacterDatabase::instance(f.game.engine()).get(), first);  // the battle still reads the player's upgrades
  EXPECT_EQ(first->GetCharacterAddtionalStat(2)->defaultHitValue, 14);
  e.LoadScene(0);
  f.game.RunFrames(2);
  auto* second = CharacterDatabase::instance(f.game.engine()).get();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(e.FindObjectsOfType<CharacterDatabase>().size(), 1u);
  ASSERT_TRUE(f.Settle());
  // One stats request for each of the two catalogs. The battle scene in between adds none, since
  // it goes on using the first one.
  EXPECT_EQ(f.stub.CountTo("/players/getcharactersaddtional"), 2);
}

}  // namespace
}  // namespace brawl
