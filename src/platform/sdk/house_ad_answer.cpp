// The game server's answer to an ad request, read into a creative.
#include <nlohmann/json.hpp>

#include "platform/sdk/house_ads.h"

namespace brawl::sdk {

std::optional<HouseCreative> ParseCreative(const std::string& body, std::string& why) {
  auto j = nlohmann::json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    why = "unreadable ad answer";
    return std::nullopt;
  }
  if (!j.value("fill", false) || !j.contains("creative") || !j["creative"].is_object()) {
    why = "No fill";
    return std::nullopt;
  }
  const auto& c = j["creative"];
  HouseCreative creative;
  creative.id = c.value("id", std::string{});
  creative.title = c.value("title", std::string{});
  creative.body = c.value("body", std::string{});
  creative.seconds = c.value("seconds", 5);
  if (creative.seconds < 1 || creative.seconds > 60) creative.seconds = 5;
  return creative;
}

}  // namespace brawl::sdk
