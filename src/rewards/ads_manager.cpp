/*
 * Runs one rewarded video per tap and pays its reward through the coin service. Start creates a
 * single ad object and ties its events to the handlers; ShowAdsRewarded only asks for a load, and
 * the loaded event then shows the video. onRunning blocks a second request while a load is
 * pending, and rewardTaken_ limits each showing to one payment. AmountText and the free
 * ReloadPlayerInfo also serve the other reward flows.
 */
#include "rewards/ads_manager.h"

#include <cstdio>

#include "account/game_manager.h"
#include "account/pref_keys.h"
#include "platform/core/engine.h"
#include "platform/store/player_prefs.h"
#include "rewards/reward_settings.h"
#include "rewards/utcp.h"

namespace brawl {

std::string AmountText(double amount) {
  char buf[32];
  // 10.0 survives the trip through long long and prints as "10"; 2.5 comes back as 2, so it goes
  // to %g and prints as "2.5".
  if (amount == static_cast<double>(static_cast<long long>(amount)))
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(amount));
  else
    std::snprintf(buf, sizeof buf, "%g", amount);
  return buf;
}

void ReloadPlayerInfo(Engine& engine) {
  GameManager* gm = GameManager::instance(engine).get();
  if (!gm) {
    engine.log().Info("Error ReloadPlayerInfo");
    return;
  }
  gm->RefreshPlayerInfo();
  PlayerPrefs(engine).SetInt(keys::kNeedRefresh, 1);
}

void AdsManager::Start() { CreateAd(); }

void AdsManager::CreateAd() {
  auto& ads = engine().Service<sdk::MobileAds>();
  if (!ads.provider()) return;
  rewardedAd = ads.provider()->CreateRewardedAd(engine().Service<RewardSettings>().rewardedAdUnitId);
  if (!rewardedAd) return;
  // The listeners hold a Ref and test it on each call, because the ad object is shared and its
  // events may arrive after this component is gone.
  Ref<AdsManager> me = self<AdsManager>();
  rewardedAd->OnAdLoaded.AddListener([me] {
    if (me) me->HandleRewardedAdLoaded();
  });
  rewardedAd->OnAdFailedToLoad.AddListener([me](const sdk::AdError& e) {
    if (me) me->HandleRewardedAdFailedToLoad(e);
  });
  rewardedAd->OnAdOpening.AddListener([me] {
    if (me) me->HandleRewardedAdOpening();
  });
  rewardedAd->OnAdFailedToShow.AddListener([me](const sdk::AdError& e) {
    if (me) me->HandleRewardedAdFailedToShow(e);
  });
  rewardedAd->OnAdClosed.AddListener([me] {
    if (me) me->HandleRewardedAdClosed();
  });
  rewardedAd->OnUserEarnedReward.AddListener([me](const sdk::Reward& r) {
    if (me) me->HandleUserEarnedReward(r);
  });
}

void AdsManager::ShowAdsRewarded() {
  if (onRunning) return;
  if (!Check(engine().log(), rewardedAd != nullptr, "no rewarded ad: the ads service has no provider")) return;
  ++loadsStarted_;
  // Raised before LoadAd, so a handler that answers inside the call can still lower it.
  onRunning = true;
  rewardedAd->LoadAd(sdk::AdRequest::Empty());
}

void AdsManager::HandleRewardedAdLoaded() {
  engine().log().Info("HandleRewardedAdLoaded event received");
  if (rewardedAd && rewardedAd->IsLoaded()) {
    // Cleared before Show, so a reward raised during the call already counts; until the first
    // showing the flag stays true and a reward is ignored.
    rewardTaken_ = false;
    rewardedAd->Show();
  } else {
    engine().log().Info("NO ADS TO SHOW");
  }
  onRunning = false;
}

void AdsManager::HandleRewardedAdFailedToLoad(const sdk::AdError& error) {
  engine().log().Info("HandleRewardedAdFailedToLoad event received with message: " + error.message);
  onRunning = false;
}

void AdsManager::HandleRewardedAdOpening() { engine().log().Info("HandleRewardedAdOpening event received"); }

void AdsManager::HandleRewardedAdFailedToShow(const sdk::AdError& error) {
  engine().log().Info("HandleRewardedAdFailedToShow event received with message: " + error.message);
  onRunning = false;
}

void AdsManager::HandleRewardedAdClosed() {
  engine().log().Info("HandleRewardedAdClosed event received");
  onRunning = false;
}

void AdsManager::HandleUserEarnedReward(const sdk::Reward& reward) {
  engine().log().Info("HandleRewardedAdRewarded event received for " + AmountText(reward.amount) + " " + reward.type);
  onRunning = false;
  // One video pays once, however often the SDK reports its reward.
  if (rewardTaken_) return;
  rewardTaken_ = true;
  const bool sent = SendCoinReward(engine());
  // The refresh is queued whether or not the send succeeded, 2.5 seconds later.
  Invoke([this] { ReloadPlayerInfo(); }, 2.5, "ReloadPlayerInfo");
  // The reward message comes with the coin service's answer.
  if (!sent) ShowUndelivered(engine());
}

void AdsManager::ReloadPlayerInfo() { brawl::ReloadPlayerInfo(engine()); }

}  // namespace brawl
