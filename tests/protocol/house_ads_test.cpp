// The house-ad answer as the server writes it and the game reads it; the refusal body of the endpoints and the ads.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/net/json_mapper.h"
#include "protocol/house_ads.h"
#include "protocol/refusal.h"

namespace brawl::protocol {
namespace {

TEST(HouseAdAnswerTest, AnswersReadBackAsWritten) {
  // The body carries an em dash as its three UTF-8 bytes, to show that the writer passes such text
  // through unescaped.
  const house_ads::HouseCreative c{"house-map", "Conquer the map", "Attack a school \xE2\x80\x94 and keep it.", 7};
  const std::string fill = house_ads::WriteAnswer(c);
  // The expected text is cut into three literals because a raw string does not process escapes:
  // the dash bytes stand in an ordinary literal between two raw ones.
  EXPECT_EQ(fill, R"({"fill":true,"creative":{"id":"house-map","title":"Conquer the map","body":"Attack a school )"
                  "\xE2\x80\x94"
                  R"( and keep it.","seconds":7}})");
  std::string why;
  EXPECT_EQ(house_ads::ReadAnswer(fill, why), c);

  EXPECT_EQ(house_ads::WriteAnswer(std::nullopt), R"({"fill":false})");
  // Having no ad is an answer of its own: the reader returns nothing and gives the cause through
  // `why`.
  EXPECT_EQ(house_ads::ReadAnswer(house_ads::WriteAnswer(std::nullopt), why), std::nullopt);
  EXPECT_EQ(why, "No fill");
}

TEST(HouseAdAnswerTest, ALengthOutsideOneToSixtySecondsPlaysTheDefault) {
  std::string why;
  // Each value is spliced in as a bare JSON number. 1e300 fits no int, so its range has to be
  // checked before it is converted.
  for (const char* seconds : {"0", "61", "-3", "1e300"}) {
    auto c = house_ads::ReadAnswer(std::string(R"({"fill":true,"creative":{"seconds":)") + seconds + "}}", why);
    ASSERT_TRUE(c) << seconds << ": " << why;
    EXPECT_EQ(c->seconds, house_ads::HouseCreative{}.seconds) << seconds;
  }
  // The fraction is dropped, not rounded: 60.9 becomes 60 and stays within the limit.
  EXPECT_EQ(house_ads::ReadAnswer(R"({"fill":true,"creative":{"seconds":60.9}})", why)->seconds, 60);
}

TEST(RefusalTest, TheReasonReadsBackAsWritten) {
  // A quote and a newline would break the JSON text if they were not escaped.
  for (const std::string reason : {"missing field email", "say \"no\"\n", ""}) {
    const std::string body = WriteRefusal(reason);
    EXPECT_EQ(ReadRefusal(body), reason) << body;
  }
  EXPECT_EQ(WriteRefusal("internal error"), R"({"error":"internal error"})");
  // JSON without a textual `error` reads as an empty reason, the same result as an empty reason
  // that was really sent. Text that is not JSON throws instead.
  EXPECT_EQ(ReadRefusal(R"({"fill":false})"), "");
  EXPECT_EQ(ReadRefusal(R"({"error":5})"), "");
  EXPECT_EQ(ReadRefusal("[]"), "");
  EXPECT_THROW(ReadRefusal("<html>busy</html>"), JsonMappingError);
}

}  // namespace
}  // namespace brawl::protocol
