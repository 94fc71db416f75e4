// The rewarded video of the shop and the rewarded interstitial after a defeat, on the scripted ads SDK.
#include <gtest/gtest.h>

#include <thread>

#include "rewards/ads_manager.h"
#include "rewards/google_admob_controller.h"
#include "rewards_fixture.h"
#include "tcp_listener.h"

namespace brawl::testing {
namespace {

using Part = TcpListener::Part;

struct AdsFixture : RewardsFixture {
  using RewardsFixture::RewardsFixture;
  AdsManager* manager = nullptr;
  ScriptedAds::Rewarded* ad = nullptr;
  // The ad is picked up after a frame, when the manager must already have asked the provider for
  // one; `back()` on an empty list would be undefined.
  void AddManager() {
    manager = game->CreateObject("Shop").AddComponent<AdsManager>();
    game.RunFrames(1);
    ad = ads->rewarded.back().get();
  }
};

TEST(RewardedVideo, TapsWhileLoadingStartOneLoadAndAFailedLoadLetsTheNextTapLoad) {
  AdsFixture f;
  f.AddManager();
  EXPECT_EQ(f.ad->adUnitId(), RewardSettings{}.rewardedAdUnitId);
  f.manager->ShowAdsRewarded();
  // The second tap comes while the first load is still open and must not start another, so the
  // count stays at 1.
  f.manager->ShowAdsRewarded();
  EXPECT_EQ(f.ad->loads, 1);
  EXPECT_TRUE(f.ad->lastRequest.keywords.empty());
  f.ad->FailLoad("No fill");
  EXPECT_TRUE(f.game.Logged("HandleRewardedAdFailedToLoad event received with message: No fill"));
  // The failure has to clear this flag, or the shop would ignore taps from then on; the next tap
  // proves it by raising the count to 2.
  EXPECT_FALSE(f.manager->onRunning);
  f.manager->ShowAdsRewarded();
  EXPECT_EQ(f.ad->loads, 2);
  // The end of the load shows the ad without another tap, because the player has already asked for
  // it.
  f.ad->FinishLoad();
  EXPECT_EQ(f.ad->shows, 1);
  EXPECT_FALSE(f.manager->onRunning);
}

TEST(RewardedVideo, RewardOfAnyAmountGrantsFiftyOnceAndRefreshesLaterWithTheFlagRaised) {
  // The coin service listens on a real local port, which the fixture needs at construction, so the
  // listener is created first.
  TcpListener service(Part::AnswerAndClose, "OK credited 50 to 123 balance 450");
  AdsFixture f(service.port());
  f.SetPlayer(123);
  f.stub.Reply("/players/login", StubReply::Json(R"({"id":123,"name":"Ayu","email":"a@b","password":"p","coin":400})"));
  f.AddManager();
  f.manager->ShowAdsRewarded();
  f.ad->FinishLoad();
  // The SDK reports 10 gems, yet the service must receive 50: the grant does not depend on the
  // reported amount or type.
  f.ad->Earn(10, "gems");
  f.ad->Earn(10, "gems");  // reported twice: paid once
  EXPECT_TRUE(f.game.Logged("HandleRewardedAdRewarded event received for 10 gems"));
  EXPECT_EQ(f.Message(), "");  // told once the coin service has answered
  // The delayed refresh raises the flag after starting the login refresh.
  f.game.RunFor(2.4);
  EXPECT_FALSE(PlayerPrefs(f.game.engine()).HasKey(keys::kNeedRefresh));
  // The two runs bracket the delay: no flag after 2.4 s, the flag set after 2.5 s.
  f.game.RunFor(0.1);
  EXPECT_EQ(PlayerPrefs(f.game.engine()).GetInt(keys::kNeedRefresh), 1);
  f.Settle();
  // Two reward reports must lead to a single login refresh, just as they lead to a single payment.
  EXPECT_EQ(f.stub.CountTo("/players/login"), 1);
  // The exchange with the coin service runs on its own thread in real time, so running a fixed
  // stretch of game time would not be enough; the test runs frames until the log line appears.
  ASSERT_TRUE(f.RunUntil([&] { return f.game.CountLogged("done send and recv") == 1; }));
  EXPECT_EQ(service.received(), std::vector<std::string>{"123:50:0"});
  ASSERT_TRUE(f.RunUntil([&] { return f.Message() == kRewardMessage; }));
  f.ad->Close();
  EXPECT_TRUE(f.game.Logged("HandleRewardedAdClosed event received"));
}

struct DefeatFixture : RewardsFixture {
  GoogleAdMobController* controller = nullptr;
  AutoPlayAdsInfo* countdown = nullptr;
  Text* info = nullptr;
  DefeatFixture() : RewardsFixture() { Build(); }
  explicit DefeatFixture(int port) : RewardsFixture(port) { Build(); }
  void Build() {
    Engine& e = game.engine();
    // Scene 0 is where the way back to the menu leads. Until it is loaded the active scene index
    // is -1, which lets the tests tell whether the return has happened.
    e.RegisterScene(0, "Menu", [](Engine& en) { en.CreateObject("MenuMarker"); });
    controller = e.CreateObject("AdsController").AddComponent<GoogleAdMobController>();
    auto& panel = e.CreateObject("LoseFrame");
    // The panel is switched off before the countdown is added, so the countdown starts from the
    // moment `Defeat` shows the panel, not from the building of the scene.
    panel.SetActive(false);
    info = panel.AddComponent<Text>();
    countdown = panel.AddComponent<AutoPlayAdsInfo>();
    countdown->infoText = Ref<Text>(info);
    countdown->adsInMorvane = Ref<GoogleAdMobController>(controller);
  }
  // The battle controller's part: prepare the ad, show the lose panel 2 s later.
  void Defeat() {
    controller->StartInitGoogleAds();
    game.RunFor(2.0);
    game->Find("LoseFrame")->SetActive(true);
  }
};

TEST(DefeatAd, NetworkDownEndsAtNotReadyAfterTheCountdown) {
  DefeatFixture f;
  f.Defeat();
  EXPECT_EQ(f.ads->initializations, 1);
  EXPECT_TRUE(f.game->Service<sdk::MobileAds>().iOSAppPauseOnBackground());
  EXPECT_TRUE(f.game.LoggedInOrder({"Initialization complete", "Requesting Rewarded Interstitial Ad."}));
  EXPECT_EQ(f.ads->interstitialRequest.keywords, std::vector<std::string>{RewardSettings{}.adKeyword});
  // The SDK reports the failure on a thread of its own.
  std::thread([&] { f.ads->FailInterstitial("Network error"); }).join();
  // The thread has been joined, so the failure is already reported; it is the next frame on the
  // main thread that deals with it and writes the log line.
  f.game.RunFrames(1);
  EXPECT_TRUE(f.game.Logged("RewardedInterstitialAd load failed, error: Network error"));
  // The countdown shows 3 after one second, 2 after two and 1 after three. The missing ad is not
  // mentioned before the count ends, although the load failed long before.
  f.game.RunFor(1.0);
  EXPECT_EQ(f.info->text, "Video starting in 3...");
  f.game.RunFor(1.0);
  EXPECT_EQ(f.info->text, "Video starting in 2...");
  EXPECT_FALSE(f.game.Logged("Rewarded ad is not ready yet."));
  f.game.RunFor(1.0);
  // The countdown ends there and says so; the way back is the player's.
  EXPECT_EQ(f.info->text, std::string("Video starting in 1...\n") + kNoVideo);
  EXPECT_TRUE(f.game.Logged("Rewarded ad is not ready yet."));
  f.game.RunFor(3.0);
  EXPECT_EQ(f.game->activeSceneIndex(), -1);  // still on the lose panel
  EXPECT_EQ(f.Message(), "");
  // The menu scene becomes active in the frame after the request, so one frame has to run before
  // the index is checked.
  f.controller->BackToMenu();
  f.game.RunFrames(1);
  EXPECT_EQ(f.game->activeSceneIndex(), 0);
}

TEST(DefeatAd, DismissalWithoutRewardClearsTheAd) {
  DefeatFixture f;
  f.Defeat();
  // The ad is handed over here, but the controller holds it only after a frame has run, hence the
  // frame before the comparison.
  auto ad = f.ads->FinishInterstitial();
  f.game.RunFrames(1);
  ASSERT_EQ(f.controller->rewardedInterstitialAd, ad);
  EXPECT_TRUE(f.game.Logged("RewardedInterstitialAd loaded"));
  f.controller->ShowRewardedInterstitialAd();
  EXPECT_EQ(ad->shows, 1);
  // Dismissal is raised from a thread other than the main one. The join makes sure it has been
  // reported before the frame that must clear the controller's ad.
  std::thread([&] { ad->OnAdDidDismissFullScreenContent.Invoke(); }).join();
  f.game.RunFrames(1);
  EXPECT_TRUE(f.game.Logged("Rewarded Interstitial dismissed."));
  EXPECT_EQ(f.controller->rewardedInterstitialAd, nullptr);
  // With the log emptied, the line checked below can only come from this second attempt to show
  // the ad.
  f.game.ClearLog();
  f.controller->ShowRewardedInterstitialAd();
  EXPECT_TRUE(f.game.Logged("Rewarded ad is not ready yet."));
  EXPECT_EQ(f.Message(), "");
}

TEST(DefeatAd, RewardGrantsFiftyAndReturnsToTheMenuOneAndAHalfSecondsAfterTheMessage) {
  TcpListener service(Part::AnswerAndClose, "OK credited 50 to 42 balance 250");
  DefeatFixture f(service.port());
  f.SetPlayer(42);
  f.Defeat();
  auto ad = f.ads->FinishInterstitial();
  // `Defeat` has already used its own 2 s before the panel appeared; these 3.1 s run from that
  // moment and just pass the three-second countdown.
  f.game.RunFor(3.1);  // the countdown shows it
  ASSERT_EQ(ad->shows, 1);
  // This is the callback that `Show` was given, so it exists only once the ad has been shown. The
  // check on `shows` above must therefore stop the test if the countdown did not show it.
  std::thread([&] { ad->reward(sdk::Reward{10, "coins"}); }).join();
  EXPECT_EQ(f.Message(), "");  // handed to the main thread, not done on the SDK's
  f.game.RunFrames(1);
  EXPECT_TRUE(f.game.Logged("User Rewarded: 10"));
  ad->reward(sdk::Reward{10, "coins"});  // a second report pays nothing
  // The pair of runs brackets the 1.5 s wait: after 1.4 s the menu is neither active nor being
  // loaded, after 1.6 s it is active.
  f.game.RunFor(1.4);
  EXPECT_FALSE(f.game->sceneLoadPending() || f.game->activeSceneIndex() == 0);
  f.game.RunFor(0.2);
  EXPECT_EQ(f.game->activeSceneIndex(), 0);
  ASSERT_TRUE(f.RunUntil([&] { return f.game.CountLogged("done send and recv") == 1; }));
  // Two rewards were reported but one message was sent; the service's own record below confirms it
  // from the other end.
  EXPECT_EQ(f.game.CountLogged("UTCP SendMessage"), 1);
  EXPECT_EQ(service.received(), std::vector<std::string>{"42:50:0"});
  // Told on the game manager's panel, which the menu keeps.
  ASSERT_TRUE(f.RunUntil([&] { return f.Message() == kRewardMessage; }));
}

TEST(AdController, BindableOperations) {
  DefeatFixture f;
  int loaded = 0, earned = 0;
  // The listeners count what the controller passes on, not what the ad itself raises.
  f.controller->OnAdLoadedEvent.AddListener([&] { ++loaded; });
  f.controller->OnUserEarnedRewardEvent.AddListener([&](const sdk::Reward&) { ++earned; });
  // Asking for an ad before one was requested must end in a log line, not in a call on a missing
  // ad.
  f.controller->ShowRewardedAd();
  EXPECT_TRUE(f.game.Logged("Rewarded ad is not ready yet."));
  f.controller->RequestAndLoadRewardedAd();
  EXPECT_TRUE(f.game.Logged("Requesting Rewarded Ad."));
  auto* ad = f.ads->rewarded.back().get();
  EXPECT_EQ(ad->lastRequest.keywords, std::vector<std::string>{RewardSettings{}.adKeyword});
  ad->FinishLoad();
  ad->Earn(1, "x");
  // No frame has run since the ad reported, so the controller forwards these two events within the
  // same call, unlike the interstitial results above.
  EXPECT_EQ(loaded, 1);
  EXPECT_EQ(earned, 1);
  // Loading did not show the ad by itself: the count is 1 after this explicit call.
  f.controller->ShowRewardedAd();
  EXPECT_EQ(ad->shows, 1);
  f.controller->ShowInterstitialAd();
  EXPECT_TRUE(f.game.Logged("Interstitial ad is not ready yet"));
  // No interstitial was loaded in this test, so destroying one has nothing to work on and must
  // simply return.
  f.controller->DestroyInterstitialAd();
  // An empty error stands for an inspector that closed normally, a text for one that failed to
  // open; the log must tell the two apart.
  for (auto error : {std::optional<std::string>{}, std::optional<std::string>{"no inspector"}}) {
    f.ads->inspectorError = error;
    f.controller->OpenAdInspector();
    f.game.RunFrames(1);
  }
  EXPECT_TRUE(f.game.LoggedInOrder({"Open Ad Inspector.", "Ad Inspector closed.", "Open Ad Inspector.",
                                    "Ad Inspector failed to open, error: no inspector"}));
}

}  // namespace
}  // namespace brawl::testing
