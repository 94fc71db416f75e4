// The house-ad request of the desktop ads provider: not one of the game's /players/ endpoints, but served by
// the same program. GET kAdRequestPath?ad_unit=<id>[&keyword=<k>...] answers {"fill":true,"creative":{...}}
// or {"fill":false}; a malformed ad unit is refused with 400.
#pragma once

namespace brawl::protocol::house_ads {

inline constexpr const char* kAdRequestPath = "/ads/request";
inline constexpr const char* kAdUnit = "ad_unit";
inline constexpr const char* kKeyword = "keyword";

}  // namespace brawl::protocol::house_ads
