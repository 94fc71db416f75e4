// The house-ad request of the desktop ads provider: not one of the game's /players/ endpoints, but served by
// the same program. GET kAdRequestPath?ad_unit=<id>[&keyword=<k>...] answers {"fill":true,"creative":{...}}
// or {"fill":false}; a malformed ad unit is refused with 400 (a refusal's body, protocol/refusal.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brawl::protocol::house_ads {

inline constexpr const char* kAdRequestPath = "/ads/request";
inline constexpr const char* kAdUnit = "ad_unit";
inline constexpr const char* kKeyword = "keyword";

// The creative of one house ad.
struct HouseCreative {
  std::string id;
  std::string title;
  std::string body;
  int seconds = 5;  // how long it plays before the reward is earned (1 to 60)
  friend bool operator==(const HouseCreative&, const HouseCreative&) = default;
};

// The answer to an ad request: {"fill":true,"creative":{"id":..,"title":..,"body":..,"seconds":..}} with a
// creative, {"fill":false} without one.
std::string WriteAnswer(const std::optional<HouseCreative>& creative);
// The creative of an answer, through the bounded reader of every answer. Nothing, with the reason in `why`, for
// an answer without one ("No fill") or one that cannot be read; a field of the wrong type makes the answer
// malformed. Whole seconds (a fraction is cut); outside 1..60 the creative plays the default.
std::optional<HouseCreative> ReadAnswer(std::string_view body, std::string& why);

}  // namespace brawl::protocol::house_ads
