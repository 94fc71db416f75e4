// The main menu: who is playing and the balance in view, one control per screen and the way back, the map
// scene loaded by name, the message panel above everything.
#include <gtest/gtest.h>

#include "account/game_manager.h"
#include "frontend/settings/audio_settings.h"
#include "menu_fixture.h"
#include "rewards/social_share.h"

namespace brawl {
namespace {

using testing::MenuFixture;

TEST(MainMenuTest, ShowsThePlayerAndOpensEveryScreenWithAWayBack) {
  MenuFixture f;
  ASSERT_TRUE(f.Open());
  f.game.RunFor(0.6);
  EXPECT_EQ(f.Obj(menu::kPlayerName).GetComponent<Text>()->text, "Budi");
  EXPECT_EQ(f.Obj(menu::kPlayerCoin).GetComponent<Text>()->text, "Coins: 300");
  const std::pair<const char*, const char*> screens[] = {
      {menu::kSquadButton, "SquadScreen"},       {menu::kFormationButton, "FormationScreen"},
      {menu::kUpgradesButton, "UpgradeScreen"},  {menu::kHistoryButton, "HistoryScreen"},
      {menu::kShopButton, "ShopScreen"},         {menu::kLobbyButton, "LobbyScreen"},
      {menu::kSettingsButton, "SettingsScreen"},
  };
  // Each pass starts and ends on the main canvas, so the screens are independent of their order in
  // the list. Checking that the screen is hidden before the tap proves that the tap is what opened
  // it.
  for (auto [control, screen] : screens) {
    SCOPED_TRACE(control);
    EXPECT_FALSE(f.Visible(screen));
    f.Tap(f.Obj(control));
    EXPECT_TRUE(f.Visible(screen));
    EXPECT_FALSE(f.Visible(menu::kCanvasMain));
    // The back control has the same path in every screen, so it is looked up under the screen just
    // opened.
    f.Tap(f.Under(screen, "TitleBar/BackButton"));
    EXPECT_FALSE(f.Visible(screen));
    EXPECT_TRUE(f.Visible(menu::kCanvasMain));
  }
  EXPECT_NE(f.game.Find(menu::kRandomAttackButton), nullptr);
}

// The Settings screen changes the volume and mute every sound is played with, and shows them as they are.
TEST(MainMenuTest, SettingsChangeTheVolumeAndMute) {
  MenuFixture f;
  ASSERT_TRUE(f.Open());
  f.Tap(f.Obj(menu::kSettingsButton));
  ASSERT_TRUE(f.Visible("SettingsScreen"));
  auto& audio = f.game->Service<AudioSettings>();
  f.Tap(f.Obj("VolumeDown"));
  f.Tap(f.Obj("VolumeDown"));
  EXPECT_FLOAT_EQ(audio.masterVolume(), 0.8f);
  EXPECT_EQ(f.Obj("Volume").GetComponent<Text>()->text, "Volume 80 %");
  f.Tap(f.Obj("MuteButton"));
  EXPECT_TRUE(audio.muted());
  EXPECT_EQ(f.Under("MuteButton", "Text").GetComponent<Text>()->text, "Sound off (M)");
  // Five presses up against two down: from 0.8 the first ones reach full volume and the rest push
  // against the limit. The sound is still muted here, so the volume can be changed and read while
  // muted.
  for (int i = 0; i < 5; ++i) f.Tap(f.Obj("VolumeUp"));
  EXPECT_FLOAT_EQ(audio.masterVolume(), 1.0f);  // never past full
}

// The same control is pressed twice, first with no scene registered under the name, then with one.
// The failed load has to log an error and leave the menu scene running and usable, otherwise the
// second press could not work.
TEST(MainMenuTest, MapControlLoadsTheMapSceneByName) {
  MenuFixture f;
  ASSERT_TRUE(f.Open());
  f.Tap(f.Obj(menu::kMapButton));  // no map scene in this build of the game
  EXPECT_TRUE(f.game.LoggedError("Map"));
  EXPECT_EQ(f.game->activeSceneName(), kMenuSceneName);
  EXPECT_TRUE(f.Visible(menu::kCanvasMain));

  f.game->RegisterScene(2, menu::kMapSceneName, [](Engine& e) { e.CreateObject("TownMap"); });
  f.Tap(f.Obj(menu::kMapButton));
  f.game.RunFrames(1);
  EXPECT_EQ(f.game->activeSceneName(), menu::kMapSceneName);
  EXPECT_NE(f.game.Find("TownMap"), nullptr);
}

TEST(MainMenuTest, MessagePanelCoversEverythingUntilClosed) {
  MenuFixture f;
  ASSERT_TRUE(f.Open());
  GameManager::instance(f.game.engine())->DisplayMessage("Not enough coin");
  const int order = f.Obj(menu::kMessageCanvas).GetComponent<Canvas>()->sortingOrder;
  // Compares the message canvas with every other canvas. The test is strict because an equal
  // sorting order would not guarantee that the panel is on top.
  for (Canvas* c : f.events.CanvasesInOrder())
    if (&c->gameObject() != &f.Obj(menu::kMessageCanvas)) {
      EXPECT_LT(c->sortingOrder, order);
    }
  f.Tap(f.Obj(menu::kSquadButton));  // the panel's shade takes the press
  EXPECT_FALSE(f.Visible("SquadScreen"));
  f.Tap(f.Obj("CloseMessage"));
  EXPECT_FALSE(f.Obj(menu::kAlertPanel).activeInHierarchy());
  // The same press as before, now with the panel closed. That it opens the squad screen shows that
  // the panel, not a dead control, stopped the first one.
  f.Tap(f.Obj(menu::kSquadButton));
  EXPECT_TRUE(f.Visible("SquadScreen"));
}

TEST(MainMenuTest, AnAccountTheServerDoesNotKnowIsOfferedAFreshSignUpThatKeepsTheOldOneAside) {
  MenuFixture f;
  // The reply has to be in place before Open, which brings up the menu and with it the request for
  // the stored player.
  f.stub.Reply("/players/getplayer", testing::StubReply::Json(R"({"error":"no such player"})", 404));
  ASSERT_TRUE(f.Open());
  ASSERT_TRUE(f.Obj(menu::kAlertPanel).activeInHierarchy());
  f.game.RunFrames(1);
  GameObject& afresh = f.Obj(menu::kSignUpAfreshButton);
  ASSERT_TRUE(afresh.activeInHierarchy());
  f.Tap(afresh);
  f.game.RunFrames(2);
  EXPECT_FALSE(f.prefs->HasKey(keys::kPlayerId));
  // The old id is moved rather than lost: the plain key is gone, and 42 is found under the same
  // key with the aside prefix in front.
  EXPECT_EQ(f.prefs->GetInt(std::string(keys::kAsidePrefix) + keys::kPlayerId), 42);
  EXPECT_TRUE(f.Visible(menu::kCanvasLogin));
}

// Uses the plain account fixture, since the test needs a start without a stored player. It
// therefore registers and loads the menu scene itself, after the replies are set.
TEST(MainMenuTest, ANewPlayersSquadAndStatsAreLoadedOnceTheAccountExists) {
  testing::AccountFixture f;
  f.stub.Reply(
      "/players/signup",
      testing::StubReply::Json(R"({"id":21,"name":"Budi","email":"{form:email}","password":"PwPwPw12","coin":300})"));
  f.stub.Reply("/players/card",
               testing::StubReply::Json(
                   R"({"player_id":21,"card_0":0,"card_1":0,"card_2":0,"card_3":0,"card_4":0,"card_5":0})"));
  f.stub.Reply("/players/getcharactersaddtional", testing::StubReply::Json(R"({"Items":[]})"));
  RegisterMenuScene(f.game.engine());
  f.game.LoadScene(kMenuScene);
  ASSERT_TRUE(f.Settle());
  EXPECT_EQ(f.stub.CountTo("/players/card"), 0);  // nobody to load yet
  f.game.Find(menu::kNameInput)->GetComponent<InputField>()->Type("Budi");
  ASSERT_TRUE(f.game.Find(menu::kButtonLogin)->GetComponent<Button>()->Click());
  // The card request is awaited first because it only follows once the sign-up has been answered;
  // Settle then lets the remaining requests finish before they are examined.
  ASSERT_TRUE(f.RunUntil([&] { return f.stub.CountTo("/players/card") == 1; }));
  ASSERT_TRUE(f.Settle());
  // 21 is the id from the sign-up reply, so finding it in both requests shows that they were sent
  // for the new account.
  EXPECT_EQ(f.stub.requestsTo("/players/card").at(0).Field("player_id"), "21");
  EXPECT_EQ(f.stub.requestsTo("/players/getcharactersaddtional").back().Field("player_id"), "21");
  f.game.RunFor(1.1);
  EXPECT_EQ(f.game.Find("Upgrade1")->transform().Find("Attack")->gameObject().GetComponent<Text>()->text,
            "+ 20 \n Attack");
}

// "Refresh coins" says it is working, is held meanwhile, then shows the balance it brought (or that it failed).
TEST(MainMenuTest, RefreshCoinsShowsItsProgressAndTheNewBalance) {
  // One outcome of the refresh: the reply to the login request, the status text expected
  // afterwards and the number expected in both coin bars.
  struct Case {
    const char* what;
    testing::StubReply login;
    std::string status;
    std::string counter;
  };
  testing::StubReply answered =
      testing::StubReply::Json(R"({"id":42,"name":"Budi","email":"b@x","password":"p","coin":420})");
  // The delay keeps the request open long enough for the working text and the held button to be
  // checked. With an instant answer those checks could come too late.
  answered.delay = std::chrono::milliseconds(300);
  testing::StubReply refused = testing::StubReply::Status(503);
  refused.delay = std::chrono::milliseconds(300);
  const std::vector<Case> cases = {
      {"answered", answered, "Coins: 420", "420"},
      {"failed", refused, ShopHelper::kRefreshFailed, "300"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MenuFixture f;
    f.stub.Reply("/players/login", c.login);
    ASSERT_TRUE(f.Open());
    f.Tap(f.Obj(menu::kShopButton));
    f.Tap(f.Obj("RefreshCoinButton"));
    EXPECT_EQ(f.Obj("RefreshCoinStatus").GetComponent<Text>()->text, ShopHelper::kRefreshing);
    EXPECT_FALSE(f.Obj("RefreshCoinButton").GetComponent<Button>()->IsInteractable());
    ASSERT_TRUE(f.Settle());
    f.game.RunFrames(1);
    EXPECT_EQ(f.Obj("RefreshCoinStatus").GetComponent<Text>()->text, c.status);
    EXPECT_TRUE(f.Obj("RefreshCoinButton").GetComponent<Button>()->IsInteractable());
    // Both bars have a child named CoinText, so each is looked up under its own bar. The main
    // menu's bar has to follow as well, although the shop is the screen that is open.
    EXPECT_EQ(f.Under("ShopCoinBar", "CoinText").GetComponent<Text>()->text, c.counter);
    EXPECT_EQ(f.Under("MainCoinBar", "CoinText").GetComponent<Text>()->text, c.counter);
  }
}

}  // namespace
}  // namespace brawl
