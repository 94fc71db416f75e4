// The coin reward channel against a real TCP service on loopback.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "rewards_fixture.h"
#include "tcp_listener.h"

namespace brawl::testing {
namespace {

using Part = TcpListener::Part;

TEST(CoinChannel, SendsExactlyTheRewardMessageAndLogsTheExchange) {
  struct Case {
    int storedId;  // 0: none stored
    const char* bytes;
  };
  for (Case c : {Case{123, "123:50:0"}, Case{0, "0:50:0"}}) {
    SCOPED_TRACE(c.bytes);
    TcpListener service(Part::AnswerAndClose, "OK credited 50 to 123 balance 350");
    RewardsFixture f(service.port());
    if (c.storedId) f.SetPlayer(c.storedId);
    ASSERT_TRUE(SendCoinReward(f.game.engine()));
    ASSERT_TRUE(f.RunUntilLogged("done send and recv"));
    EXPECT_EQ(service.received(), std::vector<std::string>{c.bytes});
    EXPECT_TRUE(f.game.LoggedInOrder({"UTCP SendMessage", "ConnectToTCP",
                                      std::string("Client sent his message - should be received by server -> ") + c.bytes,
                                      c.bytes, "server message received as: OK credited 50 to 123 balance 350",
                                      "done send and recv"}));
  }
}

TEST(CoinChannel, ServiceThatClosesWithoutAnsweringEndsAtTheFirstRead) {
  TcpListener service(Part::CloseSilently);
  RewardsFixture f(service.port());
  f.SetPlayer(7);
  f.channel->SendMessage(7, 50, 0);
  ASSERT_TRUE(f.RunUntilLogged("done send and recv"));
  EXPECT_FALSE(f.game.LoggedContaining("server message received as: "));
  EXPECT_EQ(service.received(), std::vector<std::string>{"7:50:0"});
}

TEST(CoinChannel, AnswerHeldOpenEndsAtTheReadTimeOutWhileFramesGoOn) {
  TcpListener service(Part::AnswerAndHold, "OK");
  RewardsFixture f(service.port());
  f.game->Service<CoinServiceSettings>().tcp.readTimeoutMs = 300;
  f.channel->SendMessage(5, 50, 0);
  ASSERT_TRUE(f.RunUntilLogged("server message received as: OK"));
  const double framesAtAnswer = f.game->time().unscaledTime();
  ASSERT_TRUE(f.RunUntilLogged("Error reading data from"));
  // The game kept its frames while the exchange waited in its second read.
  EXPECT_GT(f.game->time().unscaledTime(), framesAtAnswer);
  EXPECT_FALSE(f.game.Logged("done send and recv"));
  // A later grant has its own connection and thread.
  f.channel->SendMessage(5, 50, 0);
  ASSERT_TRUE(f.RunUntil([&] { return f.game.CountLogged("Error reading data from") == 2; }));
  EXPECT_EQ(service.connections(), 2);
}

TEST(CoinChannel, UnreachableServiceIsASocketErrorAndTheSecondMessageSaysSo) {
  RewardsFixture f(ClosedLoopbackPort());
  f.SetPlayer(9);
  f.gm->DisplayMessage(kRewardMessage);
  f.channel->SendMessage(9, 50, 0);
  ASSERT_TRUE(f.RunUntil([&] { return f.game.LoggedContaining("Socket exception: "); }));
  ASSERT_TRUE(f.RunUntil([&] { return f.Message().find(kCoinsNotDelivered) != std::string::npos; }));
  // Both messages stand: the reward and that it could not be delivered.
  EXPECT_EQ(f.Message(), std::string(kRewardMessage) + "\n" + kCoinsNotDelivered);
  EXPECT_FALSE(f.game.LoggedContaining("Client sent his message"));
}

TEST(CoinChannel, TwoGrantsAtOnceUseTwoConnections) {
  TcpListener service(Part::AnswerAndClose, "OK");
  RewardsFixture f(service.port());
  f.channel->SendMessage(123, 50, 0);
  f.channel->SendMessage(123, 50, 0);
  ASSERT_TRUE(f.RunUntil([&] { return f.game.CountLogged("done send and recv") == 2; }));
  EXPECT_EQ(service.connections(), 2);
  EXPECT_EQ(service.received(), (std::vector<std::string>{"123:50:0", "123:50:0"}));
  EXPECT_EQ(f.Message(), "");  // nothing to tell when both were sent
}

TEST(CoinChannel, HostDefaultsToTheGameServersHost) {
  EXPECT_EQ(HostOfUrl("http://game.example:3000"), "game.example");
  EXPECT_EQ(HostOfUrl("http://[::1]:3000/x"), "::1");
  EXPECT_EQ(HostOfUrl("https://10.0.0.2"), "10.0.0.2");
  RewardsFixture f;
  f.game->Service<CoinServiceSettings>().host.clear();
  f.game->Service<HttpClient>().SetBaseUrl("http://localhost:3000");
  EXPECT_EQ(f.channel->host(), "localhost");
  f.game->Service<CoinServiceSettings>().host = "coins.example";
  EXPECT_EQ(f.channel->host(), "coins.example");
}

// Run by the test below as a program of its own: it starts an exchange and exits while that still waits.
TEST(CoinChannel, DISABLED_ExitWithAnExchangeWaiting) {
  const char* port = std::getenv("BRAWL_TEST_COIN_PORT");
  if (!port) GTEST_SKIP() << "run by ProgramExitsWhileAnExchangeStillWaits";
  RewardsFixture f(std::atoi(port));
  f.game->Service<CoinServiceSettings>().tcp.readTimeoutMs = 120000;
  f.channel->SendMessage(1, 50, 0);
  const bool sent = f.RunUntil([&] { return f.game.LoggedContaining("Client sent his message"); });
  std::exit(sent ? 42 : 3);  // the exchange is still in its read; 42 says this scenario ran
}

TEST(CoinChannel, ProgramExitsWhileAnExchangeStillWaits) {
  // A service that accepts (the kernel does, from the backlog) and never answers; no thread of ours serves it.
  int port = 0;
  int service = ListeningSocket(port);
  ASSERT_GE(service, 0);
  const std::string portEnv = "BRAWL_TEST_COIN_PORT=" + std::to_string(port);
  std::vector<std::string> args = {"/proc/self/exe", "--gtest_filter=CoinChannel.DISABLED_ExitWithAnExchangeWaiting",
                                   "--gtest_also_run_disabled_tests"};
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  envp.push_back(const_cast<char*>(portEnv.c_str()));
  envp.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  ASSERT_EQ(::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(service);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 42);
  // Well before the exchange's read time-out of two minutes.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

}  // namespace
}  // namespace brawl::testing
