// The coin service over real TCP: the reward size, the daily cap, refusals with a reason line.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fixture.h"

namespace brawl::testing {
namespace {

using CoinService = ServerTest;

std::string sid(int id) { return std::to_string(id); }

// Counts the ledger entries booked as rewards for one player, so a test can check the ledger as
// well as the balance.
std::int64_t reward_rows(store::Store& s, int player_id) {
  auto tx = s.begin(store::Mode::Read);
  return tx->query("SELECT COUNT(*) FROM ledger WHERE player_id = $1 AND reason = 'reward'", {std::int64_t{player_id}})
      .at(0)
      .i(0);
}

TEST_F(CoinService, CreditsTheRewardAndAnswersOneLine) {
  Account a = srv().signup();
  std::string answer = srv().coin(sid(a.id) + ":50:0");
  EXPECT_EQ(answer, "OK credited 50 to " + sid(a.id) + " balance 350\n");
  // A new account starts with 300 coins, so one reward makes 350.
  EXPECT_EQ(coin_of(a.id), 350);
  EXPECT_EQ(reward_rows(srv().store(), a.id), 1);
}

TEST_F(CoinService, RefusesAnyAmountButTheRewardSize) {
  Account a = srv().signup();
  // One coin to either side of the reward, nothing, a negative amount and a large one.
  for (const char* amount : {"51", "49", "0", "-50", "5000"}) {
    std::string answer = srv().coin(sid(a.id) + ":" + amount + ":0");
    // rfind with position 0 looks only at the start, so this is a prefix test.
    EXPECT_EQ(answer.rfind("REFUSED amount", 0), 0u) << amount << ": " << answer;
    EXPECT_EQ(answer.back(), '\n');
  }
  EXPECT_EQ(coin_of(a.id), 300);
  EXPECT_EQ(reward_rows(srv().store(), a.id), 0);
}

TEST_F(CoinService, RefusesTheRewardPastTheDailyCapUntilTheNextDay) {
  Account a = srv().signup();
  // Uses up the day's 20 rewards, so the next one is the first over the cap.
  for (int k = 0; k < 20; ++k) ASSERT_EQ(srv().coin(sid(a.id) + ":50:0").rfind("OK", 0), 0u) << "reward " << k + 1;
  std::string answer = srv().coin(sid(a.id) + ":50:0");
  EXPECT_EQ(answer.rfind("REFUSED daily reward limit", 0), 0u) << answer;
  EXPECT_EQ(coin_of(a.id), 300 + 20 * 50);
  // Moves the server's clock on by a full day, which makes the player eligible again.
  srv().advance_clock(24 * 3600);
  EXPECT_EQ(srv().coin(sid(a.id) + ":50:0").rfind("OK", 0), 0u);
  expect_ledger_matches_balances(srv().store());
}

TEST_F(CoinService, AUserLoseTakesNoCoinsFromAnyone) {
  Account a = srv().signup(), b = srv().signup();
  // The third field names a second player, yet only the first balance changes: 300 + 50 for one,
  // still 300 for the other.
  EXPECT_EQ(srv().coin(sid(a.id) + ":50:" + sid(b.id)).rfind("OK", 0), 0u);
  EXPECT_EQ(coin_of(a.id), 350);
  EXPECT_EQ(coin_of(b.id), 300);
}

TEST_F(CoinService, MalformedMessagesAreRefusedWithAReason) {
  Account a = srv().signup();
  const std::vector<std::string> bad = {
      "",           "abc",    sid(a.id) + ":50",     sid(a.id) + ":50:0:0", ":50:0",  "1:5 0:0",
      "99999:50:0", "0:50:0", std::string(200, '7'), sid(a.id) + ":50:x",   "-1:50:0"};
  for (const auto& m : bad) {
    std::string answer = srv().coin(m);
    EXPECT_EQ(answer.rfind("REFUSED ", 0), 0u) << "'" << m << "' -> " << answer;
    // "REFUSED " and the line end make 9 characters, so anything longer carries a reason.
    EXPECT_GT(answer.size(), 9u);
  }
  EXPECT_EQ(coin_of(a.id), 300);
  // A hand-typed line end is tolerated.
  EXPECT_EQ(srv().coin(sid(a.id) + ":50:0\n").rfind("OK", 0), 0u);
}

TEST_F(CoinService, ConcurrentRewardsNeverPassTheCap) {
  Account a = srv().signup();
  // 15 of the 20 rewards are spent in sequence, which leaves 5 for the 12 senders that then
  // compete. Exactly 5 may succeed; a cap check made apart from the booking could let more
  // through.
  for (int k = 0; k < 15; ++k) ASSERT_EQ(srv().coin(sid(a.id) + ":50:0").rfind("OK", 0), 0u);
  std::vector<std::thread> senders;
  std::atomic<int> ok{0};
  for (int k = 0; k < 12; ++k) senders.emplace_back([&] { ok += srv().coin(sid(a.id) + ":50:0").rfind("OK", 0) == 0; });
  for (auto& t : senders) t.join();
  EXPECT_EQ(ok.load(), 5);
  EXPECT_EQ(reward_rows(srv().store(), a.id), 20);
}

TEST_F(CoinService, ConnectionsThatNeverSendLockNobodyOut) {
  Account a = srv().signup();
  std::vector<int> hogs;
  for (int k = 0; k < 100; ++k) {  // more than one address may hold
    const int fd = connect_to(srv().coin_port());
    ASSERT_GE(fd, 0);
    hogs.push_back(fd);
  }
  for (int k = 0; k < 3; ++k) EXPECT_EQ(srv().coin(sid(a.id) + ":50:0").rfind("OK", 0), 0u) << k;
  // Zeroed, and one byte is kept out of recv, so the text is always terminated.
  char buf[64] = {};
  // hogs[0] connected first, so it is the one expected to be turned away.
  ASSERT_GT(::recv(hogs[0], buf, sizeof buf - 1, 0), 0);
  EXPECT_EQ(std::string(buf), "REFUSED busy, try again\n") << "the oldest waiting connection gave way";
  for (int fd : hogs) ::close(fd);
}

}  // namespace
}  // namespace brawl::testing
