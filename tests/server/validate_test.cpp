// Field checks and cookie parsing, case by case.
#include <gtest/gtest.h>

#include "server/api/api.h"
#include "server/rules/validate.h"

namespace brawl {
namespace {

// Pins down which texts the number, text, position and cookie readers accept, using literal
// inputs. Valid samples are set against near misses that must be refused, and a cookie lookup that
// finds no match yields an empty string. The tests share no state, so their order does not matter.
TEST(ParseInt32, AcceptsOnlyPlainDecimalIn32Bits) {
  // An empty optional marks a refusal. Both ends of the 32-bit range must parse, while 2147483648,
  // one past the top, must be refused rather than wrapped.
  const std::vector<std::pair<std::string, std::optional<int>>> cases = {{"0", 0},
                                                                         {"42", 42},
                                                                         {"-7", -7},
                                                                         {"2147483647", 2147483647},
                                                                         {"-2147483648", INT32_MIN},
                                                                         {"2147483648", {}},
                                                                         {"", {}},
                                                                         {"-", {}},
                                                                         {"+1", {}},
                                                                         {" 1", {}},
                                                                         {"1 ", {}},
                                                                         {"1.0", {}},
                                                                         {"0x1", {}},
                                                                         {"1e3", {}},
                                                                         {"99999999999999", {}}};
  for (const auto& [text, want] : cases) EXPECT_EQ(rules::parse_int32(text), want) << "'" << text << "'";
}

TEST(CleanText, BoundsLengthAndRefusesControlsAndBrokenUtf8) {
  EXPECT_TRUE(rules::is_clean_text("Budi Santoso", 64));
  EXPECT_TRUE(rules::is_clean_text("Dési 漢字 🙂", 64));
  EXPECT_FALSE(rules::is_clean_text(std::string(65, 'a'), 64));
  // The NUL case passes its length 3, or the string would end at "a". Then come DEL, a lead byte
  // without its continuation, an overlong "/", the surrogate U+D800, U+110000 beyond the last code
  // point, and U+0085, which is well-formed UTF-8 but a control.
  for (std::string bad :
       {std::string("a\nb"), std::string("a\0b", 3), std::string("\x7f"), std::string("\xc3"), std::string("\xc0\xaf"),
        std::string("\xed\xa0\x80"), std::string("\xf4\x90\x80\x80"), std::string("\xc2\x85")})
    EXPECT_FALSE(rules::is_clean_text(bad, 64)) << testing::PrintToString(bad);
}

TEST(ParsePosition, ReadsTheFormationText) {
  EXPECT_EQ(rules::parse_position("264:380.005"), std::make_pair(264.f, 380.005f));
  EXPECT_EQ(rules::parse_position("-1.5:0"), std::make_pair(-1.5f, 0.f));
  // The nan and inf entries matter because common float parsers read them as numbers.
  for (const char* bad : {"", "12", "12:", ":3", "a:1", "1:2:3", "1:nan", "1:inf", "1 :2"})
    EXPECT_FALSE(rules::parse_position(bad)) << bad;
}

TEST(CookieValue, FindsTheSessionAmongOtherCookies) {
  EXPECT_EQ(api::cookie_value("brawl_session=abc", "brawl_session"), "abc");
  EXPECT_EQ(api::cookie_value("a=1; brawl_session=abc; b=2", "brawl_session"), "abc");
  // The name must match whole: neither a longer name ending in it nor one starting with it counts.
  EXPECT_EQ(api::cookie_value("xbrawl_session=abc", "brawl_session"), "");
  EXPECT_EQ(api::cookie_value("brawl_sessionx=abc", "brawl_session"), "");
  EXPECT_EQ(api::cookie_value("", "brawl_session"), "");
}

}  // namespace
}  // namespace brawl
