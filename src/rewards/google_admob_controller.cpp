/*
 * Loads and shows the ads of a scene and pays for the rewarded interstitial. StartInitGoogleAds
 * initialises the SDK, its completion requests the rewarded interstitial, and the loaded ad waits
 * in rewardedInterstitialAd until the countdown of AutoPlayAdsInfo or another caller shows it. An
 * earned reward sends the coins, then leads back to the menu. Callbacks of the initialisation, the
 * rewarded interstitial and the inspector post their work to the main thread, where the controller
 * is looked up again, as it may be gone by then.
 */
#include "rewards/google_admob_controller.h"

#include "account/game_manager.h"
#include "platform/core/engine.h"
#include "rewards/reward_settings.h"
#include "rewards/utcp.h"

namespace brawl {
namespace {
constexpr int kMenuSceneIndex = 0;
}

void GoogleAdMobController::StartInitGoogleAds() {
  auto& ads = engine().Service<sdk::MobileAds>();
  ads.SetiOSAppPauseOnBackground(true);
  ads.SetRequestConfiguration(sdk::RequestConfiguration{sdk::TagForChildDirectedTreatment::Unspecified});
  // The Ref sits inside a shared_ptr so that an SDK thread copies only the shared pointer, whose
  // count is atomic; the Ref itself is read on the main thread alone.
  auto me = std::make_shared<Ref<GoogleAdMobController>>(self<GoogleAdMobController>());
  auto* mobileAds = &ads;
  ads.Initialize([me, mobileAds](const sdk::InitializationStatus& status) {
    // May run on the SDK's thread: only the hand-over happens here.
    mobileAds->RunOnMainThread([me, status] {
      if (GoogleAdMobController* c = me->get()) c->HandleInitCompleteAction(status);
    });
  });
}

void GoogleAdMobController::HandleInitCompleteAction(const sdk::InitializationStatus&) {
  engine().log().Info("Initialization complete");
  RequestAndLoadRewardedInterstitialAd();
}

sdk::AdRequest GoogleAdMobController::CreateAdRequest() const {
  return sdk::AdRequest::Empty().AddKeyword(engine().Service<RewardSettings>().adKeyword);
}

void GoogleAdMobController::RequestAndLoadRewardedInterstitialAd() {
  engine().log().Info("Requesting Rewarded Interstitial Ad.");
  auto* provider = engine().Service<sdk::MobileAds>().provider();
  if (!Check(engine().log(), provider != nullptr, "no ads provider")) return;
  auto me = std::make_shared<Ref<GoogleAdMobController>>(self<GoogleAdMobController>());
  auto* ads = &engine().Service<sdk::MobileAds>();
  provider->LoadRewardedInterstitial(
      engine().Service<RewardSettings>().rewardedInterstitialAdUnitId, CreateAdRequest(),
      [me, ads](std::shared_ptr<sdk::RewardedInterstitialAd> ad, std::optional<sdk::AdError> error) {
        // An error and a missing ad both count as failure, the latter logged as "no ad". An ad
        // stored earlier stays in place.
        if (error || !ad) {
          std::string text = error ? error->message : "no ad";
          ads->RunOnMainThread([me, text] {
            if (GoogleAdMobController* c = me->get())
              c->engine().log().Info("RewardedInterstitialAd load failed, error: " + text);
          });
          return;
        }
        // Every step that touches the controller runs on the main thread, the storing and clearing too, so an
        // SDK thread never races the game over the ad.
        ads->RunOnMainThread([me, ad, ads] {
          GoogleAdMobController* c = me->get();
          if (!c) return;
          c->rewardedInterstitialAd = ad;
          c->engine().log().Info("RewardedInterstitialAd loaded");
          // The listeners live inside the ad, so a shared_ptr captured by them would make the ad
          // own itself and never be freed. The weak pointer still lets them tell which ad they
          // belong to.
          std::weak_ptr<sdk::RewardedInterstitialAd> weak = ad;
          ad->OnAdDidPresentFullScreenContent.AddListener([me, ads] {
            ads->RunOnMainThread([me] {
              if (GoogleAdMobController* c = me->get()) c->engine().log().Info("Rewarded Interstitial presented.");
            });
          });
          // The text must be a string literal: the posted task may read the pointer after this
          // call has returned.
          auto clear = [me, ads, weak](const char* line) {
            ads->RunOnMainThread([me, weak, line] {
              GoogleAdMobController* c = me->get();
              if (!c) return;
              // Only the ad that ended is dropped; if a newer one has been stored meanwhile, the
              // pointers differ and it stays. An expired weak pointer gives null, which matches
              // only a field that is already empty.
              if (c->rewardedInterstitialAd == weak.lock()) c->rewardedInterstitialAd.reset();
              c->engine().log().Info(line);
            });
          };
          ad->OnAdDidDismissFullScreenContent.AddListener([clear] { clear("Rewarded Interstitial dismissed."); });
          ad->OnAdFailedToPresentFullScreenContent.AddListener(
              [clear](const sdk::AdError&) { clear("Rewarded Interstitial failed to present."); });
        });
      });
}

void GoogleAdMobController::ShowRewardedInterstitialAd() {
  if (!rewardedInterstitialAd) {
    engine().log().Info("Rewarded ad is not ready yet.");
    return;
  }
  // Each showing pays once, however often its reward is reported.
  auto settled = std::make_shared<bool>(false);
  auto me = std::make_shared<Ref<GoogleAdMobController>>(self<GoogleAdMobController>());
  auto* ads = &engine().Service<sdk::MobileAds>();
  rewardedInterstitialAd->Show([me, ads, settled](const sdk::Reward& reward) {
    ads->RunOnMainThread([me, settled, reward] {
      GoogleAdMobController* c = me->get();
      // The flag is tested and set on the main thread alone, so two reports of one showing cannot
      // both pass.
      if (!c || *settled) return;
      *settled = true;
      Engine& e = c->engine();
      e.log().Info("User Rewarded: " + AmountText(reward.amount));
      // The coins are sent before the game manager is looked up, so a missing manager costs the
      // player the message and the automatic way back, but not the send.
      const bool sent = SendCoinReward(e);
      GameManager* gm = GameManager::instance(e).get();
      if (!gm) return;  // nowhere to tell it: the routine ends here
      // The reward message comes with the coin service's answer, on the game manager's panel, which
      // stays up across the way back to the menu.
      if (!sent) ShowUndelivered(e);
      c->Invoke([c] { c->BackToMenu(); }, 1.5, "BackToMenu");
    });
  });
}

void GoogleAdMobController::RequestAndLoadRewardedAd() {
  engine().log().Info("Requesting Rewarded Ad.");
  auto* provider = engine().Service<sdk::MobileAds>().provider();
  if (!Check(engine().log(), provider != nullptr, "no ads provider")) return;
  // A new request replaces the ad held so far; its events are passed on through the controller's
  // own events.
  rewardedAd = provider->CreateRewardedAd(engine().Service<RewardSettings>().rewardedAdUnitId);
  if (!rewardedAd) return;
  Ref<GoogleAdMobController> me = self<GoogleAdMobController>();
  rewardedAd->OnAdLoaded.AddListener([me] {
    if (me) me->OnAdLoadedEvent.Invoke();
  });
  rewardedAd->OnAdFailedToLoad.AddListener([me](const sdk::AdError& e) {
    if (me) me->OnAdFailedToLoadEvent.Invoke(e);
  });
  rewardedAd->OnAdOpening.AddListener([me] {
    if (me) me->OnAdOpeningEvent.Invoke();
  });
  rewardedAd->OnAdFailedToShow.AddListener([me](const sdk::AdError& e) {
    if (me) me->OnAdFailedToShowEvent.Invoke(e);
  });
  rewardedAd->OnAdClosed.AddListener([me] {
    if (me) me->OnAdClosedEvent.Invoke();
  });
  rewardedAd->OnUserEarnedReward.AddListener([me](const sdk::Reward& r) {
    if (me) me->OnUserEarnedRewardEvent.Invoke(r);
  });
  // Loading comes last, since an event raised before its listener is attached would be missed.
  rewardedAd->LoadAd(CreateAdRequest());
}

void GoogleAdMobController::ShowRewardedAd() {
  if (rewardedAd) {
    rewardedAd->Show();
  } else {
    engine().log().Info("Rewarded ad is not ready yet.");
  }
}

void GoogleAdMobController::ShowInterstitialAd() {
  if (interstitialAd && interstitialAd->IsLoaded()) {
    interstitialAd->Show();
  } else {
    engine().log().Info("Interstitial ad is not ready yet");
  }
}

void GoogleAdMobController::DestroyInterstitialAd() {
  if (interstitialAd) interstitialAd->Destroy();
}

void GoogleAdMobController::OpenAdInspector() {
  engine().log().Info("Open Ad Inspector.");
  auto* provider = engine().Service<sdk::MobileAds>().provider();
  if (!Check(engine().log(), provider != nullptr, "no ads provider")) return;
  auto me = std::make_shared<Ref<GoogleAdMobController>>(self<GoogleAdMobController>());
  auto* ads = &engine().Service<sdk::MobileAds>();
  // An absent error text means the inspector has closed normally.
  provider->OpenAdInspector([me, ads](std::optional<std::string> error) {
    ads->RunOnMainThread([me, error] {
      GoogleAdMobController* c = me->get();
      if (!c) return;
      c->engine().log().Info(error ? "Ad Inspector failed to open, error: " + *error
                                   : std::string("Ad Inspector closed."));
    });
  });
}

void GoogleAdMobController::BackToMenu() { engine().LoadScene(kMenuSceneIndex); }

void AutoPlayAdsInfo::Start() { StartCoroutine(PlayAds()); }

// Each pass waits before it writes, so "3", "2" and "1" appear after one, two and three seconds,
// and the video is asked for right after "1" is written, with no further second.
Routine AutoPlayAdsInfo::PlayAds() {
  for (int n = 3; n >= 1; --n) {
    co_await WaitForSeconds{1};
    if (infoText) infoText->text = "Video starting in " + std::to_string(n) + "...";
  }
  // The call returns no result, so the stored pointer is checked afterwards: null means there was
  // no video to show.
  if (adsInMorvane) adsInMorvane->ShowRewardedInterstitialAd();
  // Without a video to show the countdown ends here, saying so, and the way back stays open.
  if (!adsInMorvane || !adsInMorvane->rewardedInterstitialAd) {
    if (infoText) infoText->text += std::string("\n") + kNoVideo;
    engine().log().Info("the countdown ends without a video");
  }
}

}  // namespace brawl
