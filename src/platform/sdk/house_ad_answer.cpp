// The game server's answer to an ad request, read into a creative through the bounded reader of every answer.
#include "platform/sdk/house_ads.h"

#include "platform/net/json_mapper.h"

namespace brawl::sdk {

// Reads the server's answer: {"fill":true,"creative":{...}} or {"fill":false}. Through the bounded reader of
// every answer; a field of the wrong type makes the answer malformed, a failed ad like any other.
std::optional<HouseCreative> ParseCreative(const std::string& body, std::string& why) {
  json::Document doc;
  try {
    doc = json::Parse(body);
  } catch (const JsonMappingError& e) {
    why = std::string("unreadable ad answer: ") + e.what();
    return std::nullopt;
  }
  if (!json::IsObject(doc.root)) {
    why = "unreadable ad answer: not an object";
    return std::nullopt;
  }
  json::Node fill = json::Member(doc.root, "fill");
  if (fill && !json::IsBool(fill)) {
    why = "malformed ad answer: 'fill' is not true or false";
    return std::nullopt;
  }
  bool filled = false;
  if (fill) json::Read(fill, filled);
  json::Node c = json::Member(doc.root, "creative");
  if (!filled || !json::IsObject(c)) {
    why = "No fill";
    return std::nullopt;
  }
  HouseCreative creative;
  for (auto [name, out] : {std::pair{"id", &creative.id}, {"title", &creative.title}, {"body", &creative.body}}) {
    json::Node n = json::Member(c, name);
    if (n && !json::IsString(n)) {
      why = std::string("malformed ad answer: '") + name + "' is not text";
      return std::nullopt;
    }
    if (n) json::Read(n, *out);
  }
  if (json::Node n = json::Member(c, "seconds")) {
    if (!json::IsNumber(n)) {
      why = "malformed ad answer: 'seconds' is not a number";
      return std::nullopt;
    }
    // Whole seconds (a fraction is cut); anything outside 1..60 plays the default (a huge number would not fit).
    double v = 0;
    json::Read(n, v);
    if (v >= 1 && v < 61) creative.seconds = static_cast<int>(v);
  }
  return creative;
}

}  // namespace brawl::sdk
