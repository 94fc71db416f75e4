// A game wired for the reward flows: the account fixture's stores and stub server, a game manager with its
// message panel, the coin channel, and scripted ads and social providers that the test drives.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/account_fixture.h"
#include "account/pref_keys.h"
#include "platform/sdk/ads.h"
#include "platform/sdk/social.h"
#include "platform/store/player_prefs.h"
#include "rewards/reward_settings.h"
#include "rewards/utcp.h"

namespace brawl::testing {

// The test double of the ads SDK: loads and shows end when the test says so.
class ScriptedAds : public sdk::AdsProvider {
 public:
  class Rewarded : public sdk::RewardedAd {
   public:
    explicit Rewarded(std::string unit) : RewardedAd(std::move(unit)) {}
    void LoadAd(const sdk::AdRequest& request) override {
      ++loads;
      lastRequest = request;
      loaded = false;
    }
    bool IsLoaded() const override { return loaded; }
    void Show() override { ++shows; }
    // What the SDK would report.
    void FinishLoad() {
      loaded = true;
      OnAdLoaded.Invoke();
    }
    void FailLoad(std::string why) { OnAdFailedToLoad.Invoke(sdk::AdError{std::move(why)}); }
    void Earn(double amount, std::string type) { OnUserEarnedReward.Invoke(sdk::Reward{amount, std::move(type)}); }
    void Close() { OnAdClosed.Invoke(); }
    int loads = 0, shows = 0;
    bool loaded = false;
    sdk::AdRequest lastRequest;
  };
  class Interstitial : public sdk::RewardedInterstitialAd {
   public:
    void Show(std::function<void(const sdk::Reward&)> onReward) override {
      ++shows;
      reward = std::move(onReward);
    }
    int shows = 0;
    std::function<void(const sdk::Reward&)> reward;
  };

  void Initialize(std::function<void(const sdk::InitializationStatus&)> done) override {
    ++initializations;
    if (done) done(sdk::InitializationStatus{});
  }
  std::shared_ptr<sdk::RewardedAd> CreateRewardedAd(const std::string& unit) override {
    rewarded.push_back(std::make_shared<Rewarded>(unit));
    return rewarded.back();
  }
  void LoadRewardedInterstitial(const std::string& unit, const sdk::AdRequest& request,
                                sdk::RewardedInterstitialLoaded done) override {
    interstitialUnit = unit;
    interstitialRequest = request;
    pendingInterstitial.push_back(std::move(done));
  }
  void OpenAdInspector(std::function<void(std::optional<std::string>)> done) override {
    if (done) done(inspectorError);
  }
  // Ends the oldest interstitial load with an ad (returned) or with an error.
  std::shared_ptr<Interstitial> FinishInterstitial() {
    auto ad = std::make_shared<Interstitial>();
    auto done = std::move(pendingInterstitial.front());
    pendingInterstitial.pop_front();
    done(ad, std::nullopt);
    return ad;
  }
  void FailInterstitial(std::string why) {
    auto done = std::move(pendingInterstitial.front());
    pendingInterstitial.pop_front();
    done(nullptr, sdk::AdError{std::move(why)});
  }

  int initializations = 0;
  std::vector<std::shared_ptr<Rewarded>> rewarded;
  std::deque<sdk::RewardedInterstitialLoaded> pendingInterstitial;
  std::string interstitialUnit;
  sdk::AdRequest interstitialRequest;
  std::optional<std::string> inspectorError;
};

// The test double of the social SDK: a share ends when the test gives its result.
class ScriptedSocial : public sdk::SocialProvider {
 public:
  void Init(sdk::InitDelegate onInit, sdk::HideUnityDelegate onHide) override {
    initialized = true;
    hide = std::move(onHide);
    if (onInit) onInit();
  }
  bool IsInitialized() const override { return initialized; }
  void ActivateApp() override { ++activations; }
  void ShareLink(const std::string& url, const std::string&, const std::string&, const std::string&,
                 sdk::ShareCallback done) override {
    sharedUrl = url;
    pending = std::move(done);
  }
  void Finish(sdk::ShareResult result) { std::exchange(pending, nullptr)(result); }
  bool initialized = false;
  int activations = 0;
  sdk::HideUnityDelegate hide;
  std::string sharedUrl;
  sdk::ShareCallback pending;
};

struct RewardsFixture : AccountFixture {
  GameManager* gm = nullptr;
  UTCP* channel = nullptr;
  std::shared_ptr<ScriptedAds> ads = std::make_shared<ScriptedAds>();
  std::shared_ptr<ScriptedSocial> social = std::make_shared<ScriptedSocial>();

  // `coinPort` 0: a port with nothing listening.
  explicit RewardsFixture(int coinPort = 0) {
    Engine& e = game.engine();
    e.EmplaceService<sdk::MobileAds>(e, ads);
    e.EmplaceService<sdk::Social>(e, social);
    auto& coins = e.EmplaceService<CoinServiceSettings>();
    coins.host = "127.0.0.1";
    coins.port = coinPort;
    coins.tcp.connectTimeoutMs = 2000;
    coins.tcp.readTimeoutMs = 2000;
    gm = AddGameManager();
    channel = e.CreateObject("UTCP").AddComponent<UTCP>();
    game.RunFrames(1);
  }
  void SetPlayer(int id) { PlayerPrefs(game.engine()).SetInt(keys::kPlayerId, id); }
  std::string Message() const { return gm->messageText->text; }
  // Runs frames (the exchanges' threads going on meanwhile) until `done`; false after `wall`.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds wall = std::chrono::seconds(10)) {
    return RunFramesUntil(game, done, wall);
  }
  bool RunUntilLogged(std::string_view text) {
    return RunUntil([&] { return game.Logged(text); });
  }
};

}  // namespace brawl::testing
