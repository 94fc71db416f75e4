// Nothing a player earns is lost: a real brawl-server whose sessions lapse, that stops in the middle of a
// battle and comes back, and whose coin service refuses rewards. Every coin the player won ends on the
// server, the device's mirror agrees with it, and every message said what really happened.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <thread>

#include "account/game_manager.h"
#include "account/pref_keys.h"
#include "protocol/records.h"
#include "account/result_outbox.h"
#include "gateway/server_api.h"
#include "app/autoplay_battle.h"
#include "battle/spawner.h"
#include "e2e/fetch.h"
#include "e2e/game_run.h"
#include "platform/net/web_request.h"
#include "platform/store/player_prefs.h"
#include "rewards/utcp.h"
#include "support/scratch.h"

namespace brawl {
namespace {

using testing::Fetch;
using testing::GameRun;
using testing::TempDir;

// A brawl-server on fixed ports and one database file, which the test can stop and start again.
class Server {
 public:
  explicit Server(std::vector<std::string> args)
      : args_(std::move(args)), http_(testing::UnusedLoopbackPort()), coin_(testing::UnusedLoopbackPort()) {
    Start();
  }
  ~Server() { Stop(); }
  bool Start() {
    std::vector<std::string> a = {BRAWL_SERVER_BIN,
                                  "--http-port",
                                  std::to_string(http_),
                                  "--coin-port",
                                  std::to_string(coin_),
                                  "--database",
                                  "sqlite:" + database().string(),
                                  "--password-cost",
                                  "minimum",
                                  "--no-access-log"};
    a.insert(a.end(), args_.begin(), args_.end());
    const std::string log = (dir_.path / "server.log").string();
    pid_ = ::fork();
    if (pid_ == 0) {
      int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      std::vector<char*> argv;
      for (auto& s : a) argv.push_back(s.data());
      argv.push_back(nullptr);
      ::execv(BRAWL_SERVER_BIN, argv.data());
      ::_exit(127);
    }
    // A server polled until it answers, with a bounded deadline.
    for (int i = 0; i < 400; ++i) {
      if (testing::LoopbackPortAccepts(http_)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int st = 0;
    ::waitpid(pid_, &st, 0);
    pid_ = -1;
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(http_); }
  int coinPort() const { return coin_; }
  std::filesystem::path database() const { return dir_.path / "server.db"; }
  // Runs SQL on the server's database (what time would do to it: lapsed sessions).
  void Sql(const std::string& sql) {
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(database().c_str(), &h), SQLITE_OK);
    sqlite3_busy_timeout(h, 5000);
    EXPECT_EQ(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(h);
    sqlite3_close(h);
  }

 private:
  TempDir dir_{"brawl-e2e-lost-"};
  std::vector<std::string> args_;
  int http_, coin_;
  pid_t pid_ = -1;
};

long Now() {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

enum class Event {
  SessionLapsedKnown,    // the player comes back after the session's lifetime, which the device knows
  SessionLapsedUnknown,  // the server dropped the session without the device knowing
  ServerRestartsMidBattle,
  Reward,
};

struct Case {
  const char* what;
  std::vector<std::string> serverArgs;
  Event event;
  std::string message;  // what the message panel says at the end
  bool resultCounted;   // the battle's result moved the player's coins on the server
};

TEST(NothingEarnedIsLost, EveryCoinWonIsOnTheServerAndEveryMessageSaysWhatHappened) {
  const std::string refused = std::string(kCoinsRefusedPrefix) + "daily reward limit of 0 reached";
  const std::string notCounted = std::string(outbox::kDroppedPrefix) + outbox::kExpiredReason + ".";
  const std::vector<Case> cases = {
      // A short lifetime; its end is brought forward in the server's database rather than waited for.
      {"short session, lapsed while away", {"--session-ttl", "300"}, Event::SessionLapsedKnown, "", true},
      {"session dropped by the server unnoticed",
       {"--session-ttl", "300"},
       Event::SessionLapsedUnknown,
       notCounted,
       false},
      {"server stopped mid-battle and started again",
       {},
       Event::ServerRestartsMidBattle,
       outbox::kDeliveredMessage,
       true},
      {"reward within the daily cap", {}, Event::Reward, kRewardMessage, false},
      {"zero reward cap", {"--daily-reward-cap", "0"}, Event::Reward, refused, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Server server(c.serverArgs);
    GameRun run(server.url(), 11);
    Engine& e = run.engine();
    e.Service<CoinServiceSettings>().host = "127.0.0.1";
    e.Service<CoinServiceSettings>().port = server.coinPort();
    std::string why;
    ASSERT_TRUE(run.SignUp("Pendekar", why)) << why;
    ASSERT_TRUE(app::FillSquadIfEmpty(e, why)) << why;
    GameManager* gm = GameManager::instance(e).get();
    ASSERT_NE(gm, nullptr);
    const int me = gm->getPlayerId();
    auto serverCoin = [&] { return FromJson<Player>(Fetch(e, ServerApi::GetPlayer(e, me))).coin; };
    auto pumpUntil = [&](const std::function<bool()>& done) {
      for (int i = 0; i < 20000; ++i) {
        if (done()) return true;
        app::PumpFrame(e);
      }
      return done();
    };
    const int before = serverCoin();
    gm->HideMessage();

    if (c.event == Event::Reward) {
      ASSERT_TRUE(SendCoinReward(e));
      ASSERT_TRUE(pumpUntil([&] { return !gm->messageText->text.empty(); }));
      EXPECT_EQ(gm->messageText->text, c.message);
      gm->RefreshPlayerInfo();
      ASSERT_TRUE(pumpUntil([&] { return !gm->refreshing(); }));
      EXPECT_EQ(serverCoin(), before + (c.message == kRewardMessage ? 50 : 0));
      EXPECT_EQ(PlayerPrefs(e).GetInt(keys::kPlayerCoin), serverCoin());
      continue;
    }

    if (c.event == Event::SessionLapsedKnown || c.event == Event::SessionLapsedUnknown)
      server.Sql("UPDATE sessions SET expires_at = 1 WHERE player_id = " + std::to_string(me));
    if (c.event == Event::SessionLapsedKnown)
      PlayerPrefs(e).SetString(keys::kSessionExpiresAt, std::to_string(Now() - 1));
    int opponent = 0;
    ASSERT_TRUE(app::PickRandomOpponent(e, opponent, why)) << why;
    int hook = 0;
    if (c.event == Event::ServerRestartsMidBattle) {
      // The server goes away once the defenders are on the field.
      hook = e.AddFramePump([&] {
        Spawner* s = Spawner::instance(e).get();
        if (s && !s->listPenyerang->empty()) {
          server.Stop();
          e.RemoveHook(hook);
        }
      });
    }
    app::BattleReport report;
    const bool taken = app::FightBattle(e, report, 600, why);
    ASSERT_TRUE(report.fought) << why;
    EXPECT_EQ(taken, c.event == Event::SessionLapsedKnown) << why;
    if (c.event == Event::ServerRestartsMidBattle) {
      EXPECT_FALSE(report.reported);
      EXPECT_EQ(gm->messageText->text, outbox::kKeptMessage);
      ASSERT_EQ(gm->pendingResults(), 1);
      ASSERT_TRUE(server.Start());
      gm->RetryPendingResults();
      ASSERT_TRUE(pumpUntil([&] { return !gm->deliveringResults() && gm->pendingResults() == 0; }));
    } else {
      ASSERT_TRUE(pumpUntil([&] { return !gm->deliveringResults() && !gm->refreshing(); }));
    }
    EXPECT_EQ(gm->pendingResults(), 0);
    EXPECT_EQ(gm->messageText->text, c.message);

    const int after = serverCoin();
    EXPECT_EQ(after != before, c.resultCounted) << before << " -> " << after;
    auto history = JsonHelper::FromJson<History>(Fetch(e, ServerApi::History(e)));
    const bool inHistory = !history.empty() && history[0].penyerang_id == me;
    EXPECT_EQ(inHistory, c.resultCounted);
    if (inHistory) {
      EXPECT_EQ(history[0].result, report.outcome == "won" ? 1 : 0);
    }
    gm->RefreshPlayerInfo();
    ASSERT_TRUE(pumpUntil([&] { return !gm->refreshing(); }));
    EXPECT_EQ(PlayerPrefs(e).GetInt(keys::kPlayerCoin), after);
  }
}

}  // namespace
}  // namespace brawl
