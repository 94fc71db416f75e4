// The coin message and the service's answer lines, written and read back as the game and the coin service do.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "protocol/coin_message.h"

namespace brawl::protocol::coin {
namespace {

// Writes coin messages and answer lines to text and parses them back, so the writer and reader are
// held to the same format. Exact strings are checked as well, because a matching mistake on both
// sides would survive a round trip. Malformed messages give no value, while an unrecognised answer
// still gives a result that carries the line.
TEST(CoinMessageTest, MessagesReadBackAsTheirThreeNumbers) {
  for (const CoinMessage m : {CoinMessage{123, 50, 0}, CoinMessage{INT_MIN, INT_MAX, -1}, CoinMessage{0, 0, 0}}) {
    const std::string text = WriteMessage(m);
    EXPECT_LE(text.size(), kMaxMessage) << text;
    EXPECT_EQ(ReadMessage(text), m) << text;
  }
  EXPECT_EQ(WriteMessage({123, 50, 0}), "123:50:0");
  EXPECT_EQ(WriteMessage({INT_MIN, INT_MAX, -1}), "-2147483648:2147483647:-1");
}

TEST(CoinMessageTest, OnlyThreeDecimalFieldsAreAMessage) {
  EXPECT_EQ(ReadMessage("7:50:0\n"), (CoinMessage{7, 50, 0}));
  EXPECT_EQ(ReadMessage("7:50:0\r\n"), (CoinMessage{7, 50, 0}));
  // One line end is tolerated, but not two, nor signs, spaces or empty fields. 2147483648 is one
  // more than a 32-bit int can hold, so it is refused rather than wrapped.
  for (const char* bad : {"", "7:50", "7:50:0:0", "7::0", "+7:50:0", " 7:50:0", "7:50:0 ", "7:50:0\n\n", "7:5e1:0",
                          "2147483648:50:0", "7:50:-", "0x7:50:0"})
    EXPECT_EQ(ReadMessage(bad), std::nullopt) << bad;
}

TEST(CoinMessageTest, AnswersReadBackAsTheirKind) {
  EXPECT_EQ(WriteCredited(50, 123, 350), "OK credited 50 to 123 balance 350\n");
  EXPECT_EQ(ReadAnswer(WriteCredited(50, 123, 350)), (CoinAnswer{CoinAnswer::Kind::Credited, 50, 123, 350, ""}));
  EXPECT_EQ(ReadAnswer(WriteCredited(-50, INT_MIN, INT_MAX)),
            (CoinAnswer{CoinAnswer::Kind::Credited, -50, INT_MIN, INT_MAX, ""}));
  EXPECT_EQ(WriteRefused("busy, try again"), "REFUSED busy, try again\n");
  EXPECT_EQ(ReadAnswer(WriteRefused("busy, try again")),
            (CoinAnswer{CoinAnswer::Kind::Refused, 0, 0, 0, "busy, try again"}));
  // A refusal with no reason is still a refusal, with empty text.
  EXPECT_EQ(ReadAnswer("REFUSED\r\n"), (CoinAnswer{CoinAnswer::Kind::Refused, 0, 0, 0, ""}));
  // Anything else is kept as the line it was, without its line end.
  for (const std::string line : {"OK credited 50 to 123 balance 350 more", "OK credited 50 to 123", "hello",
                                 "OK credited 1234567890123 to 1 balance 1", ""})
    EXPECT_EQ(ReadAnswer(line + "\n"), (CoinAnswer{CoinAnswer::Kind::Unreadable, 0, 0, 0, line})) << line;
}

}  // namespace
}  // namespace brawl::protocol::coin
