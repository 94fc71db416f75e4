// The Upgrades screen: one panel per catalog character, the attack lines, the wait for the stats, the coin
// check, and a refused upgrade putting the line back.
#include <gtest/gtest.h>

#include "account/game_manager.h"
#include "collection/character_additional_stats.h"
#include "collection/character_database.h"
#include "menu_fixture.h"
#include "platform/render/audio_source.h"
#include "platform/ui/layout.h"

namespace brawl {
namespace {

using testing::MenuFixture;
using testing::StubReply;

const char* kStats =
    R"({"Items":[{"id":1,"player_id":42,"character_id":2,"defaultMaxHealth":100,"defaultHitValue":12}]})";
const char* kUpgraded =
    R"({"Items":[{"id":1,"player_id":42,"character_id":2,"defaultMaxHealth":100,"defaultHitValue":13}]})";
const char* kSquad = R"({"player_id":42,"card_0":1,"card_1":2,"card_2":3,"card_3":4,"card_4":5,"card_5":6})";

std::string Attack(MenuFixture& f, int character) {
  return f.Under("Upgrade" + std::to_string(character), "Attack").GetComponent<Text>()->text;
}
std::uint64_t Played(MenuFixture& f, const char* sound) {
  return f.Under(menu::kAudioHelper, sound).GetComponent<AudioSource>()->playCount();
}
bool MessageShown(MenuFixture& f, const std::string& text) {
  return f.Obj(menu::kAlertPanel).activeInHierarchy() && f.Obj(menu::kMessageText).GetComponent<Text>()->text == text;
}

void OpenUpgrades(MenuFixture& f) {
  ASSERT_TRUE(f.Open());
  f.Tap(f.Obj(menu::kUpgradesButton));
  ASSERT_TRUE(f.Visible("UpgradeScreen"));
  f.game.RunFor(1.1);  // the panels look for the stats once a second
}

TEST(UpgradeScreenTest, OnePanelPerCatalogCharacterWithItsAttackLineNameAndPicture) {
  MenuFixture f(kSquad, 300, kStats);
  OpenUpgrades(f);
  for (int id = 1; id <= 6; ++id) {
    SCOPED_TRACE(id);
    const GameObject& panel = f.Obj("Upgrade" + std::to_string(id));
    EXPECT_EQ(panel.GetComponent<CharacterAdditionalStats>()->character_id, id);
    EXPECT_EQ(f.Under(panel.name(), "Icon").GetComponent<Image>()->spriteName, "CharIcon/Card" + std::to_string(id));
    EXPECT_EQ(f.Under(panel.name(), "Name").GetComponent<Text>()->text,
              CharacterDatabase::instance(f.game.engine())->GetCharacterDefaultById(id).name);
  }
  // The four attack lines: with and without a stats record, on display and after the upgrade control.
  EXPECT_EQ(Attack(f, 2), "+ 12\n Attack");
  EXPECT_EQ(Attack(f, 3), "+ 20 \n Attack");
  f.stub.Reply("/players/upgradecharactersaddtional", StubReply::Json(kUpgraded));
  f.Tap(f.Under("Upgrade2", "UpgradeButton"));
  EXPECT_EQ(Attack(f, 2), "+ 13\n Attack");
  f.Tap(f.Under("Upgrade3", "UpgradeButton"));
  EXPECT_EQ(Attack(f, 3), "+ 21\n Attack");
  EXPECT_TRUE(f.Under("Upgrade3", "Lines").activeInHierarchy());
  // The list scrolls: the last panel is below the view until the wheel moves it.
  auto* list = f.Obj("UpgradeList").GetComponent<ScrollRect>();
  EXPECT_GT(list->maxOffset().y, 0.0f);
}

TEST(UpgradeScreenTest, PanelWaitsAtMostSixSecondsForTheStats) {
  struct Case {
    double statsAt;  // game seconds after the panels start; < 0: never
    bool filled;
  };
  for (const Case c : {Case{3.0, true}, Case{-1, false}}) {
    SCOPED_TRACE(c.statsAt);
    MenuFixture f(kSquad, 300, "");  // the stats request fails
    f.game.LoadScene(kMenuScene);
    ASSERT_TRUE(f.RunUntil([&] { return f.game.Find("Upgrade2") != nullptr; }));
    const double t0 = f.game->time().time();  // the panels start on the next frame
    auto* db = CharacterDatabase::instance(f.game.engine()).get();
    auto runTo = [&](double t) { f.game.RunFor(t0 + t - f.game->time().time()); };
    if (c.statsAt > 0) {
      runTo(c.statsAt);
      EXPECT_EQ(Attack(f, 2), "Attack: loading");
      db->characterAdditionalStats = JsonHelper::FromJson<CharacterStatus>(kStats);
      db->DB_LOADED_STAT = true;
      runTo(c.statsAt + 1.1);
      EXPECT_EQ(Attack(f, 2), "+ 12\n Attack");
      EXPECT_FALSE(f.game.LoggedContaining("Error LoadCharacters addtional stat"));
    } else {
      ASSERT_FALSE(db->DB_LOADED_STAT);
      runTo(5.9);
      EXPECT_FALSE(f.game.LoggedContaining("Error LoadCharacters addtional stat"));
      runTo(6.2);
      EXPECT_TRUE(f.game.Logged("Error LoadCharacters addtional stat"));
      EXPECT_EQ(Attack(f, 2), "Attack: loading");
      // The name and picture come from the catalog whatever became of the stats.
      EXPECT_EQ(f.Under("Upgrade2", "Name").GetComponent<Text>()->text, db->GetCharacterDefaultById(2).name);
    }
  }
}

TEST(UpgradeScreenTest, UpgradeNeedsOneHundredCoins) {
  struct Case {
    int coin;
    bool sent;
  };
  for (const Case c : {Case{99, false}, Case{100, true}}) {
    SCOPED_TRACE(c.coin);
    MenuFixture f(kSquad, c.coin, kStats);
    f.stub.Reply("/players/upgradecharactersaddtional", StubReply::Json(kUpgraded));
    OpenUpgrades(f);
    // Below the price the control is greyed, yet a press still says why nothing is bought.
    auto* button = f.Under("Upgrade2", "UpgradeButton").GetComponent<Button>();
    EXPECT_EQ(button->CurrentTint() == button->colors.disabled, !c.sent);
    f.Tap(f.Under("Upgrade2", "UpgradeButton"));
    ASSERT_TRUE(f.Settle());
    EXPECT_EQ(f.stub.CountTo("/players/upgradecharactersaddtional"), c.sent ? 1 : 0);
    EXPECT_EQ(MessageShown(f, "Not enough coin"), !c.sent);
    EXPECT_EQ(Played(f, "ErrorSound"), c.sent ? 0u : 1u);
    EXPECT_EQ(Played(f, "RewardSound"), c.sent ? 1u : 0u);
    EXPECT_EQ(f.Under("Upgrade2", "Lines").activeInHierarchy(), c.sent);
    EXPECT_EQ(Attack(f, 2), c.sent ? "+ 13\n Attack" : "+ 12\n Attack");
    EXPECT_EQ(f.prefs->GetInt(keys::kPlayerCoin), c.sent ? 0 : 99);
    if (c.sent) {
      const auto r = f.stub.requestsTo("/players/upgradecharactersaddtional").at(0);
      EXPECT_EQ(r.FieldNames(), (std::vector<std::string>{"player_id", "character_id"}));
      EXPECT_EQ(r.Field("character_id"), "2");
    }
  }
}

TEST(UpgradeScreenTest, TwoPressesBeforeTheAnswerBuyOneUpgrade) {
  MenuFixture f(kSquad, 200, kStats);
  f.stub.Reply("/players/upgradecharactersaddtional", StubReply::Json(kUpgraded));
  OpenUpgrades(f);
  auto* button = f.Under("Upgrade2", "UpgradeButton").GetComponent<Button>();
  // Two presses in one frame, then a third while the request is still out.
  EXPECT_TRUE(button->Click());
  button->Click();
  f.game.RunFrames(1);
  EXPECT_FALSE(button->IsInteractable());
  EXPECT_FALSE(button->Click());
  ASSERT_TRUE(f.Settle());
  EXPECT_EQ(f.stub.CountTo("/players/upgradecharactersaddtional"), 1);
  EXPECT_EQ(f.prefs->GetInt(keys::kPlayerCoin), 100);
  f.game.RunFrames(1);
  // Answered: the control is back, and a deliberate second purchase goes through.
  EXPECT_TRUE(button->IsInteractable());
  f.Tap(f.Under("Upgrade2", "UpgradeButton"));
  ASSERT_TRUE(f.Settle());
  EXPECT_EQ(f.stub.CountTo("/players/upgradecharactersaddtional"), 2);
  EXPECT_EQ(f.prefs->GetInt(keys::kPlayerCoin), 0);
}

TEST(UpgradeScreenTest, RefusedUpgradePutsTheAttackLineBackAndSaysSo) {
  struct Case {
    const char* what;
    StubReply reply;
  };
  const std::vector<Case> cases = {
      {"too few coins on the server", StubReply::Json(R"({"error":"not enough coins"})", 400)},
      {"session lost", StubReply::Status(401)},
      {"network error", StubReply::Drop()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MenuFixture f(kSquad, 100, kStats);
    f.stub.Reply("/players/upgradecharactersaddtional", c.reply);
    // A lost session is refreshed with the stored login, which the server takes here.
    f.stub.Reply("/players/login",
                 StubReply::Json(R"({"id":42,"name":"Budi","email":"b@x","password":"p","coin":100})"));
    OpenUpgrades(f);
    f.Tap(f.Under("Upgrade2", "UpgradeButton"));
    EXPECT_EQ(Attack(f, 2), "+ 13\n Attack");  // shown at once
    ASSERT_TRUE(f.Settle());
    EXPECT_EQ(Attack(f, 2), "+ 12\n Attack");
    EXPECT_TRUE(MessageShown(f, CharacterAdditionalStats::kUpgradeFailed));
    EXPECT_EQ(f.prefs->GetInt(keys::kPlayerCoin), 100);
    EXPECT_EQ(Attack(f, 3), "+ 20 \n Attack");  // the other panels are untouched
  }
}

}  // namespace
}  // namespace brawl
