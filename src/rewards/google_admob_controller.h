// GoogleAdMobController: the ad flow of the battle scene (the rewarded interstitial after a defeat) and the
// ad operations the scene's controls may bind. AutoPlayAdsInfo: the countdown on the lose panel that shows it.
#pragma once

#include <memory>

#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/sdk/ads.h"
#include "platform/ui/widgets.h"

namespace brawl {

class GoogleAdMobController : public Component {
 public:
  std::shared_ptr<sdk::InterstitialAd> interstitialAd;
  std::shared_ptr<sdk::RewardedAd> rewardedAd;
  std::shared_ptr<sdk::RewardedInterstitialAd> rewardedInterstitialAd;
  // Fired by the rewarded ad of RequestAndLoadRewardedAd; the scene attaches what they do.
  Event<> OnAdLoadedEvent;
  Event<const sdk::AdError&> OnAdFailedToLoadEvent;
  Event<> OnAdOpeningEvent;
  Event<const sdk::AdError&> OnAdFailedToShowEvent;
  Event<const sdk::Reward&> OnUserEarnedRewardEvent;
  Event<> OnAdClosedEvent;

  void StartInitGoogleAds();
  void HandleInitCompleteAction(const sdk::InitializationStatus& initstatus);
  sdk::AdRequest CreateAdRequest() const;
  void RequestAndLoadRewardedInterstitialAd();
  void ShowRewardedInterstitialAd();
  void PerluTampilAds() { ShowRewardedInterstitialAd(); }
  void RequestAndLoadRewardedAd();
  void ShowRewardedAd();
  void ShowInterstitialAd();
  void DestroyInterstitialAd();
  void OpenAdInspector();
  void BackToMenu();
};

// Added under the countdown's last line when no video could be loaded: the countdown ends there.
inline constexpr const char* kNoVideo = "No video could be loaded. Back to menu to play on.";

class AutoPlayAdsInfo : public Component {
 public:
  Ref<Text> infoText;
  Ref<GoogleAdMobController> adsInMorvane;

  void Start() override;
  Routine PlayAds();
};

}  // namespace brawl
