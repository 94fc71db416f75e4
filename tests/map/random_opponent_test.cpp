// The random opponent on the menu: the coin check, the server's pick, the confirmation panel, the battle.
#include <gtest/gtest.h>

#include "content/menu/menu_scene.h"
#include "content/menu/random_attack_panel.h"
#include "map/character_selection_helper.h"
#include "map/map_fixture.h"
#include "map/squad_check.h"

namespace brawl {
namespace {

using testing::MapFixture;
using testing::StubReply;

// Plays the random attack from the menu up to the loading of the battle, checking the message, the
// panel and the stored choice after each outcome. Constructing a Menu signs a player in with the
// given coins, loads the menu scene and lets its own requests finish, so a test starts from a
// quiet screen. The test then sets the reply for the opponent request and starts the attack
// through the helper or the button. The chosen opponent and the game mode are read back from the
// prefs. Helper and Panel look their objects up on each call and need the menu scene to be loaded.
struct Menu : MapFixture {
  explicit Menu(int coin) {
    SignedIn(42, coin);
    RegisterMenuScene(game.engine());
    game.LoadScene(kMenuScene);
    game.RunFrames(1);
    Settle();
  }
  CharacterSelectionHelper& Helper() {
    return *game.Find(menu::kRandomAttackHelper)->GetComponent<CharacterSelectionHelper>();
  }
  GameObject& Panel() { return *game.Find(menu::kPanelRandomAttack); }
};

// The attack needs 50 coins: with 49 it is refused before any request goes out. An answer with id
// 0 and one that is an array instead of an object both count as no enemy found.
TEST(RandomOpponentTest, CoinCheckAndTheServersPick) {
  struct Case {
    int coin;
    const char* answer;  // null: the server must not be asked
    std::string message;
    bool panel;
    std::string mode;
    int stored;
  } cases[] = {
      {49, nullptr, "Not enough coin", false, "school", 5},
      {50, R"({"id":17,"name":"Sari","coin":540})", "", true, "random", 17},
      {50, R"({"id":0,"name":"","coin":0})", "Enemy not found . try again", false, "school", 5},
      {50, R"(["not","a","player"])", "Enemy not found . try again", false, "school", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer ? c.answer : "no request");
    Menu m(c.coin);
    if (c.answer) m.stub.Reply("/players/randomattack", StubReply::Json(c.answer));
    // These starting values differ from what a found opponent stores, so a refused attack must
    // leave "school" and 5 in place, while Sari's answer turns them into "random" and 17.
    m.prefs->SetString(keys::kGameMode, "school");
    m.prefs->SetInt(keys::kLastSelectedSchoolPlayerId, 5);
    m.Helper().AttackRandom();
    ASSERT_TRUE(m.Settle());
    EXPECT_EQ(m.stub.CountTo("/players/randomattack"), c.answer ? 1 : 0);
    EXPECT_EQ(m.Message(), c.message);
    EXPECT_EQ(m.Panel().activeSelf(), c.panel);
    EXPECT_EQ(m.prefs->GetString(keys::kGameMode), c.mode);
    EXPECT_EQ(m.prefs->GetInt(keys::kLastSelectedSchoolPlayerId), c.stored);
    if (c.panel) {
      EXPECT_EQ(m.game.Find(menu::kMusuhInfoTxt)->GetComponent<Text>()->text, "Sari");
    }
  }
}

TEST(RandomOpponentTest, AnEmptySquadIsSentToTheSquadScreenInsteadOfABattle) {
  Menu m(300);
  // SignedIn put the only fighter in slot 0, so removing that key empties the squad.
  m.prefs->DeleteKey(keys::Card(0));
  // A usable opponent is on offer, so the count of zero below shows that the squad check comes
  // before the request.
  m.stub.Reply("/players/randomattack", StubReply::Json(R"({"id":17,"name":"Sari","coin":540})"));
  m.Tap(*m.game.Find(menu::kRandomAttackButton));
  ASSERT_TRUE(m.Settle());
  EXPECT_EQ(m.stub.CountTo("/players/randomattack"), 0);
  EXPECT_EQ(m.Helper().state(), CharacterSelectionHelper::State::EmptySquad);
  EXPECT_EQ(m.Message(), kEmptySquadMessage);
  EXPECT_TRUE(m.game.Find(menu::kAlertPanel)->activeInHierarchy());
  EXPECT_FALSE(m.Panel().activeSelf());
  // Under the message the Squad screen is open; OK leaves the player on it.
  EXPECT_TRUE(m.game.Find("SquadScreen")->GetComponent<CanvasGroup>()->IsVisible());
  m.Tap(*m.game.Find("CloseMessage"));
  EXPECT_TRUE(m.game.Find("SquadScreen")->GetComponent<CanvasGroup>()->IsVisible());
  EXPECT_EQ(m.game->activeSceneIndex(), kMenuScene);
}

TEST(RandomOpponentTest, ConfirmLoadsTheBattleAndCancelKeepsTheChoice) {
  for (bool confirm : {true, false}) {
    SCOPED_TRACE(confirm);
    Menu m(300);
    m.stub.Reply("/players/randomattack", StubReply::Json(R"({"id":17,"name":"Sari","coin":540})"));
    m.Helper().AttackRandom();
    ASSERT_TRUE(m.Settle());
    ASSERT_TRUE(m.Panel().activeSelf());
    m.Tap(*m.game.Find(confirm ? menu::kConfirmRandomAttack : menu::kCancelRandomAttack));
    EXPECT_EQ(m.game->activeSceneIndex(), confirm ? 1 : kMenuScene);
    // The remaining checks read the menu's panel, so they apply only when the player stayed on the
    // menu.
    if (confirm) continue;
    EXPECT_FALSE(m.Panel().activeSelf());
    // Cancelling just closes the panel: the id and mode stored when the opponent was found remain.
    EXPECT_EQ(m.prefs->GetInt(keys::kLastSelectedSchoolPlayerId), 17);
    EXPECT_EQ(m.prefs->GetString(keys::kGameMode), "random");
  }
}

TEST(RandomOpponentTest, AFailedRequestOnlyLogsAndTheSignUpPanelShowsWithoutAPlayer) {
  Menu m(300);
  m.stub.Reply("/players/randomattack", StubReply::Status(503));
  m.Helper().AttackRandom();
  ASSERT_TRUE(m.Settle());
  EXPECT_TRUE(m.game.LoggedContaining(" _network error " + m.stub.url() + "/players/randomattack"));
  // A failed request shows the player nothing, unlike an answer without a player, which gives the
  // "Enemy not found" message.
  EXPECT_EQ(m.Message(), "");
  EXPECT_FALSE(m.Panel().activeSelf());

  // A plain fixture that skips SignedIn has no player id stored, which is what brings up the
  // sign-up canvas once the menu has run.
  MapFixture fresh;
  fresh.prefs->SetInt(keys::kFixingRegister, 1);
  RegisterMenuScene(fresh.game.engine());
  fresh.game.LoadScene(kMenuScene);
  fresh.game.RunFrames(2);
  EXPECT_TRUE(fresh.game.Find(menu::kCanvasLogin)->activeInHierarchy());
}

}  // namespace
}  // namespace brawl
