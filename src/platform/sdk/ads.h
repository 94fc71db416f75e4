// The mobile ads layer: rewarded ads, rewarded interstitials, interstitials, the request configuration, the
// start-up and the ad inspector, and the hand-over of callbacks to the main thread. A provider serves the ads:
// the house ads of the game server on the desktop (house_ads.h), a scripted one in tests.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/event.h"

namespace brawl {
class Engine;
}

namespace brawl::sdk {

struct AdRequest {
  std::vector<std::string> keywords;
  // The empty request, and one carrying a targeting keyword.
  static AdRequest Empty() { return {}; }
  AdRequest& AddKeyword(std::string keyword) {
    keywords.push_back(std::move(keyword));
    return *this;
  }
};

struct AdError {
  std::string message;
};

struct Reward {
  double amount = 0;
  std::string type;
};

enum class TagForChildDirectedTreatment { Unspecified, False, True };
struct RequestConfiguration {
  TagForChildDirectedTreatment tagForChildDirectedTreatment = TagForChildDirectedTreatment::Unspecified;
};

struct InitializationStatus {
  bool ready = true;
};

// A rewarded video for one ad unit: load, ask, show; six events.
class RewardedAd {
 public:
  virtual ~RewardedAd() = default;
  virtual void LoadAd(const AdRequest& request) = 0;
  virtual bool IsLoaded() const = 0;
  virtual void Show() = 0;
  const std::string& adUnitId() const { return adUnitId_; }

  Event<> OnAdLoaded;
  Event<const AdError&> OnAdFailedToLoad;
  Event<> OnAdOpening;
  Event<const AdError&> OnAdFailedToShow;
  Event<const Reward&> OnUserEarnedReward;
  Event<> OnAdClosed;

 protected:
  explicit RewardedAd(std::string adUnitId) : adUnitId_(std::move(adUnitId)) {}

 private:
  std::string adUnitId_;
};

// A loaded rewarded interstitial: shown once with a reward callback; three events.
class RewardedInterstitialAd {
 public:
  virtual ~RewardedInterstitialAd() = default;
  virtual void Show(std::function<void(const Reward&)> onReward) = 0;

  Event<> OnAdDidPresentFullScreenContent;
  Event<> OnAdDidDismissFullScreenContent;
  Event<const AdError&> OnAdFailedToPresentFullScreenContent;
};

class InterstitialAd {
 public:
  virtual ~InterstitialAd() = default;
  virtual bool IsLoaded() const = 0;
  virtual void Show() = 0;
  virtual void Destroy() = 0;
};

using RewardedInterstitialLoaded =
    std::function<void(std::shared_ptr<RewardedInterstitialAd> ad, std::optional<AdError> error)>;

// What serves the ads. Callbacks may come on any thread.
class AdsProvider {
 public:
  virtual ~AdsProvider() = default;
  virtual void Initialize(std::function<void(const InitializationStatus&)> onComplete) = 0;
  virtual std::shared_ptr<RewardedAd> CreateRewardedAd(const std::string& adUnitId) = 0;
  virtual void LoadRewardedInterstitial(const std::string& adUnitId, const AdRequest& request,
                                        RewardedInterstitialLoaded onLoaded) = 0;
  // The error text when the inspector could not open, nothing when it closed normally.
  virtual void OpenAdInspector(std::function<void(std::optional<std::string> error)> onClosed) = 0;
};

// The engine's ads service: the provider, the options, and the actions handed to the main thread.
class MobileAds {
 public:
  explicit MobileAds(Engine& engine);
  MobileAds(Engine& engine, std::shared_ptr<AdsProvider> provider);
  ~MobileAds();
  MobileAds(const MobileAds&) = delete;
  MobileAds& operator=(const MobileAds&) = delete;

  void SetProvider(std::shared_ptr<AdsProvider> provider) { provider_ = std::move(provider); }
  AdsProvider* provider() const { return provider_.get(); }

  void SetiOSAppPauseOnBackground(bool pause) { pauseOnBackground_ = pause; }
  bool iOSAppPauseOnBackground() const { return pauseOnBackground_; }
  void SetRequestConfiguration(const RequestConfiguration& configuration) { configuration_ = configuration; }
  const RequestConfiguration& requestConfiguration() const { return configuration_; }
  void Initialize(std::function<void(const InitializationStatus&)> onComplete);
  int initializeCalls() const { return initializeCalls_; }

  // Runs `action` on the main thread at the start of the next frame; callable from any thread.
  void RunOnMainThread(std::function<void()> action);

 private:
  void Drain();
  Engine& engine_;
  std::shared_ptr<AdsProvider> provider_;
  bool pauseOnBackground_ = false;
  RequestConfiguration configuration_;
  int initializeCalls_ = 0;
  std::mutex mutex_;
  std::vector<std::function<void()>> queue_;
  int pumpId_ = 0;
};

}  // namespace brawl::sdk
