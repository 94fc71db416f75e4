// The menu scene as laid out: sign-up through the real button, the returning player, the message panel.
#include <gtest/gtest.h>

#include "account/game_manager.h"
#include "account/login_manager.h"
#include "account/pref_keys.h"
#include "content/menu/menu_scene.h"
#include "platform/core/engine.h"
#include "platform/ui/widgets.h"
#include "account/account_fixture.h"

namespace brawl {
namespace {

using testing::AccountFixture;
using testing::StubReply;

// Loads the menu scene into the fixture's engine and drives it through its own widgets, with a
// stub server answering the account requests. Each test first sets the replies and any stored
// preferences, then registers and loads the scene, and waits with RunUntil or Settle before it
// reads what the server's answers led to. Login and main menu are told apart by the visibility of
// their canvas groups, which Group looks up; it dereferences what Find returns, so the name must
// belong to an object in the loaded scene.
CanvasGroup* Group(AccountFixture& f, const char* name) { return f.game.Find(name)->GetComponent<CanvasGroup>(); }

TEST(MenuSceneTest, NewPlayerSignsUpThroughTheButtonAndReachesTheMainMenu) {
  AccountFixture f;
  f.stub.Reply("/players/gettoprank", StubReply::Json(R"({"Items":[]})"));
  f.stub.Reply("/players/signup",
               StubReply::Json(R"({"id":21,"name":"Budi","email":"{form:email}","password":"PwPwPw12","coin":300})"));
  RegisterMenuScene(f.game.engine());
  f.game.LoadScene(kMenuScene);
  f.game.RunFrames(1);
  // Stops the test here if there is no manager, as later lines dereference it unchecked.
  ASSERT_TRUE(GameManager::instance(f.game.engine()));
  EXPECT_TRUE(Group(f, menu::kCanvasLogin)->IsVisible());
  EXPECT_FALSE(Group(f, menu::kCanvasMain)->IsVisible());
  EXPECT_FALSE(f.game.Find(menu::kErrorPanel)->activeSelf());
  EXPECT_FALSE(f.game.Find(menu::kMessageCanvas)->activeSelf());
  EXPECT_NE(f.game.Find(menu::kCoinRewardChannel), nullptr);

  // Typed before the click, because the posted name is checked against this text further down.
  f.game.Find(menu::kNameInput)->GetComponent<InputField>()->Type("Budi");
  ASSERT_TRUE(f.game.Find(menu::kButtonLogin)->GetComponent<Button>()->Click());
  auto* lm = f.game.Find(menu::kLoginManager)->GetComponent<LoginManager>();
  // The reply comes back while frames run, so the canvases are looked at only once the state has
  // reached Main.
  ASSERT_TRUE(f.RunUntil([&] { return lm->state() == LoginManager::State::Main; }));
  EXPECT_TRUE(Group(f, menu::kCanvasMain)->IsVisible());
  EXPECT_FALSE(Group(f, menu::kCanvasLogin)->IsVisible());
  EXPECT_EQ(f.stub.requestsTo("/players/signup").at(0).Field("name"), "Budi");
  // 21 and 300 occur only in the stub's reply, so the manager must have taken them from there.
  EXPECT_EQ(GameManager::instance(f.game.engine())->getPlayerId(), 21);
  EXPECT_EQ(GameManager::instance(f.game.engine())->GetCurrentPlayerCoin(), 300);

  // The message panel shows through the game manager and closes with its own button.
  GameManager::instance(f.game.engine())->DisplayMessage("Not enough coins");
  EXPECT_TRUE(f.game.Find(menu::kAlertPanel)->activeInHierarchy());
  EXPECT_EQ(f.game.Find(menu::kMessageText)->GetComponent<Text>()->text, "Not enough coins");
  ASSERT_TRUE(f.game.Find("CloseMessage")->GetComponent<Button>()->Click());
  EXPECT_FALSE(f.game.Find(menu::kAlertPanel)->activeInHierarchy());
}

TEST(MenuSceneTest, SignUpFailureShowsTheErrorPanelWhoseCloseButtonHidesIt) {
  AccountFixture f;
  f.stub.Reply("/players/signup", StubReply::Status(500));
  RegisterMenuScene(f.game.engine());
  f.game.LoadScene(kMenuScene);
  f.game.RunFrames(1);
  auto* lm = f.game.Find(menu::kLoginManager)->GetComponent<LoginManager>();
  ASSERT_TRUE(f.game.Find(menu::kButtonLogin)->GetComponent<Button>()->Click());
  // The panel is read only after the failed request has moved the state to Error.
  ASSERT_TRUE(f.RunUntil([&] { return lm->state() == LoginManager::State::Error; }));
  ASSERT_TRUE(f.game.Find(menu::kErrorPanel)->activeSelf());
  ASSERT_TRUE(f.game.Find("CloseError")->GetComponent<Button>()->Click());
  EXPECT_FALSE(f.game.Find(menu::kErrorPanel)->activeSelf());
  // Closing must do more than hide the panel: the state has to return to Idle as well.
  EXPECT_EQ(lm->state(), LoginManager::State::Idle);
}

TEST(MenuSceneTest, ReturningPlayerSeesTheMainMenuAndTheGameManagerFetchesTheirRecord) {
  AccountFixture f;
  // Both preferences are stored before the scene loads, since the canvas is checked straight after
  // loading. The id 42 is then expected in both requests.
  f.prefs->SetInt(keys::kFixingRegister, 1);
  f.prefs->SetInt(keys::kPlayerId, 42);
  f.stub.Reply("/players/gettoprank", StubReply::Json(R"({"Items":[]})"));
  f.stub.Reply("/players/getplayer", StubReply::Json(R"({"id":42,"name":"Budi","coin":75})"));
  RegisterMenuScene(f.game.engine());
  f.game.LoadScene(kMenuScene);
  // Checked before any frame has run: the main menu must be up from loading itself, without
  // waiting for the server.
  EXPECT_TRUE(Group(f, menu::kCanvasMain)->IsVisible());
  f.game.RunFrames(1);
  ASSERT_TRUE(f.Settle());
  // A returning player must not be signed up a second time.
  EXPECT_EQ(f.stub.CountTo("/players/signup"), 0);
  EXPECT_EQ(f.stub.requestsTo("/players/gettoprank").at(0).query, "id=42");
  EXPECT_EQ(f.stub.requestsTo("/players/getplayer").at(0).Field("player_id"), "42");
  // The test stores no coins itself, so 75 can only have come from the getplayer reply.
  EXPECT_EQ(f.prefs->GetInt(keys::kPlayerCoin), 75);
}

}  // namespace
}  // namespace brawl
