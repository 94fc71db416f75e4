// GameManager against the stub server: scene start, top rank, current player, coin mirror, login refresh, panel.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "account/game_manager.h"
#include "account/pref_keys.h"
#include "gateway/server_api.h"
#include "account/account_fixture.h"
#include "platform/core/engine.h"

namespace brawl {
namespace {

using testing::AccountFixture;
using testing::StubReply;

// A game manager with its message panel, as a scene layout builds it.
GameManager* MakeGameManager(Engine& e) {
  Engine::BuildScope scope(e);
  auto& root = e.CreateObject("GameManager");
  auto* gm = root.AddComponent<GameManager>();
  auto& canvas = e.CreateObject("MessageCanvas", &root.transform());
  canvas.AddComponent<Canvas>();
  auto& panel = e.CreateObject("AlertPanel", &canvas.transform());
  gm->messageText = e.CreateObject("MessageText", &panel.transform()).AddComponent<Text>();
  gm->myCanvas = &canvas;
  gm->alertPanel = &panel;
  // Canvas and panel start hidden, so a later check that they are active shows that a message
  // really opened them.
  canvas.SetActive(false);
  panel.SetActive(false);
  return gm;
}

// The list sits under an "Items" key; a bare array is one of the error cases further down. Id 42
// is also the returning player's id.
const char* kTopRank = R"({"Items":[{"id":3,"name":"Top","coin":900},{"id":42,"name":"Me","coin":10}]})";

// With no stored id the start asks for the ranking as id 0 and does not fetch a player at all.
TEST(GameManagerTest, NewPlayerStartSendsOnlyTopRankForIdZero) {
  AccountFixture f;
  f.stub.Reply("/players/gettoprank", StubReply::Json(kTopRank));
  auto* gm = MakeGameManager(f.game.engine());
  EXPECT_EQ(GameManager::instance(f.game.engine()).get(), gm);
  // Readiness is raised by the ranking's answer, so it must still be false right after the manager
  // is built.
  EXPECT_FALSE(gm->GameManagerReady);
  ASSERT_TRUE(f.RunUntil([&] { return gm->GameManagerReady; }));
  // Lets any stray request reach the stub before the requests are counted; counting at once could
  // miss an unwanted player fetch.
  f.Settle();
  auto got = f.stub.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].target, "/players/gettoprank?id=0");
  ASSERT_EQ(gm->toprank.size(), 2u);
  EXPECT_EQ(gm->toprank[0].name, "Top");
}

TEST(GameManagerTest, ReturningPlayerStartFetchesTopRankAndThePlayerAndMirrorsTheAnswer) {
  AccountFixture f;
  f.prefs->SetInt(keys::kPlayerId, 42);
  // The mirror starts at 5 so that the 150 found later can only have come from the server's
  // answer. The reply's "extra" field shows that unknown fields do no harm.
  f.prefs->SetInt(keys::kPlayerCoin, 5);
  f.stub.Reply("/players/gettoprank", StubReply::Json(kTopRank));
  f.stub.Reply("/players/getplayer", StubReply::Json(R"({"id":42,"name":"Budi","coin":150,"extra":1})"));
  auto* gm = MakeGameManager(f.game.engine());
  // One frame lets the scene start send its requests. Settle waits for the in-flight count to
  // reach zero, which would already hold if nothing had been sent yet.
  f.game.RunFrames(1);
  ASSERT_TRUE(f.Settle());
  EXPECT_EQ(f.stub.requestsTo("/players/gettoprank").at(0).query, "id=42");
  auto fetch = f.stub.requestsTo("/players/getplayer");
  ASSERT_EQ(fetch.size(), 1u);
  EXPECT_EQ(fetch[0].form, (std::vector<std::pair<std::string, std::string>>{{"player_id", "42"}}));
  EXPECT_EQ(gm->player.name, "Budi");
  EXPECT_EQ(f.prefs->GetInt(keys::kPlayerCoin), 150);
  EXPECT_EQ(f.prefs->GetString(keys::kPlayerName), "Budi");
  EXPECT_TRUE(f.game.Logged(R"({"id":42,"name":"Budi","coin":150,"extra":1})"));
  EXPECT_TRUE(gm->GameManagerReady);
}

// Readiness follows the ranking alone: the first two cases have a valid list and become ready
// though the player answer is unusable, while the other three fail on the list and do not. An
// empty `line` means that no log text is demanded.
TEST(GameManagerTest, AnswersWithoutAPlayerOrFailuresStoreNothing) {
  struct Case {
    const char* what;
    StubReply topRank, player;
    bool ready;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"id 0", StubReply::Json(R"({"Items":[]})"), StubReply::Json(R"({"id":0,"name":"X","coin":999})"), true, ""},
      {"no id", StubReply::Json(R"({"Items":[]})"), StubReply::Json(R"({"name":"X","coin":999})"), true, ""},
      {"HTTP errors", StubReply::Status(500), StubReply::Status(404), false, " _network error "},
      {"dropped", StubReply::Drop(), StubReply::Drop(), false, " _network error "},
      {"bare array and not JSON", StubReply::Json(R"([{"id":1}])"), StubReply::Text("oops"), false,
       "routine stopped by an error"},
  };
  for (const auto& c : cases) {
    // A fresh fixture per case gives each its own store, log and stub, so nothing carries over
    // from the case before.
    AccountFixture f;
    f.prefs->SetInt(keys::kPlayerId, 42);
    f.prefs->SetInt(keys::kPlayerCoin, 5);
    f.prefs->SetString(keys::kPlayerName, "Budi");
    f.stub.Reply("/players/gettoprank", c.topRank);
    f.stub.Reply("/players/getplayer", c.player);
    auto* gm = MakeGameManager(f.game.engine());
    f.game.RunFrames(1);
    ASSERT_TRUE(f.Settle()) << c.what;
    EXPECT_EQ(gm->GameManagerReady, c.ready) << c.what;
    // Holds for each case, because the list is either empty or could not be read.
    EXPECT_TRUE(gm->toprank.empty()) << c.what;
    // Id, coins and name must all survive; the 999 coins and the name "X" offered by the first two
    // answers would show up here if they were mirrored.
    EXPECT_EQ(f.prefs->GetInt(keys::kPlayerId), 42) << c.what;
    EXPECT_EQ(f.prefs->GetInt(keys::kPlayerCoin), 5) << c.what;
    EXPECT_EQ(f.prefs->GetString(keys::kPlayerName), "Budi") << c.what;
    if (*c.line) {
      EXPECT_TRUE(f.game.LoggedContaining(c.line)) << c.what;
    }
  }
  {
    // A new player's failed ranking request: both the log line and failedRequest carry the full
    // URL including the query, and failedRequest is empty until something has failed.
    AccountFixture f;
    f.stub.Reply("/players/gettoprank", StubReply::Status(503));
    auto* gm = MakeGameManager(f.game.engine());
    EXPECT_EQ(gm->failedRequest(), "");
    f.game.RunFrames(1);
    f.Settle();
    EXPECT_TRUE(f.game.Logged(" _network error " + f.stub.url() + "/players/gettoprank?id=0"));
    EXPECT_EQ(gm->failedRequest(), f.stub.url() + "/players/gettoprank?id=0");
  }
}

// No frame runs in this test, so the accessors answer straight from the preference store. The
// first checks fix the defaults for an empty store: id 0, no name, mode "random" and 0 coins.
TEST(GameManagerTest, CoinMirrorGameModeAndNameReadTheStore) {
  AccountFixture f;
  f.stub.Reply("/players/gettoprank", StubReply::Json(R"({"Items":[]})"));
  auto* gm = MakeGameManager(f.game.engine());
  EXPECT_EQ(gm->getPlayerId(), 0);
  EXPECT_EQ(gm->getPlayerName(), "");
  EXPECT_EQ(gm->GetGameMode(), "random");
  EXPECT_EQ(gm->GetCurrentPlayerCoin(), 0);
  EXPECT_TRUE(f.game.Logged("GetCurrentPlayerCoin 0 player_id 0"));
  gm->AddPlayerCoin(25);  // no key yet: stores exactly the amount
  EXPECT_EQ(f.prefs->GetInt(keys::kPlayerCoin), 25);
  EXPECT_TRUE(f.game.Logged("AddPlayerCoint "));
  // Setting 30 directly makes the next result plain: 30 - 100 = -70, stored as it is.
  f.prefs->SetInt(keys::kPlayerCoin, 30);
  gm->DeductPlayerCoin(100);  // no lower bound
  EXPECT_EQ(f.prefs->GetInt(keys::kPlayerCoin), -70);
  EXPECT_TRUE(f.game.Logged("DeductPlayerCoint "));
  f.prefs->SetInt(keys::kPlayerId, 9);
  EXPECT_EQ(gm->GetCurrentPlayerCoin(), -70);
  EXPECT_TRUE(f.game.Logged("GetCurrentPlayerCoin -70 player_id 9"));
  gm->SetGameMode("school");
  EXPECT_EQ(gm->GetGameMode(), "school");
  EXPECT_EQ(f.prefs->GetString(keys::kGameMode), "school");
}

// Coin changes saturate at the limits of int. For example kMax - 10 plus 50 would pass the top by
// 40 and must stop at kMax, since wrapping would turn a rich player's balance negative.
TEST(GameManagerTest, CoinMirrorStopsAtTheEndsOfItsRangeInsteadOfWrapping) {
  AccountFixture f;
  f.stub.Reply("/players/gettoprank", StubReply::Json(R"({"Items":[]})"));
  auto* gm = MakeGameManager(f.game.engine());
  constexpr int kMax = std::numeric_limits<int>::max(), kMin = std::numeric_limits<int>::min();
  struct Case {
    int mirror;
    bool add;
    int val, expected;
  };
  // The last row stays within range and shows that clamping leaves an ordinary subtraction
  // unchanged.
  const Case cases[] = {
      {kMax - 10, true, 50, kMax},   // a reward on top of the largest balance the server can hold
      {kMin + 10, false, 50, kMin},  // deducting has no lower bound but the 32-bit one
      {10, false, kMin, kMax},       // deducting the lowest value cannot be negated in 32 bits
      {kMax, false, 100, kMax - 100},
  };
  for (const auto& c : cases) {
    // The balance is written directly before each call, so no row depends on the result of the one
    // before it.
    f.prefs->SetInt(keys::kPlayerCoin, c.mirror);
    if (c.add)
      gm->AddPlayerCoin(c.val);
    else
      gm->DeductPlayerCoin(c.val);
    EXPECT_EQ(f.prefs->GetInt(keys::kPlayerCoin), c.expected) << c.mirror << (c.add ? " + " : " - ") << c.val;
  }
}

TEST(GameManagerTest, LoginRefreshSendsStoredEmailAndSealedPasswordAndMirrorsTheAnswer) {
  AccountFixture f;
  f.stub.Reply("/players/gettoprank", StubReply::Json(R"({"Items":[]})"));
  f.stub.Reply("/players/login",
               StubReply::Json(R"({"id":8,"name":"New","email":"xyz@abc","password":"Pw000001","coin":250})"));
  // No player id is stored, so the answer's id 8 is accepted; with another id stored the answer
  // would be ignored, as a later test shows.
  f.prefs->SetString(keys::kPlayerEmail, "abc@def");
  // The password lives in the credential store, not among the preferences, and the refresh must
  // read it from there.
  f.creds->Set(keys::kPlayerPassword, "Qw3rTy12");
  f.prefs->SetInt(keys::kNeedRefresh, 1);
  auto* gm = MakeGameManager(f.game.engine());
  gm->RefreshPlayerInfo();
  EXPECT_EQ(f.prefs->GetInt(keys::kNeedRefresh), 0);  // lowered when the refresh starts
  f.prefs->SetInt(keys::kNeedRefresh, 1);             // a caller asking again right away
  ASSERT_TRUE(f.Settle());
  // The refresh lowers the flag only when it starts, so a request raised while it is running
  // survives its end and is not lost.
  EXPECT_EQ(f.prefs->GetInt(keys::kNeedRefresh), 1);
  auto login = f.stub.requestsTo("/players/login");
  ASSERT_EQ(login.size(), 1u);
  EXPECT_EQ(login[0].form,
            (std::vector<std::pair<std::string, std::string>>{{"email", "abc@def"}, {"password", "Qw3rTy12"}}));
  EXPECT_EQ(f.prefs->GetInt(keys::kPlayerId), 8);
  EXPECT_EQ(f.prefs->GetString(keys::kPlayerName), "New");
  // The answer's e-mail and password replace the ones that were sent, so the next login uses the
  // server's current values.
  EXPECT_EQ(f.prefs->GetString(keys::kPlayerEmail), "xyz@abc");
  EXPECT_EQ(f.creds->Get(keys::kPlayerPassword), "Pw000001");
  // The new password must go to the credential store only, never into the plain preference file.
  EXPECT_FALSE(f.prefs->HasKey(keys::kPlayerPassword));
  EXPECT_EQ(f.prefs->GetInt(keys::kPlayerCoin), 250);
  // Neither the password that was sent nor the one that came back may appear in any log line.
  for (auto& line : f.game.LogTexts()) {
    EXPECT_EQ(line.find("Qw3rTy12"), std::string::npos) << line;
    EXPECT_EQ(line.find("Pw000001"), std::string::npos) << line;
  }
}

// With nothing stored both fields are still sent, as empty strings. An answer with id 0 names no
// player, so no id key may be created.
TEST(GameManagerTest, LoginRefreshWithNothingStoredSendsEmptyFields) {
  AccountFixture f;
  f.stub.Reply("/players/login", StubReply::Json(R"({"id":0})"));
  auto* gm = MakeGameManager(f.game.engine());
  gm->RefreshPlayerInfo();
  f.Settle();
  auto login = f.stub.requestsTo("/players/login");
  ASSERT_EQ(login.size(), 1u);
  EXPECT_EQ(login[0].form, (std::vector<std::pair<std::string, std::string>>{{"email", ""}, {"password", ""}}));
  EXPECT_FALSE(f.prefs->HasKey(keys::kPlayerId));
}

// A refused login must cost the player nothing: the message appears, but the stored id and coins
// remain so that the game can go on with them.
TEST(GameManagerTest, FailedLoginRefreshShowsTheMessageAndKeepsTheAccount) {
  AccountFixture f;
  f.stub.Reply("/players/login", StubReply::Status(401, "wrong e-mail or password"));
  f.prefs->SetInt(keys::kPlayerId, 4);
  f.prefs->SetInt(keys::kPlayerCoin, 70);
  auto* gm = MakeGameManager(f.game.engine());
  gm->RefreshPlayerInfo();
  f.Settle();
  EXPECT_TRUE(f.game.Logged(" _network error " + f.stub.url() + "/players/login"));
  EXPECT_TRUE(gm->myCanvas->activeSelf());
  EXPECT_TRUE(gm->alertPanel->activeSelf());
  EXPECT_EQ(gm->messageText->text, "Error Network sorry");
  EXPECT_EQ(f.prefs->GetInt(keys::kPlayerId), 4);
  EXPECT_EQ(f.prefs->GetInt(keys::kPlayerCoin), 70);
  EXPECT_EQ(f.prefs->GetInt(keys::kNeedRefresh), 0);  // a refused login asks for no further refresh

  // Hiding also clears the text, so the next message cannot open on the old one.
  gm->HideMessage();
  EXPECT_FALSE(gm->myCanvas->activeSelf());
  EXPECT_FALSE(gm->alertPanel->activeSelf());
  EXPECT_EQ(gm->messageText->text, "");
}

// Scene 0 builds a manager each time it loads. The first must stay the registered instance
// throughout, while later copies live only as long as their scene.
TEST(GameManagerTest, FirstOneStaysTheInstanceAcrossSceneLoads) {
  AccountFixture f;
  f.stub.Reply("/players/gettoprank", StubReply::Json(R"({"Items":[]})"));
  f.game->RegisterScene(0, "Menu", [](Engine& e) { MakeGameManager(e); });
  f.game->RegisterScene(1, "Battle", [](Engine& e) { e.CreateObject("Arena"); });
  f.game.LoadScene(0);
  GameManager* first = GameManager::instance(f.game.engine()).get();
  ASSERT_NE(first, nullptr);
  f.game.RunFrames(1);
  first->SwitchScene(1);
  f.game.RunFrames(1);
  // Checked after the scene that created the manager has been left, so the object has survived the
  // change.
  EXPECT_EQ(GameManager::instance(f.game.engine()).get(), first);
  EXPECT_EQ(f.game->activeSceneIndex(), 1);
  f.game.LoadScene(0);
  f.game.RunFrames(1);
  f.Settle();
  EXPECT_EQ(GameManager::instance(f.game.engine()).get(), first);
  // The two are the survivor and the copy just built by the reloaded scene.
  EXPECT_EQ(f.game->FindObjectsOfType<GameManager>().size(), 2u);
  EXPECT_EQ(f.stub.CountTo("/players/gettoprank"), 2);  // the copy still runs its scene-start request
  f.game.LoadScene(1);
  f.game.RunFrames(1);
  // Leaving the menu removes the copy but not the first manager, so the count drops back to one.
  EXPECT_EQ(f.game->FindObjectsOfType<GameManager>().size(), 1u);
  EXPECT_EQ(GameManager::instance(f.game.engine()).get(), first);
}

// An answer naming another player than the stored one must change nothing, whichever way it
// arrives. Each row takes a different route into the store: the scene-start fetch, the login
// refresh and a direct MirrorPlayer call.
TEST(GameManagerTest, AnswersAboutAnotherPlayerLeaveTheStoredIdentity) {
  struct Case {
    const char* what;
    const char* line;
    std::function<void(AccountFixture&, GameManager&)> run;
  };
  const Case cases[] = {
      {"current-player answer", "current-player answer for player 5 ignored: the stored player is 31",
       [](AccountFixture& f, GameManager&) {
         // Takes the place of the matching reply set in the loop below, so the scene-start fetch
         // receives player 5. The frame after it sends that fetch.
         f.stub.Reply("/players/getplayer", StubReply::Json(R"({"id":5,"name":"Evil","coin":999999})"));
         f.game.RunFrames(1);
       }},
      {"login answer", "login answer for player 5 ignored: the stored player is 31",
       [](AccountFixture& f, GameManager& gm) {
         f.stub.Reply("/players/login",
                      StubReply::Json(R"({"id":5,"name":"Evil","email":"e@v","password":"Ev1lEv1l","coin":999999})"));
         gm.RefreshPlayerInfo();
       }},
      {"result answer", "result answer for player 424242 ignored: the stored player is 31",
       [](AccountFixture& f, GameManager&) {
         // Called directly, so the return value can be checked too: false means the answer was
         // ignored.
         EXPECT_FALSE(MirrorPlayer(f.game.engine(), Player{424242, "Evil", 999999}, "result answer"));
       }},
  };
  for (const Case& c : cases) {
    AccountFixture f;
    f.stub.Reply("/players/gettoprank", StubReply::Json(R"({"Items":[]})"));
    // This default reply repeats the stored name and coins, so in rows that keep it a changed
    // value can only come from the foreign answer.
    f.stub.Reply("/players/getplayer", StubReply::Json(R"({"id":31,"name":"Budi","coin":300})"));
    f.prefs->SetInt(keys::kPlayerId, 31);
    f.prefs->SetString(keys::kPlayerName, "Budi");
    f.prefs->SetString(keys::kPlayerEmail, "q@w");
    f.prefs->SetInt(keys::kPlayerCoin, 300);
    f.creds->Set(keys::kPlayerPassword, "Zz9Zz9Zz");
    auto* gm = MakeGameManager(f.game.engine());
    c.run(f, *gm);
    ASSERT_TRUE(f.Settle()) << c.what;
    EXPECT_TRUE(f.game.Logged(c.line)) << c.what;
    // Id, name, e-mail, coins and password are all checked, since mixing one account's identity
    // with another's balance or password would be as harmful as replacing it whole.
    EXPECT_EQ(f.prefs->GetInt(keys::kPlayerId), 31) << c.what;
    EXPECT_EQ(f.prefs->GetString(keys::kPlayerName), "Budi") << c.what;
    EXPECT_EQ(f.prefs->GetString(keys::kPlayerEmail), "q@w") << c.what;
    EXPECT_EQ(f.prefs->GetInt(keys::kPlayerCoin), 300) << c.what;
    EXPECT_EQ(f.creds->Get(keys::kPlayerPassword), "Zz9Zz9Zz") << c.what;
  }
  // The counterpart: an answer for the stored id 31 is accepted, and both the new name and the new
  // balance are written.
  AccountFixture f;
  f.prefs->SetInt(keys::kPlayerId, 31);
  EXPECT_TRUE(MirrorPlayer(f.game.engine(), Player{31, "Budi Baru", 250}, "result answer"));
  EXPECT_EQ(f.prefs->GetInt(keys::kPlayerCoin), 250);
  EXPECT_EQ(f.prefs->GetString(keys::kPlayerName), "Budi Baru");
}

// A 404 for the stored player means that the server does not know the account, which is shown as
// its own message. SignUpAfresh then moves the account aside instead of deleting it, so its login
// data can still be found.
TEST(GameManagerTest, AnAccountTheServerDoesNotKnowIsShownAndCanBeMovedAside) {
  AccountFixture f;
  f.stub.Reply("/players/gettoprank", StubReply::Json(R"({"Items":[]})"));
  f.stub.Reply("/players/getplayer", StubReply::Json(R"({"error":"no such player"})", 404));
  // Set only to be found again after the move: SignUpAfresh must clear the account's own keys and
  // leave this one in place.
  f.prefs->SetInt(keys::kFixingRegister, 1);
  f.prefs->SetInt(keys::kPlayerId, 31);
  f.prefs->SetString(keys::kPlayerName, "Budi");
  f.prefs->SetString(keys::kPlayerEmail, "q@w");
  f.prefs->SetInt(keys::kPlayerCoin, 300);
  f.creds->Set(keys::kPlayerPassword, "Zz9Zz9Zz");
  f.game->RegisterScene(0, "Menu", [](Engine& e) { MakeGameManager(e); });
  f.game.LoadScene(0);
  f.game.RunFrames(1);
  ASSERT_TRUE(f.Settle());
  GameManager* gm = GameManager::instance(f.game.engine()).get();
  ASSERT_NE(gm, nullptr);
  EXPECT_TRUE(gm->accountUnknown());
  // Status and server text are kept apart from the message on the panel, so a caller can tell a
  // missing account from a network failure.
  EXPECT_EQ(gm->failure().status, 404);
  EXPECT_EQ(gm->failure().serverError, "no such player");
  EXPECT_TRUE(gm->alertPanel->activeSelf());
  EXPECT_EQ(gm->messageText->text, GameManager::kUnknownAccountMessage);

  gm->SignUpAfresh();
  f.game.RunFrames(2);
  EXPECT_FALSE(gm->accountUnknown());
  // The account's usual keys must be gone, not merely copied, or the game would still take player
  // 31 as signed in.
  EXPECT_FALSE(f.prefs->HasKey(keys::kPlayerId));
  EXPECT_FALSE(f.prefs->HasKey(keys::kPlayerEmail));
  EXPECT_FALSE(f.creds->Has(keys::kPlayerPassword));
  EXPECT_EQ(f.prefs->GetInt("aside_player_id"), 31);
  EXPECT_EQ(f.prefs->GetString("aside_player_name"), "Budi");
  EXPECT_EQ(f.prefs->GetString("aside_player_email"), "q@w");
  EXPECT_EQ(f.prefs->GetInt("aside_player_coin"), 300);
  // The password moves within the credential store and gets the same prefix there as the
  // preference keys.
  EXPECT_EQ(f.creds->Get("aside_player_password"), "Zz9Zz9Zz");
  EXPECT_EQ(f.prefs->GetInt(keys::kFixingRegister), 1);

  // A second fresh sign-up keeps the first aside account too, in a slot of its own, and lists both.
  f.prefs->SetInt(keys::kPlayerId, 32);
  f.prefs->SetString(keys::kPlayerEmail, "e@r");
  f.creds->Set(keys::kPlayerPassword, "Yy8Yy8Yy");
  const std::string message = gm->SignUpAfresh();
  f.game.RunFrames(2);
  // The first account keeps the plain "aside_" prefix and the second gets "aside_2_". Reusing the
  // first prefix would overwrite player 31's only remaining login data.
  EXPECT_EQ(f.prefs->GetInt("aside_player_id"), 31);
  EXPECT_EQ(f.creds->Get("aside_player_password"), "Zz9Zz9Zz");
  EXPECT_EQ(f.prefs->GetInt("aside_2_player_id"), 32);
  EXPECT_EQ(f.prefs->GetString("aside_2_player_email"), "e@r");
  EXPECT_EQ(f.creds->Get("aside_2_player_password"), "Yy8Yy8Yy");
  // The returned message numbers the accounts in the order they were moved aside, with id and
  // e-mail, so the player can tell them apart.
  EXPECT_NE(message.find("1: player 31, e-mail q@w"), std::string::npos) << message;
  EXPECT_NE(message.find("2: player 32, e-mail e@r"), std::string::npos) << message;
  // Moving accounts must not write either password to the log.
  for (const std::string& line : f.game.LogTexts()) {
    EXPECT_EQ(line.find("Zz9Zz9Zz"), std::string::npos) << line;
    EXPECT_EQ(line.find("Yy8Yy8Yy"), std::string::npos) << line;
  }
}

// A 401 on a write means that the session is gone, so the client logs in again with the stored
// credentials. Refusals that arrive while that login runs must share it, and the refused write
// itself is not repeated.
TEST(GameManagerTest, ARefusedWriteStartsOneLoginRefreshAndARefusedLoginIsShown) {
  AccountFixture f;
  f.stub.Reply("/players/gettoprank", StubReply::Json(R"({"Items":[]})"));
  f.stub.Reply("/players/getplayer", StubReply::Json(R"({"id":31,"name":"Budi","coin":300})"));
  f.stub.Reply("/players/card/submit/", StubReply::Json(R"({"error":"no valid session: log in first"})", 401));
  // The login answer comes late, so the second refusal surely arrives while the first one's refresh runs.
  StubReply login = StubReply::Json(R"({"id":31,"name":"Budi","email":"q@w","password":"Zz9Zz9Zz","coin":280})");
  login.delay = std::chrono::milliseconds(400);
  f.stub.Reply("/players/login", login);
  f.prefs->SetInt(keys::kPlayerId, 31);
  f.prefs->SetString(keys::kPlayerEmail, "q@w");
  f.creds->Set(keys::kPlayerPassword, "Zz9Zz9Zz");
  // The scene start is finished first, so its own requests cannot mix with the refusals and logins
  // counted below.
  auto* gm = MakeGameManager(f.game.engine());
  f.game.RunFrames(1);
  ASSERT_TRUE(f.Settle());
  Engine& e = f.game.engine();
  auto first = ServerApi::SubmitCards(e, {1, 2, 3, 4, 5, 6}, 31);
  auto second = ServerApi::SubmitCards(e, {1, 2, 3, 4, 5, 6}, 31);
  first->Send(e);
  second->Send(e);
  // The writes end before the login they set off, so Settle is needed afterwards to wait for the
  // delayed answer.
  ASSERT_TRUE(f.RunUntil([&] { return first->isDone() && second->isDone(); }));
  ASSERT_TRUE(f.Settle());
  auto logins = f.stub.requestsTo("/players/login");
  ASSERT_EQ(logins.size(), 1u);  // one refresh for both refusals
  EXPECT_EQ(logins[0].Field("email"), "q@w");
  EXPECT_EQ(logins[0].Field("password"), "Zz9Zz9Zz");
  EXPECT_EQ(f.stub.CountTo("/players/card/submit/"), 2);  // nothing is sent again
  // The login answer says 280 while the scene-start fetch said 300, so this value proves that the
  // refresh was mirrored.
  EXPECT_EQ(f.prefs->GetInt(keys::kPlayerCoin), 280);
  // A refresh that succeeds stays silent; the player sees nothing of the refused writes.
  EXPECT_FALSE(gm->alertPanel->activeSelf());

  // From here the login itself is refused, which the game cannot mend on its own, so the player
  // has to be told.
  f.stub.Reply("/players/login", StubReply::Json(R"({"error":"wrong e-mail or password"})", 401));
  auto third = ServerApi::SubmitCards(e, {1, 2, 3, 4, 5, 6}, 31);
  third->Send(e);
  ASSERT_TRUE(f.RunUntil([&] { return third->isDone(); }));
  ASSERT_TRUE(f.Settle());
  // One login from before plus one for the third write. A third would mean that the refused login
  // had started another refresh, which could go on without end.
  EXPECT_EQ(f.stub.CountTo("/players/login"), 2);
  EXPECT_TRUE(gm->loginRefused());
  EXPECT_TRUE(gm->alertPanel->activeSelf());
  EXPECT_EQ(gm->messageText->text, GameManager::kLoginRefusedMessage);
  // Even a refused login leaves the stored player id in place.
  EXPECT_EQ(f.prefs->GetInt(keys::kPlayerId), 31);
}

}  // namespace
}  // namespace brawl
