// The build's settings of the reward flows: ad unit identifiers, the ad request keyword, the store page link.
#pragma once

#include <string>

namespace brawl {

struct RewardSettings {
  std::string rewardedAdUnitId = "ca-app-pub-6130725483920174/4280315967";
  std::string rewardedInterstitialAdUnitId = "ca-app-pub-6130725483920174/7315102461";
  std::string adKeyword = "brawl-game";
  std::string storeLink = "https://play.google.com/store/apps/details?id=com.brawl.squad";
};

// Key that keeps the full local date ("2026-12-23") of the last successful share, next to "misi1".
inline constexpr const char* kShareDateKey = "misi1_date";

class Engine;
// Runs the login refresh and raises "need_refresh" again, so the coin displays refresh once more; logs
// "Error ReloadPlayerInfo" when there is no game manager.
void ReloadPlayerInfo(Engine& engine);
// "10" for a whole amount, else the shortest text that reads back the same.
std::string AmountText(double amount);

}  // namespace brawl
