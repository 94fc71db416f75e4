// The server's answer to an ad request, per ad unit.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "server/ads/house_ads.h"

namespace brawl {
namespace {

// The refused units are one digit short, have a letter among the digits, are empty, or carry an
// extra part after a second slash. A unit with no ad to show is not refused: it still gets status
// 200.
TEST(HouseAdsServer, AnswerPerAdUnit) {
  struct Case {
    const char* unit;
    int status;
    const char* fill;  // null: refused
  } cases[] = {
      {"ca-app-pub-6130725483920174/4280315967", 200, "true"},
      {"ca-app-pub-0000000000000000/4280315967", 200, "false"},  // the no-fill test unit
      {"ca-app-pub-6130725483920174/428031596", 400, nullptr},
      {"ca-app-pub-61307254839201x4/4280315967", 400, nullptr},
      {"", 400, nullptr},
      {"ca-app-pub-6130725483920174/4280315967/x", 400, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit);
    ads::AdAnswer a = ads::ServeAdRequest(c.unit, {"brawl"});
    EXPECT_EQ(a.status, c.status);
    // Refusals are parsed too, so each answer must be valid JSON.
    auto j = nlohmann::json::parse(a.body);
    if (!c.fill) {
      EXPECT_TRUE(j.contains("error"));
      continue;
    }
    // dump turns the boolean into the bare word true or false; a quoted string would not match.
    EXPECT_EQ(j.at("fill").dump(), c.fill);
    if (j.at("fill").get<bool>()) {
      const auto& creative = j.at("creative");
      EXPECT_FALSE(creative.at("title").get<std::string>().empty());
      EXPECT_GE(creative.at("seconds").get<int>(), 1);
    }
  }
}

}  // namespace
}  // namespace brawl
