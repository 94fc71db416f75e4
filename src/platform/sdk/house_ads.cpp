/*
 * Fetches ads from the game server over HTTP and plays them on an overlay with a countdown. Both
 * ad formats load through HouseAdsProvider::Request, which ends in either a creative or an error,
 * and both play through ShowHouseAd. That call builds the overlay and hands the two callbacks to a
 * HouseAdPlayer, whose Update grants the reward when the time is up and whose Close tears the
 * overlay down. The player outlives the call that showed it, so the callbacks must cope with an ad
 * object that is already gone.
 */
#include "platform/sdk/house_ads.h"

#include <cmath>

#include <utility>

#include "platform/core/engine.h"
#include "platform/net/http_client.h"
#include "platform/net/web_request.h"
#include "platform/sdk/overlay.h"
#include "platform/ui/widgets.h"
#include "platform/ui/back_control.h"

namespace brawl::sdk {
namespace {

// One ad unit that can be loaded again after each showing. alive_ is owned by this object alone
// and callbacks hold it weakly, so once the ad is destroyed a late answer or a closing overlay
// finds it expired and leaves `this` untouched.
class HouseRewardedAd : public RewardedAd {
 public:
  HouseRewardedAd(Engine& engine, std::string unit) : RewardedAd(std::move(unit)), engine_(engine) {}

  void LoadAd(const AdRequest& request) override {
    // An earlier creative is dropped as soon as a new load begins, so IsLoaded() is false until
    // the answer arrives, and stays false if the load fails.
    creative_.reset();
    std::weak_ptr<bool> alive = alive_;
    HouseAdsProvider::Request(engine_, adUnitId(), request,
                              [this, alive](std::optional<HouseCreative> c, std::optional<AdError> error) {
                                if (alive.expired()) return;
                                if (error) return OnAdFailedToLoad.Invoke(*error);
                                creative_ = std::move(c);
                                OnAdLoaded.Invoke();
                              });
  }
  bool IsLoaded() const override { return creative_.has_value(); }
  void Show() override {
    if (!creative_) return OnAdFailedToShow.Invoke(AdError{"The ad has not loaded."});
    // Takes the creative out before any event fires: one load pays for one showing, and a second
    // Show() without a new LoadAd reports a failure.
    HouseCreative c = *std::exchange(creative_, std::nullopt);
    std::weak_ptr<bool> alive = alive_;
    OnAdOpening.Invoke();
    ShowHouseAd(
        engine_, c,
        [this, alive] {
          if (!alive.expired()) OnUserEarnedReward.Invoke(Reward{1, "coins"});
        },
        [this, alive] {
          if (!alive.expired()) OnAdClosed.Invoke();
        });
  }

 private:
  Engine& engine_;
  std::optional<HouseCreative> creative_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Holds a creative that is already loaded and plays it once; shown_ is never reset, so another
// showing needs a new object from LoadRewardedInterstitial.
class HouseRewardedInterstitial : public RewardedInterstitialAd {
 public:
  HouseRewardedInterstitial(Engine& engine, HouseCreative creative) : engine_(engine), creative_(std::move(creative)) {}
  void Show(std::function<void(const Reward&)> onReward) override {
    if (shown_) return OnAdFailedToPresentFullScreenContent.Invoke(AdError{"The ad was already shown."});
    shown_ = true;
    OnAdDidPresentFullScreenContent.Invoke();
    // The ad object may be dropped by its owner while it plays; the callbacks keep it alive.
    auto keep = std::make_shared<Event<>>(OnAdDidDismissFullScreenContent);
    ShowHouseAd(
        engine_, creative_,
        [onReward] {
          if (onReward) onReward(Reward{1, "coins"});
        },
        [keep] { keep->Invoke(); });
  }

 private:
  Engine& engine_;
  HouseCreative creative_;
  bool shown_ = false;
};

}  // namespace

// Calls `done` with exactly one of its two arguments set, which is why callers may dereference the
// creative once they have seen no error. A non-success status, a failed connection and an answer
// without a usable creative all arrive as an AdError, for example "HTTP 404" for a 404 response.
void HouseAdsProvider::Request(Engine& engine, const std::string& adUnitId, const AdRequest& request,
                               std::function<void(std::optional<HouseCreative>, std::optional<AdError>)> done) {
  namespace wire = protocol::house_ads;
  WWWForm query;
  query.AddField(wire::kAdUnit, adUnitId);
  for (const auto& k : request.keywords) query.AddField(wire::kKeyword, k);
  std::shared_ptr<WebRequest> web =
      WebRequest::Get(engine.Service<HttpClient>().baseUrl() + wire::kAdRequestPath, query);
  // The callback holds the request that holds the callback, which keeps it alive after this
  // function returns. The reset at the end breaks that cycle; without it the request would not be
  // freed.
  web->OnComplete([web, done](WebRequest& r) mutable {
    if (r.result() != WebResult::Success) {
      std::string why = r.isHttpError() ? "HTTP " + std::to_string(r.responseCode()) : "Network error: " + r.error();
      done(std::nullopt, AdError{why});
    } else {
      std::string why;
      auto creative = protocol::house_ads::ReadAnswer(r.text(), why);
      if (creative)
        done(std::move(creative), std::nullopt);
      else
        done(std::nullopt, AdError{why});
    }
    web.reset();  // the request is finished; let it go after its callbacks
  });
  (void)web->Send(engine);
}

void HouseAdsProvider::Initialize(std::function<void(const InitializationStatus&)> onComplete) {
  if (onComplete) onComplete(InitializationStatus{true});
}

std::shared_ptr<RewardedAd> HouseAdsProvider::CreateRewardedAd(const std::string& adUnitId) {
  return std::make_shared<HouseRewardedAd>(engine_, adUnitId);
}

void HouseAdsProvider::LoadRewardedInterstitial(const std::string& adUnitId, const AdRequest& request,
                                                RewardedInterstitialLoaded onLoaded) {
  Engine& engine = engine_;
  // Captures the engine and not the provider, so the answer can still be delivered after
  // SetProvider has replaced this provider.
  Request(engine, adUnitId, request, [&engine, onLoaded](std::optional<HouseCreative> c, std::optional<AdError> e) {
    if (!onLoaded) return;
    if (e) return onLoaded(nullptr, e);
    onLoaded(std::make_shared<HouseRewardedInterstitial>(engine, std::move(*c)), std::nullopt);
  });
}

void HouseAdsProvider::OpenAdInspector(std::function<void(std::optional<std::string> error)> onClosed) {
  if (onClosed) onClosed(std::string("The ad inspector is not available for house ads."));
}

// Rounds up, so 4.2 seconds left reads "5 s" and 0.3 reads "1 s"; the text never shows 0 before
// the reward is earned.
void HouseAdPlayer::ShowRemaining() {
  if (!countdown) return;
  countdown->text = earned_ ? "Reward earned - close the ad"
                            : "Reward in " + std::to_string(static_cast<int>(std::ceil(remaining))) + " s";
}

void HouseAdPlayer::Update() {
  if (earned_ || closed_) return;
  remaining -= engine().time().unscaledDeltaTime();
  if (remaining <= 0) {
    remaining = 0;
    earned_ = true;
    // Moved out of the member before the call, so the reward fires once, and a callback that
    // closes the ad does not destroy the function that is running.
    if (auto fn = std::exchange(onEarned, nullptr)) fn();
  }
  ShowRemaining();
}

// Closing early forfeits the reward: onEarned is cleared unrun and closed_ stops Update. onClosed
// is moved to a local first because it is called after the player's own object has been given to
// Destroy.
void HouseAdPlayer::Close() {
  if (closed_) return;
  closed_ = true;
  auto fn = std::exchange(onClosed, nullptr);
  onEarned = nullptr;
  Destroy(gameObject());
  if (fn) fn();
}

HouseAdPlayer* ShowHouseAd(Engine& engine, const HouseCreative& creative, std::function<void()> onEarned,
                           std::function<void()> onClosed) {
  Overlay o = MakeOverlay(engine, kHouseAdCanvas, creative.title, creative.body, {0.12f, 0.30f, 0.55f, 1.0f});
  Engine::BuildScope scope(engine);
  auto& line = engine.CreateObject("Countdown", &o.panel->transform());
  auto* rect = line.AddComponent<RectTransform>();
  // Fits between the overlay's body, whose lower edge is at -90, and the close button, whose upper
  // edge is at -195: a height of 70 around -130 covers -95 to -165.
  rect->anchoredPosition = {0, -130};
  rect->sizeDelta = {1000, 70};
  auto* text = line.AddComponent<Text>();
  text->fontSize = 36;
  text->color = {0.98f, 0.62f, 0.12f, 1.0f};
  auto* close = OverlayButton(engine, o, kHouseAdClose, {0, -240}, "Close", {0.38f, 0.42f, 0.52f, 1.0f});
  close->gameObject().AddComponent<BackControl>();
  auto* player = o.root->AddComponent<HouseAdPlayer>();
  player->countdown = Ref<Text>(text);
  player->close = Ref<Button>(close);
  player->remaining = creative.seconds;
  player->onEarned = std::move(onEarned);
  player->onClosed = std::move(onClosed);
  text->text = "Reward in " + std::to_string(creative.seconds) + " s";
  // Holds a checked reference, so a press that comes after the player is gone does nothing.
  close->onClick.AddListener([ref = Ref<HouseAdPlayer>(player)] {
    if (ref) ref->Close();
  });
  return player;
}

}  // namespace brawl::sdk
