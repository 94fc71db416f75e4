// House ads: the creatives the server hands to the game's desktop ads provider, one per ad request.
#pragma once

#include <string>
#include <vector>

namespace brawl::ads {

struct AdAnswer {
  int status = 200;
  std::string body;
};

// An ad unit identifier looks like "ca-app-pub-<16 digits>/<10 digits>". The publisher of all zeros is the
// no-fill test unit: it is always answered without an ad.
bool ValidAdUnit(const std::string& unit);

// The answer to one ad request: a creative in rotation, "no fill" for the test unit, 400 for a malformed unit.
AdAnswer ServeAdRequest(const std::string& adUnit, const std::vector<std::string>& keywords);

}  // namespace brawl::ads
