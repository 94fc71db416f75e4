// Position codec: the default places on both sides, the percentage rule, decoding, saved places.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "formation/game_helper.h"
#include "platform/store/player_prefs.h"
#include "support/test_game.h"

namespace brawl::testing {
namespace {

// x and z get a small absolute tolerance because the wanted places are written as rounded
// decimals, while y must match to float precision. The label tells which place failed, since
// callers check several in a loop.
void ExpectPlace(const glm::vec3& got, const glm::vec3& want, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, 5e-5) << what;
  EXPECT_FLOAT_EQ(got.y, want.y) << what;
  EXPECT_NEAR(got.z, want.z, 5e-5) << what;
}

// The two sides share x and lie 37 apart in z: slot 0 is at -40.95 for the attacker and -3.95 for
// the defender. No place is saved here, so the attacker lookup falls back to the same defaults
// that the defender lines decode by hand.
TEST(GameHelper, DefaultPlacesOnBothSides) {
  TestGame game;
  struct Row {
    int slot;
    glm::vec3 attacker, defender;
  };
  const Row rows[] = {
      {0, {-3.3656f, 7, -40.95f}, {-3.3656f, 7, -3.95f}}, {1, {5.782f, 7, -40.95f}, {5.782f, 7, -3.95f}},
      {2, {1.2082f, 7, -45.68f}, {1.2082f, 7, -8.68f}},   {3, {-6.4148f, 7, -45.68f}, {-6.4148f, 7, -8.68f}},
      {4, {8.1536f, 7, -45.68f}, {8.1536f, 7, -8.68f}},   {5, {0.7f, 7, -46.45f}, {0.7f, 7, -9.45f}},
  };
  for (const Row& r : rows) {
    ExpectPlace(GameHelper::getPositionCardInGame(game.engine(), r.slot), r.attacker,
                "attacker " + std::to_string(r.slot));
    glm::vec2 f = GameHelper::StringToVector2(GameHelper::GetDefaultPos(r.slot));
    ExpectPlace(GameHelper::GetPosInGameForBertahan(f.x, f.y), r.defender, "defender " + std::to_string(r.slot));
  }
  // -1 and 6 sit just outside the valid slots 0 to 5 and must yield no place.
  EXPECT_EQ(GameHelper::GetDefaultPos(-1), "");
  EXPECT_EQ(GameHelper::GetDefaultPos(6), "");
  EXPECT_TRUE(game.Logged("GetDefaultPos 5"));
  EXPECT_TRUE(game.LoggedContaining("GetXInGamefromPercentage 26 result -3.3656 a "));
}

// The rows fit a linear scale with 156 as 0 and 562 as 100. 566 gives 100.98, which is cut to 100
// and kept; 566.1 gives 101.01, cut to 101, and becomes 95. Below the scale, 152 is cut to 0 but
// 151.9 reaches -1 and becomes 5.
TEST(GameHelper, PercentageRuleTruncatesThenSaturates) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float x;
    int want;
  };
  for (const Case& c :
       {Case{155, 0}, Case{152, 0}, Case{151.9f, 5}, Case{100, 5}, Case{156, 0}, Case{562, 100}, Case{566, 100},
        Case{566.1f, 95}, Case{600, 95}, Case{1e30f, 95}, Case{inf, 5}, Case{-inf, 5}, Case{std::nanf(""), 0}}) {
    EXPECT_EQ(GameHelper::GetPercentageFromX(c.x), c.want) << c.x;
  }
  EXPECT_EQ(GameHelper::GetPercentageFromY(130), 0);
  EXPECT_EQ(GameHelper::GetPercentageFromY(370), 100);
  // World z grows by 0.11 for each percent, so the -40.95 of slot 0 stands for 55 percent.
  EXPECT_FLOAT_EQ(GameHelper::GetZInGamefromPercentage(0), -47);
  EXPECT_FLOAT_EQ(GameHelper::GetZInGamefromPercentage(100), -36);
}

// A failed decode gives zero for both halves, so "12:" does not keep its 12. The log line tells a
// number that can't be read from a missing separator, and a third part is ignored.
TEST(GameHelper, DecodingTexts) {
  TestGame game;
  struct Case {
    std::string text;
    glm::vec2 want;
    const char* logLine;
  };
  const Case cases[] = {
      {"264:380.005", {264, 380.005f}, "StringToVector2  success"},
      {"1:2:3", {1, 2}, "StringToVector2  success"},
      {"abc:12", {0, 0}, "ERROR  parse"},
      {"12:", {0, 0}, "ERROR  parse"},
      {"12", {0, 0}, "StringToVector2 return defaul value "},
      {"", {0, 0}, "StringToVector2 return defaul value "},
      {"-3.5:+7", {-3.5f, 7}, "StringToVector2  success"},
  };
  for (const Case& c : cases) {
    // Without this, a success line from an earlier row could satisfy a later one.
    game.ClearLog();
    glm::vec2 got = GameHelper::StringToVector2(c.text);
    EXPECT_EQ(got, c.want) << c.text;
    EXPECT_TRUE(game.Logged("StringToVector2 " + c.text)) << c.text;
    EXPECT_TRUE(game.Logged(c.logLine)) << c.text;
  }
}

// Equality is exact on purpose: the text must hold enough digits to restore the same float, from
// 1e-7 to 123456.789. A comma would mean the locale had leaked into the number.
TEST(GameHelper, TextRoundTripsInShortestLocaleFreeForm) {
  for (float v : {264.0f, 380.005f, -3.3656f, 0.1f, 1e-7f, 123456.789f}) {
    std::string text = GameHelper::Vector2ToString(v, -v);
    glm::vec2 back = GameHelper::StringToVector2(text);
    EXPECT_EQ(back.x, v) << text;
    EXPECT_EQ(back.y, -v) << text;
    EXPECT_EQ(text.find(','), std::string::npos);
  }
  EXPECT_EQ(GameHelper::Vector2ToString(264, 380.005f), "264:380.005");
}

TEST(GameHelper, SavedPlacesAndTheirFallbacks) {
  TestGame game;
  PlayerPrefs(game.engine()).SetInt("custom_pos", 1);
  PlayerPrefs(game.engine()).SetString("char_position_2", "300.5:250");
  PlayerPrefs(game.engine()).SetString("char_position_1", "0:300");
  EXPECT_EQ(GameHelper::getPositionCard(game.engine(), 2), glm::vec2(300.5f, 250));
  // 300.5 is cut to 35 percent, nine steps of 0.1694 to the right of slot 0 at 26 percent: -3.3656
  // + 1.5246 = -1.841.
  ExpectPlace(GameHelper::getPositionCardInGame(game.engine(), 2), {-1.841f, 7, -44.47f}, "saved slot 2");
  EXPECT_TRUE(game.Logged("custom_pos 300.5:250"));

  game.ClearLog();
  // Slot 3 has nothing saved, so the decoder gives up first and the default place is taken after
  // it, in that order in the log.
  EXPECT_EQ(GameHelper::getPositionCard(game.engine(), 3), glm::vec2(191, 208.005f));
  EXPECT_TRUE(game.LoggedInOrder({"StringToVector2 return defaul value ", "failed parse the pos"}));

  game.ClearLog();
  EXPECT_EQ(GameHelper::getPositionCard(game.engine(), 1), glm::vec2(481, 380.005f))
      << "x of 0 is unusable even with a y";
  EXPECT_TRUE(game.Logged("failed parse the pos"));
}

}  // namespace
}  // namespace brawl::testing
