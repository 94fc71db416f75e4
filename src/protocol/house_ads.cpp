/*
 * Turns a house-ad answer into JSON text and back. The reader checks each value's JSON type before
 * copying it, and a failure gives nothing and sets `why`; on success `why` is left as it was.
 */
#include "protocol/house_ads.h"

#include <utility>

#include "platform/net/json_mapper.h"
#include "protocol/json_writer.h"

namespace brawl::protocol::house_ads {

std::string WriteAnswer(const std::optional<HouseCreative>& creative) {
  if (!creative) return Dump(Json{{"fill", false}});
  const HouseCreative& c = *creative;
  Json j = {{"id", c.id}, {"title", c.title}, {"body", c.body}, {"seconds", c.seconds}};
  return Dump(Json{{"fill", true}, {"creative", std::move(j)}});
}

std::optional<HouseCreative> ReadAnswer(std::string_view body, std::string& why) {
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
  // An absent 'fill' counts as false, so {} ends as "No fill", while "fill":1 was already refused
  // as malformed.
  bool filled = false;
  if (fill) json::Read(fill, filled);
  json::Node c = json::Member(doc.root, "creative");
  // A true 'fill' whose creative is missing or no object is also reported as "No fill".
  if (!filled || !json::IsObject(c)) {
    why = "No fill";
    return std::nullopt;
  }
  // Fields the answer leaves out keep their defaults: empty texts and 5 seconds.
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
    // A huge number would not fit an int: anything outside 1..60 keeps the default.
    double v = 0;
    json::Read(n, v);
    // The range is tested on the double, before the cast: 60.9 is cut to 60, while 0.5 and 61
    // leave 5.
    if (v >= 1 && v < 61) creative.seconds = static_cast<int>(v);
  }
  return creative;
}

}  // namespace brawl::protocol::house_ads
