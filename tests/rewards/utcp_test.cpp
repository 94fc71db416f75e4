// The coin reward channel against a real TCP service on loopback.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "collection/audio_helper.h"
#include "platform/render/audio_source.h"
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
  // The second case stores no player id; the channel still sends, and the message then names
  // player 0.
  for (Case c : {Case{123, "123:50:0"}, Case{0, "0:50:0"}}) {
    SCOPED_TRACE(c.bytes);
    TcpListener service(Part::AnswerAndClose, "OK credited 50 to 123 balance 350");
    RewardsFixture f(service.port());
    if (c.storedId) f.SetPlayer(c.storedId);
    ASSERT_TRUE(SendCoinReward(f.game.engine()));
    ASSERT_TRUE(f.RunUntilLogged("done send and recv"));
    // The worker records the message before it answers, so the slot is already filled once the
    // client has logged the end of its exchange.
    EXPECT_EQ(service.received(), std::vector<std::string>{c.bytes});
    EXPECT_TRUE(f.game.LoggedInOrder(
        {"UTCP SendMessage", "ConnectToTCP",
         std::string("Client sent his message - should be received by server -> ") + c.bytes, c.bytes,
         "server message received as: OK credited 50 to 123 balance 350", "done send and recv"}));
  }
}

// The listener closes the connection without sending a byte, so the client's first read meets the
// end of the stream. That still counts as a finished exchange, but no answer text may be logged.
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
  // The listener sends OK and then keeps the socket open, so the read after the answer can end
  // only by time-out. 300 ms keeps that wait short.
  f.game->Service<CoinServiceSettings>().tcp.readTimeoutMs = 300;
  f.channel->SendMessage(5, 50, 0);
  ASSERT_TRUE(f.RunUntilLogged("server message received as: OK"));
  const double framesAtAnswer = f.game->time().unscaledTime();
  ASSERT_TRUE(f.RunUntilLogged("Error reading data from"));
  // The game kept its frames while the exchange waited in its second read.
  EXPECT_GT(f.game->time().unscaledTime(), framesAtAnswer);
  // The exchange that timed out ends with the error line instead of the normal closing line.
  EXPECT_FALSE(f.game.Logged("done send and recv"));
  // A later grant has its own connection and thread.
  f.channel->SendMessage(5, 50, 0);
  // The count is cumulative: the first exchange logged this error once, so 2 means that the second
  // has timed out as well.
  ASSERT_TRUE(f.RunUntil([&] { return f.game.CountLogged("Error reading data from") == 2; }));
  EXPECT_EQ(service.connections(), 2);
}

TEST(CoinChannel, UnreachableServiceIsASocketErrorAndThePlayerIsToldNothingArrived) {
  // The port was bound for a moment and closed again, so connecting to it is refused at once
  // instead of waiting for a time-out.
  RewardsFixture f(ClosedLoopbackPort());
  f.SetPlayer(9);
  f.channel->SendMessage(9, 50, 0);
  ASSERT_TRUE(f.RunUntil([&] { return f.game.LoggedContaining("Socket exception: "); }));
  // Awaited apart from the log line above, so the test does not need both to appear in the same
  // frame.
  ASSERT_TRUE(f.RunUntil([&] { return !f.Message().empty(); }));
  EXPECT_EQ(f.Message(), kCoinsNotDelivered);
  EXPECT_FALSE(f.game.LoggedContaining("Client sent his message"));
}

// The player is told what the coin service said: the reward message only for a grant it confirmed; a
// refusal (or an answer that confirms something else) with its reason and the error sound; no answer as
// not known yet, with the balance fetched again.
TEST(CoinChannel, ThePlayerIsToldWhatTheServiceAnswered) {
  struct Case {
    const char* what;
    Part part;
    std::string answer;
    std::string message;
    bool errorSound;
    bool refreshAsked;
  };
  const std::string refused = kCoinsRefusedPrefix;
  // Answers appear with and without a line end. In the garbage row the escape byte comes out as a
  // space in the expected message, so a control character from the network does not reach the
  // player's screen. The last two refusals are well-formed credits that differ from the request in
  // one value: the player (999, not 123) or the amount (-50, not 50).
  const std::vector<Case> cases = {
      {"granted", Part::AnswerAndClose, "OK credited 50 to 123 balance 350\n", kRewardMessage, false, false},
      {"refused by the daily cap", Part::AnswerAndClose, "REFUSED daily reward limit of 0 reached\n",
       refused + "daily reward limit of 0 reached", true, false},
      {"garbage", Part::AnswerAndClose, "\x1b[2Jhello",
       refused + "the coin service's answer does not confirm the reward (\" [2Jhello\")", true, false},
      {"another player credited", Part::AnswerAndClose, "OK credited 50 to 999 balance 10",
       refused + "the coin service credited another player (999)", true, false},
      {"a negative amount", Part::AnswerAndClose, "OK credited -50 to 123 balance 150",
       refused + "the coin service credited -50 coins instead of 50", true, false},
      {"no answer", Part::CloseSilently, "", kCoinsUnknown, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TcpListener service(c.part, c.answer);
    RewardsFixture f(service.port());
    // The same id as in the granted answer; with another one, that row would be a credit to
    // somebody else.
    f.SetPlayer(123);
    auto& helperObject = f.game.engine().CreateObject("AudioHelper");
    auto* audio = helperObject.AddComponent<AudioHelper>();
    // The sound gets a source and a clip of its own, so isPlaying() below tells whether the error
    // sound was started.
    audio->errorAudio = f.game.engine().CreateObject("ErrorSound").AddComponent<AudioSource>();
    audio->errorAudio->clip = std::make_shared<AudioClip>(AudioClip{"Sound/error", 1.0});
    ASSERT_TRUE(SendCoinReward(f.game.engine()));
    EXPECT_EQ(f.Message(), "") << "nothing is announced before the service has answered";
    ASSERT_TRUE(f.RunUntil([&] { return !f.Message().empty(); }));
    EXPECT_EQ(f.Message(), c.message);
    EXPECT_EQ(audio->errorAudio->isPlaying(), c.errorSound);
    // The refresh flag is expected only where no answer came: the coins may or may not have been
    // credited, so the stored balance cannot be relied on.
    EXPECT_EQ(PlayerPrefs(f.game.engine()).GetInt(keys::kNeedRefresh), c.refreshAsked ? 1 : 0);
  }
}

TEST(CoinChannel, TwoGrantsAtOnceUseTwoConnections) {
  TcpListener service(Part::AnswerAndClose, "OK credited 50 to 123 balance 300");
  RewardsFixture f(service.port());
  // Both grants are sent before a frame runs, so the second does not wait for the first to finish.
  f.channel->SendMessage(123, 50, 0);
  f.channel->SendMessage(123, 50, 0);
  ASSERT_TRUE(f.RunUntil([&] { return f.game.CountLogged("done send and recv") == 2; }));
  EXPECT_EQ(service.connections(), 2);
  // The two messages are equal, so this check holds whichever connection was accepted first.
  EXPECT_EQ(service.received(), (std::vector<std::string>{"123:50:0", "123:50:0"}));
  ASSERT_TRUE(f.RunUntil([&] { return !f.Message().empty(); }));
  EXPECT_EQ(f.Message(), kRewardMessage);
}

TEST(CoinChannel, HostDefaultsToTheGameServersHost) {
  EXPECT_EQ(HostOfUrl("http://game.example:3000"), "game.example");
  // The brackets around an IPv6 address are dropped along with the port and the path.
  EXPECT_EQ(HostOfUrl("http://[::1]:3000/x"), "::1");
  EXPECT_EQ(HostOfUrl("https://10.0.0.2"), "10.0.0.2");
  RewardsFixture f;
  // With no host configured, the channel falls back to the host in the HTTP client's base URL; the
  // configured host set further down wins over it.
  f.game->Service<CoinServiceSettings>().host.clear();
  f.game->Service<HttpClient>().SetBaseUrl("http://localhost:3000");
  EXPECT_EQ(f.channel->host(), "localhost");
  f.game->Service<CoinServiceSettings>().host = "coins.example";
  EXPECT_EQ(f.channel->host(), "coins.example");
}

// Run by the test below as a program of its own: it starts an exchange and exits while that still waits.
TEST(CoinChannel, DISABLED_ExitWithAnExchangeWaiting) {
  const char* port = std::getenv("BRAWL_TEST_COIN_PORT");
  // Without the variable there is no service to connect to, so a run that merely enables disabled
  // tests skips this one.
  if (!port) GTEST_SKIP() << "run by ProgramExitsWhileAnExchangeStillWaits";
  RewardsFixture f(std::atoi(port));
  // Long enough that the read cannot time out before the program exits.
  f.game->Service<CoinServiceSettings>().tcp.readTimeoutMs = 120000;
  f.channel->SendMessage(1, 50, 0);
  const bool sent = f.RunUntil([&] { return f.game.LoggedContaining("Client sent his message"); });
  // std::exit does not unwind the stack, so the fixture is not destroyed first and the exchange is
  // still running when the process ends. Code 3 means that the message was never logged as sent.
  std::exit(sent ? 42 : 3);  // the exchange is still in its read; 42 says this scenario ran
}

TEST(CoinChannel, ProgramExitsWhileAnExchangeStillWaits) {
  // A service that accepts (the kernel does, from the backlog) and never answers; no thread of ours serves it.
  int port = 0;
  // Gives -1 when listening fails, which the next line checks before a child is started.
  int service = ListeningSocket(port);
  ASSERT_GE(service, 0);
  const std::string portEnv = "BRAWL_TEST_COIN_PORT=" + std::to_string(port);
  // The child is this same executable, limited to the one disabled test. The pointers in argv
  // point into these strings, so args must stay unchanged until the spawn.
  std::vector<std::string> args = {"/proc/self/exe", "--gtest_filter=CoinChannel.DISABLED_ExitWithAnExchangeWaiting",
                                   "--gtest_also_run_disabled_tests"};
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The child gets the whole current environment plus the port; the array must end with a null
  // pointer, as must argv.
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  envp.push_back(const_cast<char*>(portEnv.c_str()));
  envp.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  ASSERT_EQ(::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
  int status = 0;
  // The listening socket stays open until the child has ended; closing it earlier would break the
  // connection and end the wait being tested.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(service);
  // A child killed by a signal has no exit status, so this is checked before the status is
  // compared.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 42);
  // Well before the exchange's read time-out of two minutes.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

}  // namespace
}  // namespace brawl::testing
