// Replays and revenge on a real brawl-server: the attacker fights a battle, its result is reported and its replay
// uploaded; the defender lists and fetches it, watches it (the window is handed the very replay), takes revenge
// from the history, and both battles' coins are right on the server.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "account/game_manager.h"
#include "account/pref_keys.h"
#include "app/autoplay_battle.h"
#include "battle/battle_recorder.h"
#include "battle/replay_watch.h"
#include "support/program_run.h"
#include "content/menu/history_screen.h"
#include "content/menu/menu_scene.h"
#include "e2e/fetch.h"
#include "e2e/game_run.h"
#include "gateway/replay_uploads.h"
#include "gateway/server_api.h"
#include "map/history.h"
#include "map/history_news.h"
#include "platform/net/http_client.h"
#include "platform/net/web_request.h"
#include "platform/store/player_prefs.h"
#include "protocol/replay.h"

namespace brawl {
namespace {

using testing::Fetch;
using testing::GameRun;
using testing::ServerProcess;

struct Player2 {
  GameRun run;
  std::filesystem::path shelf;
  int id = 0;
  Player2(const std::string& url, std::uint64_t seed, const std::string& name) : run(url, seed) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "brawl-e2e-shelf-XXXXXX").string();
    shelf = ::mkdtemp(tmpl.data());
    run.engine().EmplaceService<ReplayShelf>().dir = shelf;
    std::string why;
    EXPECT_TRUE(run.SignUp(name, why)) << why;
    id = PlayerPrefs(run.engine()).GetInt(keys::kPlayerId);
    EXPECT_TRUE(app::FillSquadIfEmpty(run.engine(), why)) << why;
  }
  ~Player2() {
    std::error_code ec;
    std::filesystem::remove_all(shelf, ec);
  }
  Engine& e() { return run.engine(); }
  int Coins() { return FromJson<Player>(Fetch(e(), ServerApi::GetPlayer(e(), id))).coin; }
  // Fights the battle scene to its report, then waits for the replay's upload.
  int Fight() {
    app::BattleReport report;
    std::string why;
    EXPECT_TRUE(app::FightBattle(e(), report, 600, why)) << why;
    EXPECT_TRUE(report.reported);
    for (int i = 0; i < 20000; ++i) {
      auto entries = replay_uploads::Entries(e());
      if (!entries.empty() && (entries.back().status == 'u' || entries.back().status == 'x') &&
          replay_uploads::InFlight(e()) == 0)
        break;
      app::PumpFrame(e());
    }
    return report.outcome == "won" ? 1 : 0;
  }
  // Back on the menu, with the history screen's lists in.
  HistoryLoader& Menu() {
    e().LoadScene(kMenuScene);
    HistoryLoader* loader = nullptr;
    DefenceNews* news = nullptr;
    for (int i = 0; i < 20000; ++i) {
      app::PumpFrame(e());
      loader = e().FindObjectOfType<HistoryLoader>();
      news = e().FindObjectOfType<DefenceNews>();
      if (loader && news && loader->finished() && loader->replaysFinished() && news->decided() &&
          e().Service<HttpClient>().inFlight() == 0)
        break;
    }
    return *loader;
  }
};

std::string FileText(const std::string& file) {
  std::ifstream in(file);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ReplaysEndToEnd, TheDefenderWatchesTheAttackAndTakesRevenge) {
  ServerProcess server;
  ASSERT_TRUE(server.ready());
  // Seed 4: a battle the attacker wins, so the defence is lost and told.
  Player2 attacker(server.url(), 4, "Penyerang");
  ASSERT_GT(attacker.id, 0);
  Player2 defender(server.url(), 11, "Bertahan");
  ASSERT_GT(defender.id, 0);
  const int a0 = attacker.Coins(), d0 = defender.Coins();

  // The attacker picks the defender (as a revenge or a random pick stores them) and fights.
  GameManager::instance(attacker.e())->SetGameMode(keys::kModeRandom);
  PlayerPrefs(attacker.e()).SetInt(keys::kLastSelectedSchoolPlayerId, defender.id);
  const int first = attacker.Fight();
  auto uploads = replay_uploads::Entries(attacker.e());
  ASSERT_EQ(uploads.size(), 1u);
  ASSERT_EQ(uploads[0].status, 'u');
  ASSERT_GT(uploads[0].replayId, 0);
  const std::string uploaded = FileText(uploads[0].file);
  const int a1 = attacker.Coins(), d1 = defender.Coins();
  EXPECT_EQ(a1 - a0, first ? 100 : -50);
  EXPECT_EQ(d1 - d0, first ? -50 : 25);

  // The defender's next start: the list names the battle with what it moved for them, the row offers Watch and
  // Revenge, and a lost defence is told once.
  HistoryLoader& history = defender.Menu();
  ASSERT_TRUE(history.replays.has_value());
  ASSERT_EQ(history.replays->size(), 1u);
  const ReplayEntry entry = history.replays->front();
  EXPECT_EQ(entry.id, uploads[0].replayId);
  EXPECT_EQ(entry.history_id, uploads[0].historyId);
  EXPECT_EQ(entry.penyerang_id, attacker.id);
  EXPECT_EQ(entry.bertahan_id, defender.id);
  EXPECT_EQ(entry.result, first);
  EXPECT_EQ(entry.coins, d1 - d0);
  HistoryHelper* row = nullptr;
  for (HistoryHelper* h : history.rows())
    if (h->battle.id == entry.history_id) row = h;
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->replayId, entry.id);
  EXPECT_TRUE(row->watchButton->activeSelf());
  EXPECT_TRUE(row->revengeButton->activeSelf());
  auto* news = defender.e().FindObjectOfType<DefenceNews>();
  ASSERT_NE(news, nullptr);
  EXPECT_EQ(news->told().has_value(), first == 1);
  if (first) {
    EXPECT_TRUE(defender.e().Find(menu::kDefencePanel)->activeSelf());
    EXPECT_EQ(defender.e().Find(menu::kDefenceText)->GetComponent<Text>()->text,
              "Your squad was attacked by Penyerang, \u221250 coins");
  }

  // Watch: the window is handed the same replay the attacker's device recorded.
  history.Watch(*row);
  auto& watched = defender.e().Service<battle::ReplayWatchRequest>().replay;
  for (int i = 0; i < 20000 && !watched; ++i) app::PumpFrame(defender.e());
  ASSERT_TRUE(watched.has_value());
  std::string why;
  auto recorded = protocol::ReadReplay(uploaded, why);
  ASSERT_TRUE(recorded) << why;
  EXPECT_EQ(protocol::WriteReplay(*watched), protocol::WriteReplay(*recorded));
  EXPECT_EQ(watched->deaths, recorded->deaths);
  watched.reset();

  // Revenge from the row: the attack on the attacker, settled as the server's rules say.
  ASSERT_EQ(history.Revenge(*row), RevengeStart::Started);
  const int second = defender.Fight();
  auto theirs = replay_uploads::Entries(defender.e());
  ASSERT_EQ(theirs.size(), 1u);
  EXPECT_EQ(theirs[0].status, 'u');
  const int a2 = attacker.Coins(), d2 = defender.Coins();
  EXPECT_EQ(d2 - d1, second ? 100 : -50);
  EXPECT_EQ(a2 - a1, second ? -50 : 25);
  auto list = JsonHelper::FromJson<ReplayEntry>(Fetch(attacker.e(), ServerApi::ReplayList(attacker.e())));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].penyerang_id, defender.id);  // newest first
  EXPECT_EQ(list[0].coins, a2 - a1);
  EXPECT_EQ(list[1].coins, a1 - a0);

#ifdef BRAWL_PROGRAM
  // The operator's batch check of both uploads replays them to what was recorded and reported: both agree, and
  // nothing is left unchecked.
  const testing::ProgramRun check = testing::RunBrawl("replay --check-server " + server.url() + " --jobs 2");
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_FALSE(check.Has("no replay waits")) << check.output;
  const testing::ProgramRun again = testing::RunBrawl("replay --check-server " + server.url());
  EXPECT_EQ(again.status, 0) << again.output;
  EXPECT_TRUE(again.Has("no replay waits for a check")) << again.output;
#endif
}

}  // namespace
}  // namespace brawl
