// AdsManager: the on-demand rewarded video of the shop. A tap loads one video, shows it once loaded, and the
// earned reward sends 50 coins through the coin channel.
#pragma once

#include <memory>

#include "platform/core/component.h"
#include "platform/sdk/ads.h"

namespace brawl {

class AdsManager : public Component {
 public:
  std::shared_ptr<sdk::RewardedAd> rewardedAd;
  bool onRunning = false;

  void Start() override;
  void ShowAdsRewarded();
  void HandleRewardedAdLoaded();
  void HandleRewardedAdFailedToLoad(const sdk::AdError& error);
  void HandleRewardedAdOpening();
  void HandleRewardedAdFailedToShow(const sdk::AdError& error);
  void HandleRewardedAdClosed();
  void HandleUserEarnedReward(const sdk::Reward& reward);
  void ReloadPlayerInfo();

  int loadsStarted() const { return loadsStarted_; }

 private:
  void CreateAd();
  int loadsStarted_ = 0;
  bool rewardTaken_ = true;  // the reward of the video on screen has been granted (none on screen yet)
};

}  // namespace brawl
