// A signed-up player attacks seeded defenders on a real brawl-server, in random and in school mode, headless
// to the end of the battle; the server's history, ledger and balance agree with what the game shows.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "account/game_manager.h"
#include "account/pref_keys.h"
#include "protocol/records.h"
#include "gateway/server_api.h"
#include "app/autoplay_battle.h"
#include "e2e/fetch.h"
#include "e2e/game_run.h"
#include "platform/net/web_request.h"
#include "platform/store/player_prefs.h"

namespace brawl {
namespace {

using testing::Fetch;
using testing::GameRun;
using testing::ServerProcess;

struct LedgerRow {
  int delta = 0, balance = 0;
  std::string reason;
};

// The player's latest ledger row, read from the server's database file.
LedgerRow LastLedgerRow(const std::filesystem::path& db, int player) {
  LedgerRow row;
  sqlite3* h = nullptr;
  EXPECT_EQ(sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(h, "SELECT delta, balance, reason FROM ledger WHERE player_id = ? ORDER BY id DESC LIMIT 1", -1,
                     &st, nullptr);
  sqlite3_bind_int(st, 1, player);
  if (sqlite3_step(st) == SQLITE_ROW) {
    row.delta = sqlite3_column_int(st, 0);
    row.balance = sqlite3_column_int(st, 1);
    row.reason = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
  }
  sqlite3_finalize(st);
  sqlite3_close(h);
  return row;
}

struct Attack {
  ServerProcess server;
  GameRun run{server.url(), 7};
  int me = 0;
  Attack() {
    EXPECT_TRUE(server.ready());
    std::string why;
    EXPECT_TRUE(run.SignUp("Pendekar", why)) << why;
    me = PlayerPrefs(run.engine()).GetInt(keys::kPlayerId);
    EXPECT_TRUE(app::FillSquadIfEmpty(run.engine(), why)) << why;
  }
  // Fights, then checks that the server recorded exactly what the game decided.
  void FightAndCheck(int defender, int school) {
    Engine& e = run.engine();
    app::BattleReport report;
    std::string why;
    ASSERT_TRUE(app::FightBattle(e, report, 600, why)) << why;
    EXPECT_TRUE(report.outcome == "won" || report.outcome == "lost");
    EXPECT_LT(report.gameSeconds, 240);
    EXPECT_GT(report.teams.size(), report.deaths.size());  // the winners stand
    const int result = report.outcome == "won" ? 1 : 0;

    auto history = JsonHelper::FromJson<History>(Fetch(e, ServerApi::History(e)));
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(history[0].penyerang_id, me);
    EXPECT_EQ(history[0].bertahan_id, defender);
    EXPECT_EQ(history[0].result, result);
    EXPECT_EQ(history[0].penyerang_name, "Pendekar");

    auto server = FromJson<Player>(Fetch(e, ServerApi::GetPlayer(e, me)));
    EXPECT_EQ(server.coin, PlayerPrefs(e).GetInt(keys::kPlayerCoin));
    EXPECT_EQ(server.coin, report.coinsAfter);
    const LedgerRow last = LastLedgerRow(this->server.database(), me);
    EXPECT_EQ(last.reason, result ? "attack_win" : "attack_stake");
    EXPECT_EQ(last.balance, server.coin);
    EXPECT_EQ(report.coinsAfter - report.coinsBefore, last.delta);
    if (school && result) {
      auto schools = JsonHelper::FromJson<School>(Fetch(e, ServerApi::GetSchools(e)));
      for (auto& s : schools)
        if (s.id == school) {
          EXPECT_EQ(s.player_id, me);
        }
    }
  }
};

TEST(WholeBattle, RandomOpponentBattleIsReportedAndMirrored) {
  Attack a;
  ASSERT_NE(a.me, 0);
  for (int i = 0; i < 6; ++i) EXPECT_NE(PlayerPrefs(a.run.engine()).GetInt(keys::Card(i)), 0);
  int opponent = 0;
  std::string why;
  ASSERT_TRUE(app::PickRandomOpponent(a.run.engine(), opponent, why)) << why;
  EXPECT_EQ(GameManager::instance(a.run.engine())->GetGameMode(), "random");
  // The server settles a random battle against the opponent it served this session.
  a.FightAndCheck(opponent, 0);
}

TEST(WholeBattle, SchoolBattleNamesTheSchoolAndItsOwner) {
  Attack a;
  ASSERT_NE(a.me, 0);
  Engine& e = a.run.engine();
  auto schools = JsonHelper::FromJson<School>(Fetch(e, ServerApi::GetSchools(e)));
  ASSERT_FALSE(schools.empty());
  const School target = schools.front();
  ASSERT_NE(target.player_id, a.me);
  // What pressing another player's school on the map stores.
  PlayerPrefs(a.run.engine()).SetInt(keys::kLastSelectedSchool, target.id);
  PlayerPrefs(a.run.engine()).SetInt(keys::kLastSelectedSchoolPlayerId, target.player_id);
  GameManager::instance(a.run.engine())->SetGameMode(keys::kModeSchool);
  a.FightAndCheck(target.player_id, target.id);
}

}  // namespace
}  // namespace brawl
