// SocialShare: the once-a-day share of the store page that pays 50 coins. ShopHelper: the shop's share button
// state and its coin refresh. CoinHelper: a coin counter and name that follow the coin mirror.
#pragma once

#include <optional>

#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/sdk/social.h"
#include "platform/ui/widgets.h"

namespace brawl {

class SocialShare : public Component {
 public:
  void Awake() override;
  void InitCallback();
  void OnHideGame(bool isGameShown);
  void ShareFB();
  void ShareCallback(const sdk::ShareResult& result);
  void ReloadPlayerInfo();
};

inline constexpr const char* kAlreadyShared = "Already Shared today";

class ShopHelper : public Component {
 public:
  Ref<Button> btnShareFB;
  Ref<Text> btnShareFBText;
  Ref<Button> btnRefreshCoin;   // held while its refresh is on its way
  Ref<Text> refreshCoinStatus;  // says that the refresh is working, then the balance it brought

  static constexpr const char* kRefreshing = "Refreshing coins\u2026";
  static constexpr const char* kRefreshFailed = "Coins could not be refreshed; try again";

  void Start() override { ShareDaily(); }
  void Update() override { ShareDaily(); }
  void ShareDaily();
  void RefreshCoin();
  bool refreshingCoin() const { return refreshingCoin_; }
  // Whether the share of today is done, by the stored full date, else by the day of the month alone.
  static bool SharedToday(Engine& engine);

 private:
  void RefreshCoinEnded(int loginsBefore);
  bool refreshingCoin_ = false;
};

class CoinHelper : public Component {
 public:
  Ref<Text> myCoinInfo;
  Ref<Text> myName;
  // Shown instead of a balance while none is known yet (a player signing up on this device).
  static constexpr const char* kCoinLoading = "\u2026";

  void Start() override;
  // Once filled, the counter follows the coin mirror the moment it changes.
  void Update() override;
  Routine loadInfo();
  void Refresh();

 private:
  void ShowCoin(int coin);
  bool filled_ = false;
  std::optional<int> shown_;  // absent while the balance is not known
};

// Today's day of the month as two digits ("07").
std::string TwoDigitDay(int day);

}  // namespace brawl
