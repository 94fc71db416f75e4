// HouseAdsProvider: the desktop ads provider. It asks the game server for a house ad of an ad unit and shows
// the creative over the game with a visible countdown and a close control; the reward is earned only when
// the countdown has run out. "No fill" and network failures end a load as failures.
#pragma once

#include <memory>
#include <string>

#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/sdk/ads.h"
#include "protocol/house_ads.h"

namespace brawl {
class Text;
class Button;
}  // namespace brawl

namespace brawl::sdk {

// The creative of one house ad, as the server sends it (its answer is read by protocol::house_ads::ReadAnswer).
using protocol::house_ads::HouseCreative;

// Object name of the ad's full-screen canvas and of its close control.
inline constexpr const char* kHouseAdCanvas = "HouseAd";
inline constexpr const char* kHouseAdClose = "HouseAdClose";
class HouseAdsProvider : public AdsProvider {
 public:
  explicit HouseAdsProvider(Engine& engine) : engine_(engine) {}
  void Initialize(std::function<void(const InitializationStatus&)> onComplete) override;
  std::shared_ptr<RewardedAd> CreateRewardedAd(const std::string& adUnitId) override;
  void LoadRewardedInterstitial(const std::string& adUnitId, const AdRequest& request,
                                RewardedInterstitialLoaded onLoaded) override;
  void OpenAdInspector(std::function<void(std::optional<std::string> error)> onClosed) override;

  // Asks the server for a creative; `done` gets it, or the load error. On the main thread.
  static void Request(Engine& engine, const std::string& adUnitId, const AdRequest& request,
                      std::function<void(std::optional<HouseCreative>, std::optional<AdError>)> done);

 private:
  Engine& engine_;
};

// Plays one creative on its overlay: counts down on the unscaled clock, so a paused game does not stop it.
class HouseAdPlayer : public Component {
 public:
  Ref<Text> countdown;
  Ref<Button> close;
  double remaining = 5;
  std::function<void()> onEarned;  // once, when the countdown reaches 0
  std::function<void()> onClosed;  // once, when the player closes the ad (earned or not)

  void Update() override;
  void Close();
  bool earned() const { return earned_; }

 private:
  void ShowRemaining();
  bool earned_ = false;
  bool closed_ = false;
};

// Shows `creative` full-screen; the player object is returned so callers can follow it.
HouseAdPlayer* ShowHouseAd(Engine& engine, const HouseCreative& creative, std::function<void()> onEarned,
                           std::function<void()> onClosed);

}  // namespace brawl::sdk
