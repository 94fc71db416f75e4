// The desktop ads provider over real HTTP to the stub server: what a load ends with, and when a reward is earned.
#include <gtest/gtest.h>

#include "platform/sdk/house_ads.h"
#include "rewards_fixture.h"
#include "tcp_listener.h"

namespace brawl::testing {
namespace {

constexpr const char* kFill =
    R"({"fill":true,"creative":{"id":"house-1","title":"Build your squad","body":"Six fighters.","seconds":2}})";

struct HouseFixture : RewardsFixture {
  std::shared_ptr<sdk::RewardedAd> ad;
  std::vector<std::string> events;
  HouseFixture() {
    auto provider = std::make_shared<sdk::HouseAdsProvider>(game.engine());
    ad = provider->CreateRewardedAd(RewardSettings{}.rewardedAdUnitId);
    ad->OnAdLoaded.AddListener([this] { events.push_back("loaded"); });
    ad->OnAdFailedToLoad.AddListener([this](const sdk::AdError& e) { events.push_back("failed: " + e.message); });
    ad->OnAdOpening.AddListener([this] { events.push_back("opening"); });
    ad->OnUserEarnedReward.AddListener([this](const sdk::Reward&) { events.push_back("reward"); });
    ad->OnAdClosed.AddListener([this] { events.push_back("closed"); });
  }
  bool Load() {
    ad->LoadAd(sdk::AdRequest::Empty().AddKeyword("brawl game"));
    return RunUntil([&] { return !events.empty(); });
  }
  sdk::HouseAdPlayer* Player() {
    GameObject* o = game->Find(sdk::kHouseAdCanvas);
    return o ? o->GetComponent<sdk::HouseAdPlayer>() : nullptr;
  }
};

TEST(HouseAds, LoadEndsWithTheCreativeOrAFailure) {
  struct Case {
    std::optional<StubReply> reply;  // none: the server is down
    std::string event;
  };
  std::vector<Case> cases = {
      {StubReply::Json(kFill), "loaded"},
      {StubReply::Json(R"({"fill":false})"), "failed: No fill"},
      // A field of another type is a failed ad, never an exception out of the load; a length
      // past any int plays the default.
      {StubReply::Json(R"({"fill":1,"creative":{}})"), "failed: malformed ad answer: 'fill'"},
      {StubReply::Json(R"({"fill":true,"creative":{"seconds":1e300}})"), "loaded"},
      {StubReply::Status(500, "{}"), "failed: HTTP 500"},
      // wrong types are a failed ad, not an exception through the frame
      {StubReply::Json(R"({"fill":true,"creative":{"title":5,"seconds":2}})"),
       "failed: malformed ad answer: 'title' is not text"},
      {StubReply::Json(R"({"fill":true,"creative":{"seconds":"2"}})"),
       "failed: malformed ad answer: 'seconds' is not a number"},
      {StubReply::Json(R"({"fill":"yes"})"), "failed: malformed ad answer: 'fill'"},
      // the same bounded reader as every other answer
      {StubReply::Json(std::string(16u << 20, '[')), "failed: unreadable ad answer: JSON text nests deeper"},
      {std::nullopt, "failed: Network error"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    HouseFixture f;
    if (c.reply)
      f.stub.Reply(protocol::house_ads::kAdRequestPath, *c.reply);
    else
      f.game->Service<HttpClient>().SetBaseUrl("http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()));
    ASSERT_TRUE(f.Load());
    EXPECT_EQ(f.events[0].rfind(c.event, 0), 0u) << f.events[0];
    EXPECT_EQ(f.ad->IsLoaded(), c.event == "loaded");
    if (c.reply && c.event == "loaded") {
      auto req = f.stub.requestsTo(protocol::house_ads::kAdRequestPath).at(0);
      std::string unit = RewardSettings{}.rewardedAdUnitId;
      unit.replace(unit.find('/'), 1, "%2F");
      EXPECT_EQ(req.query, "ad_unit=" + unit + "&keyword=brawl%20game");
    }
  }
}

TEST(HouseAds, RewardOnlyWhenPlayedToTheEnd) {
  for (bool toTheEnd : {false, true}) {
    SCOPED_TRACE(toTheEnd);
    HouseFixture f;
    f.stub.Reply(protocol::house_ads::kAdRequestPath, StubReply::Json(kFill));
    ASSERT_TRUE(f.Load());
    f.ad->Show();
    EXPECT_FALSE(f.ad->IsLoaded());  // one load, one showing
    auto* player = f.Player();
    ASSERT_NE(player, nullptr);
    f.game.RunFor(1.1);
    EXPECT_EQ(player->countdown->text, "Reward in 1 s");
    if (toTheEnd) f.game.RunFor(1.0);
    ASSERT_TRUE(player->close->Click());
    f.game.RunFrames(1);
    EXPECT_EQ(f.Player(), nullptr);
    std::vector<std::string> expected = {"loaded", "opening"};
    if (toTheEnd) expected.push_back("reward");
    expected.push_back("closed");
    EXPECT_EQ(f.events, expected);
  }
}

}  // namespace
}  // namespace brawl::testing
