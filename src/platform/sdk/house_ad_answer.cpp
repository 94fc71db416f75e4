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
  // A field of another type reads as absent (nlohmann's value() would throw out of the request's callback).
  auto field = [](const nlohmann::json& o, const char* name, bool (nlohmann::json::*is)() const noexcept) {
    auto it = o.find(name);
    return it != o.end() && ((*it).*is)() ? &*it : nullptr;
  };
  const auto* fill = field(j, "fill", &nlohmann::json::is_boolean);
  const auto* c = field(j, "creative", &nlohmann::json::is_object);
  if (!fill || !fill->get<bool>() || !c) {
    why = "No fill";
    return std::nullopt;
  }
  HouseCreative creative;
  auto text = [&](const char* name) {
    const auto* v = field(*c, name, &nlohmann::json::is_string);
    return v ? v->get<std::string>() : std::string{};
  };
  creative.id = text("id");
  creative.title = text("title");
  creative.body = text("body");
  // Whole seconds (a fraction is cut); anything outside 1..60 plays the default.
  if (const auto* s = field(*c, "seconds", &nlohmann::json::is_number)) {
    const double v = s->get<double>();
    if (v >= 1 && v < 61) creative.seconds = static_cast<int>(v);
  }
  return creative;
}

}  // namespace brawl::sdk
