// The daily share, the shop's share button and the coin displays.
#include <gtest/gtest.h>

#include <chrono>

#include "rewards/social_share.h"
#include "rewards_fixture.h"
#include "tcp_listener.h"

namespace brawl::testing {
namespace {

using Part = TcpListener::Part;

struct ShareFixture : RewardsFixture {
  using RewardsFixture::RewardsFixture;
  SocialShare* share = nullptr;
  ShopHelper* shop = nullptr;
  Button* button = nullptr;
  Text* label = nullptr;
  // Sets the day through the calendar service, so the results do not depend on the clock of the
  // machine.
  void Today(int y, int m, int d) { game->Service<sdk::Calendar>().SetToday({y, m, d}); }
  void AddShop() {
    Engine& e = game.engine();
    // The scope stays open to the end of the function, so the shop's references to the button and
    // label are assigned while it is still open.
    Engine::BuildScope scope(e);
    auto& root = e.CreateObject("Shop");
    share = root.AddComponent<SocialShare>();
    shop = root.AddComponent<ShopHelper>();
    auto& b = e.CreateObject("ShareButton", &root.transform());
    button = b.AddComponent<Button>();
    label = e.CreateObject("Text", &b.transform()).AddComponent<Text>();
    label->text = "Share";
    // Any size other than 20 would do: `Disabled` looks for 20, so the label must start out
    // different for the change to be noticed.
    label->fontSize = 34;
    shop->btnShareFB = Ref<Button>(button);
    shop->btnShareFBText = Ref<Text>(label);
  }
  // All three marks have to be present. A false result therefore means that at least one is
  // missing, not that the button can be clicked; tests that need that look at `interactable`
  // themselves.
  bool Disabled() const { return !button->interactable && label->text == kAlreadyShared && label->fontSize == 20; }
  PlayerPrefs prefs() { return PlayerPrefs(game.engine()); }
};

TEST(DailyShare, FirstShareEverGrantsAndDisablesTheButtonWithinAFrame) {
  TcpListener service(Part::AnswerAndClose, "OK credited 50 to 123 balance 450");
  ShareFixture f(service.port());
  f.SetPlayer(123);
  f.stub.Reply("/players/login", StubReply::Json(R"({"id":123,"name":"Ayu","email":"a@b","password":"p","coin":400})"));
  f.Today(2026, 12, 8);
  f.AddShop();
  f.game.RunFrames(2);
  EXPECT_TRUE(f.social->initialized);
  EXPECT_FALSE(f.Disabled());
  f.share->ShareFB();
  EXPECT_EQ(f.social->sharedUrl, RewardSettings{}.storeLink);
  // A default result is neither cancelled nor in error, which counts as a successful share.
  f.social->Finish({});
  // The day is stored with two digits, so the 8th is "08" and not "8"; the full date is stored
  // beside it under a second key.
  EXPECT_EQ(f.prefs().GetString(keys::kMisi1), "08");
  EXPECT_EQ(f.prefs().GetString(kShareDateKey), "2026-12-08");
  EXPECT_TRUE(f.game.Logged("ShareLink success!"));
  // The button follows the stored share on the next frame, and from then on a click is refused, so
  // the same day cannot be rewarded twice through it.
  f.game.RunFrames(1);
  EXPECT_TRUE(f.Disabled());
  EXPECT_FALSE(f.button->Click());
  // The payment goes over a real socket on another thread, so frames are run until its log line
  // appears instead of for a fixed time.
  ASSERT_TRUE(f.RunUntil([&] { return f.game.Logged("done send and recv"); }));
  EXPECT_EQ(service.received(), std::vector<std::string>{"123:50:0"});
  ASSERT_TRUE(f.RunUntil([&] { return f.Message() == kRewardMessage; }));
  // The refresh is delayed as it is for the rewarded video; after this run the flag is raised and
  // one login request is found.
  f.game.RunFor(2.5);
  EXPECT_EQ(f.prefs().GetInt(keys::kNeedRefresh), 1);
  f.Settle();
  EXPECT_EQ(f.stub.CountTo("/players/login"), 1);
}

TEST(DailyShare, CancelledOrFailedShareWritesNothing) {
  // The first result is a cancelled share without an error text, the second a failure that carries
  // one. Both take the same path, so for the first the log line ends right after the colon.
  for (sdk::ShareResult r : {sdk::ShareResult{true, "", ""}, sdk::ShareResult{false, "network", ""}}) {
    ShareFixture f;
    f.AddShop();
    f.game.RunFrames(1);
    f.share->ShareFB();
    f.social->Finish(r);
    EXPECT_TRUE(f.game.Logged("ShareLink Error: " + r.error));
    EXPECT_FALSE(f.prefs().HasKey(keys::kMisi1));
    // Nothing may be sent to the coin service: the reward depends on the share having succeeded.
    EXPECT_FALSE(f.game.Logged("UTCP SendMessage"));
    // A frame is run first because that is when a recorded share would disable the button;
    // checking at once would prove nothing.
    f.game.RunFrames(1);
    EXPECT_TRUE(f.button->interactable);
  }
}

// The full date decides when there is one; the day number decides alone when there is not. On 8
// December a stored "08" disables the button by itself, but with "2026-11-08" beside it the share
// is a month old and the button stays usable.
TEST(DailyShare, StoredShareDecidesTheButton) {
  struct Case {
    const char* misi1;
    const char* fullDate;  // null: an older store without one
    int month, day;        // today in 2026
    bool disabled;
  } cases[] = {
      {"07", nullptr, 12, 8, false},       // yesterday
      {"08", nullptr, 12, 8, true},        // today, by the day alone
      {"08", "2026-11-08", 12, 8, false},  // the same day number a month later
      {"08", "2026-12-08", 12, 8, true},   // today
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.misi1) + " " + (c.fullDate ? c.fullDate : "-"));
    ShareFixture f;
    f.Today(2026, c.month, c.day);
    // The stored share is written before the shop is built, so the shop finds it when it starts,
    // as it would after a restart of the game.
    f.prefs().SetString(keys::kMisi1, c.misi1);
    // For the older store the key is left absent, not written as an empty text.
    if (c.fullDate) f.prefs().SetString(kShareDateKey, c.fullDate);
    f.AddShop();
    f.game.RunFrames(2);
    EXPECT_EQ(f.Disabled(), c.disabled);
    // The log line belongs to the usable button alone, so it must be missing in exactly the cases
    // where the button is disabled.
    EXPECT_EQ(f.game.LoggedContaining(std::string("belum ke pake ") + c.misi1), !c.disabled);
  }
}

TEST(DailyShare, DialogCoversThePausedGame) {
  ShareFixture f;
  f.AddShop();
  f.game.RunFrames(1);
  // The argument tells whether the game is visible: false stops game time, true lets it run again.
  f.social->hide(false);
  EXPECT_EQ(f.game->time().timeScale(), 0.0f);
  f.social->hide(true);
  EXPECT_EQ(f.game->time().timeScale(), 1.0f);
  EXPECT_TRUE(f.game.LoggedInOrder({"OnHideGame timeScale 0", "OnHideGame timeScale 1"}));
}

TEST(DailyShare, DesktopDialogCopyCountsAsShareAndCancelDoesNot) {
  ShareFixture f;
  // Replaces the scripted provider before the shop is added, so the share component starts up with
  // the desktop dialog. From here on `f.social` plays no part in the test.
  f.game->EmplaceService<sdk::Social>(f.game.engine(), std::make_shared<sdk::DesktopShareProvider>(f.game.engine()));
  f.Today(2026, 12, 23);
  f.AddShop();
  f.game.RunFrames(1);
  for (const char* control : {sdk::kShareCancel, sdk::kShareCopy}) {
    f.share->ShareFB();
    ASSERT_NE(f.game->Find(sdk::kShareDialog), nullptr);
    EXPECT_EQ(f.game->time().timeScale(), 0.0f);
    ASSERT_TRUE(f.game->Find(control)->GetComponent<Button>()->Click());
    // Time runs again as soon as the control is clicked, while the dialog object itself is gone a
    // frame later.
    EXPECT_EQ(f.game->time().timeScale(), 1.0f);
    f.game.RunFrames(1);
    EXPECT_EQ(f.game->Find(sdk::kShareDialog), nullptr);
  }
  // Two dialogs were closed but one error was logged: the cancel. The copy counted as a share,
  // which the clipboard, the stored date and the disabled button confirm.
  EXPECT_EQ(f.game.CountLogged("ShareLink Error: "), 1);
  EXPECT_EQ(f.game->Service<sdk::Clipboard>().text, RewardSettings{}.storeLink);
  EXPECT_EQ(f.prefs().GetString(kShareDateKey), "2026-12-23");
  EXPECT_TRUE(f.Disabled());
  // A later shop (the menu scene loaded again) still pauses the game behind the dialog.
  f.game->Destroy(*f.game->Find("Shop"));
  // The frame lets the destroyed shop go before another of the same name is built.
  f.game.RunFrames(1);
  f.AddShop();
  f.game.RunFrames(1);
  f.share->ShareFB();
  EXPECT_EQ(f.game->time().timeScale(), 0.0f);
  ASSERT_TRUE(f.game->Find(sdk::kShareCancel)->GetComponent<Button>()->Click());
  EXPECT_EQ(f.game->time().timeScale(), 1.0f);
}

// A coin bar over a store that already holds a balance and a name, as for a returning player. The
// values are written before the helper is added, so they are there from its first step.
struct CoinFixture : RewardsFixture {
  CoinHelper* helper = nullptr;
  Text* coin = nullptr;
  Text* name = nullptr;
  CoinFixture() {
    PlayerPrefs p(game.engine());
    p.SetInt(keys::kPlayerCoin, 250);
    p.SetString(keys::kPlayerName, "Ayu");
    auto& bar = game->CreateObject("CoinBar");
    coin = game->CreateObject("Coin", &bar.transform()).AddComponent<Text>();
    name = game->CreateObject("Name", &bar.transform()).AddComponent<Text>();
    helper = bar.AddComponent<CoinHelper>();
    helper->myCoinInfo = Ref<Text>(coin);
    helper->myName = Ref<Text>(name);
  }
};

TEST(CoinDisplay, StartUpWaitFillsWhenTheManagerIsReadyInTime) {
  // The two times lie on either side of the 5 s after which the start-up wait gives up.
  for (double readyAt : {3.0, 6.0}) {
    SCOPED_TRACE(readyAt);
    CoinFixture f;
    // No refresh tick in the window looked at: the periodic refresh starts at 2 s; move it out of the way.
    f.game.RunFrames(1);
    f.helper->CancelInvoke();
    // Stops 0.1 s short of the chosen time. In the first case the manager is ready at about 2.9 s
    // and the text is there by about 4 s; in the second it is ready at about 5.9 s, too late, and
    // the text stays empty.
    f.game.RunFor(readyAt - 0.1);
    EXPECT_EQ(f.coin->text, "");
    f.gm->GameManagerReady = true;
    f.game.RunFor(1.05);
    EXPECT_EQ(f.coin->text, readyAt < 5 ? "250" : "");
    EXPECT_EQ(f.name->text, readyAt < 5 ? "Ayu" : "");
  }
}

TEST(CoinDisplay, PeriodicRefreshRunsTheLoginRefreshOnlyWhenAsked) {
  struct Case {
    std::optional<int> flag;
    int logins;
  } cases[] = {{std::nullopt, 0}, {0, 0}, {1, 1}};
  // A missing flag must behave like 0: neither asks for a login.
  for (const Case& c : cases) {
    CoinFixture f;
    // Answered late, so that the text below is surely the one set before the refresh.
    StubReply login = StubReply::Json(R"({"id":5,"name":"Ayu","email":"a@b","password":"p","coin":300})");
    login.delay = std::chrono::milliseconds(1500);
    f.stub.Reply("/players/login", login);
    if (c.flag) PlayerPrefs(f.game.engine()).SetInt(keys::kNeedRefresh, *c.flag);
    // The line may be logged at once or in the first frame, so a frame is run only if it is not
    // there yet.
    EXPECT_TRUE(f.game.Logged("Coinhelper") || (f.game.RunFrames(1), f.game.Logged("Coinhelper")));
    // Just past the first periodic tick at 2 s.
    f.game.RunFor(2.05);
    EXPECT_EQ(f.coin->text, "250");  // the text is set before the refresh starts
    EXPECT_EQ(f.name->text, "Ayu");
    f.Settle();
    EXPECT_EQ(f.stub.CountTo("/players/login"), c.logins);
    if (c.logins) {
      // The refresh lowers the flag again; if it stayed up, later ticks would log in again.
      EXPECT_EQ(PlayerPrefs(f.game.engine()).GetInt(keys::kNeedRefresh), 0);
      f.game.RunFrames(1);
      EXPECT_EQ(f.coin->text, "300");  // the fetched balance shows at once, not on the next tick 15 s later
    }
  }
}

TEST(CoinDisplay, TheCounterFollowsTheMirrorTheMomentItChanges) {
  CoinFixture f;
  f.gm->GameManagerReady = true;
  f.game.RunFrames(2);
  ASSERT_EQ(f.coin->text, "250");
  // Neither change waits for a periodic tick: 250 + 50 shows as 300 one frame later, and 300 - 100
  // as 200 one frame after that.
  f.gm->AddPlayerCoin(50);
  f.game.RunFrames(1);
  EXPECT_EQ(f.coin->text, "300");
  f.gm->DeductPlayerCoin(100);
  f.game.RunFrames(1);
  EXPECT_EQ(f.coin->text, "200");
}

// A player signing up on this device has no balance yet: the counter waits with a loading mark, never a 0,
// and shows the first balance (and name) the moment it is known.
TEST(CoinDisplay, NoBalanceYetShowsLoadingUntilTheFirstOneArrives) {
  CoinFixture f;
  PlayerPrefs p(f.game.engine());
  // The fixture has stored 250 and a name, so both keys are deleted. Writing 0 would not do, since
  // 0 is a real balance.
  p.DeleteKey(keys::kPlayerCoin);
  p.DeleteKey(keys::kPlayerName);
  f.gm->GameManagerReady = true;
  f.game.RunFor(2.05);  // the start-up wait and the first periodic tick have both run
  EXPECT_EQ(f.coin->text, CoinHelper::kCoinLoading);
  p.SetInt(keys::kPlayerCoin, 0);  // the sign-up's answer: a new player starts with what the server gave
  p.SetString(keys::kPlayerName, "Ayu");
  f.game.RunFrames(1);
  // A stored 0 is shown as a number; the loading mark stands for the missing key, not for an empty
  // purse.
  EXPECT_EQ(f.coin->text, "0");
  EXPECT_EQ(f.name->text, "Ayu");
}

TEST(CoinDisplay, WithoutGameManagerTheRefreshStepsSayIt) {
  // No shop is added: the fixture is used for its game manager, which is then removed.
  ShareFixture f;
  f.gm->gameObject().SetActive(false);
  f.game->Destroy(f.gm->gameObject());
  f.game.RunFrames(1);
  // With no manager to be found, the reload must end in a log line instead of following a missing
  // object.
  ReloadPlayerInfo(f.game.engine());
  EXPECT_TRUE(f.game.Logged("Error ReloadPlayerInfo"));
}

}  // namespace
}  // namespace brawl::testing
