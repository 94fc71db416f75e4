/*
 * Answers an ad request from a small fixed table of creatives. The unit is checked first, which
 * makes the fixed offsets used after it valid. One atomic counter, shared by concurrent requests,
 * picks the creative; refused and no-fill requests leave it unchanged.
 */
#include "server/ads/house_ads.h"

#include <atomic>
#include <cctype>

#include "protocol/house_ads.h"
#include "protocol/refusal.h"

namespace brawl::ads {
namespace {

struct Creative {
  const char* id;
  const char* title;
  const char* body;
  int seconds;
};

constexpr Creative kCreatives[] = {
    {"house-squad", "Build your squad", "Six fighters, one formation. Upgrade them and take every school.", 5},
    {"house-map", "Conquer the map", "Attack a school, beat its owner and keep it for yourself.", 5},
    {"house-share", "Bring a friend", "Share Brawl once a day and earn 50 coins.", 5},
};

std::atomic<unsigned> rotation{0};

// The size check comes first so the loop cannot index past the end. The cast matters because
// isdigit is undefined for negative char values.
bool Digits(const std::string& s, std::size_t from, std::size_t count) {
  if (s.size() < from + count) return false;
  for (std::size_t i = from; i < from + count; ++i)
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

}  // namespace

bool ValidAdUnit(const std::string& unit) {
  const std::string prefix = "ca-app-pub-";
  return unit.size() == prefix.size() + 16 + 1 + 10 && unit.compare(0, prefix.size(), prefix) == 0 &&
         Digits(unit, prefix.size(), 16) && unit[prefix.size() + 16] == '/' && Digits(unit, prefix.size() + 17, 10);
}

AdAnswer ServeAdRequest(const std::string& adUnit, const std::vector<std::string>&) {
  using protocol::house_ads::WriteAnswer;
  if (!ValidAdUnit(adUnit)) return {400, protocol::WriteRefusal("malformed ad unit")};
  if (adUnit.compare(11, 16, std::string(16, '0')) == 0) return {200, WriteAnswer(std::nullopt)};
  // Counter values 0, 1, 2, 3 give entries 0, 1, 2, 0; unsigned overflow wraps without error.
  const Creative& c = kCreatives[rotation.fetch_add(1) % std::size(kCreatives)];
  return {200, WriteAnswer(protocol::house_ads::HouseCreative{c.id, c.title, c.body, c.seconds})};
}

}  // namespace brawl::ads
