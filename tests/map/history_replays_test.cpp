// Watch and Revenge on the history rows and the lost defence told once at start, against the stub server: the
// rows match the player's replay list (and this device's own kept replays), Watch hands the fetched replay to the
// window, Revenge starts the attack on the attacker as the random opponent's attack starts.
#include <gtest/gtest.h>

#include <fstream>

#include "battle/replay_watch.h"
#include "content/menu/history_screen.h"
#include "content/menu/menu_scene.h"
#include "gateway/replay_uploads.h"
#include "map/history.h"
#include "map/history_news.h"
#include "map/map_fixture.h"
#include "map/squad_check.h"
#include "protocol/replay.h"

namespace brawl {
namespace {

using testing::MapFixture;
using testing::StubReply;

constexpr int kMe = 42;

protocol::Replay Served(int attacker, int defender, int steps) {
  protocol::Replay r;
  r.build = "test build";
  r.attackerId = attacker;
  r.defenderId = defender;
  r.result = 1;
  r.steps = steps;
  r.keys = {{steps, 0}};
  r.deaths = {{"defend", 0, 3, "fight", steps}};
  return r;
}

std::string HistoryRow(int id, int attacker, const char* attackerName, int defender, int result, const char* date) {
  return R"({"id":)" + std::to_string(id) + R"(,"penyerang_id":)" + std::to_string(attacker) + R"(,"bertahan_id":)" +
         std::to_string(defender) + R"(,"result":)" + std::to_string(result) + R"(,"date":")" + date +
         R"(","penyerang_name":")" + attackerName + R"(","bertahan_name":"B"})";
}

std::string Entry(int id, int historyId, int attacker, int defender, int school, int coins) {
  return R"({"id":)" + std::to_string(id) + R"(,"history_id":)" + std::to_string(historyId) + R"(,"penyerang_id":)" +
         std::to_string(attacker) + R"(,"bertahan_id":)" + std::to_string(defender) + R"(,"school_id":)" +
         std::to_string(school) + R"(,"result":1,"coins":)" + std::to_string(coins) +
         R"(,"date":"2026-12-25 10:00:00","penyerang_name":"Raja","bertahan_name":"Budi"})";
}

struct HistoryMenu : MapFixture {
  std::string localFile;
  explicit HistoryMenu(int told = 13) {
    SignedIn(kMe, 300);
    prefs->SetInt(keys::kDefenceTold, told);
    stub.Reply("/players/history",
               StubReply::Json(R"({"Items":[)" + HistoryRow(14, kMe, "Budi", 77, 1, "2026-12-25 10:05:00") + "," +
                               HistoryRow(13, 55, "Raja", kMe, 1, "2026-12-25 10:00:00") + "," +
                               HistoryRow(12, 55, "Raja", 77, 0, "2026-12-25 09:50:00") + "," +
                               HistoryRow(11, kMe, "Budi", 88, 0, "2026-12-25 09:40:00") + "]}"));
    stub.Reply("/replays/mine", StubReply::Json(R"({"Items":[)" + Entry(31, 14, kMe, 77, 0, 100) + "," +
                                                Entry(30, 13, 55, kMe, 3, -50) + "]}"));
    stub.Reply("/replays/31", StubReply::Json(protocol::WriteReplay(Served(kMe, 77, 1200))));
    stub.Reply("/replays/30", StubReply::Json(protocol::WriteReplay(Served(55, kMe, 800))));
    // Battle 11 was a random attack of this device whose replay the server never took: it is on the shelf.
    localFile = (dir / "local.json").string();
    std::ofstream(localFile) << protocol::WriteReplay(Served(kMe, 0, 600));
    const long settled = *ParseHistoryDate("2026-12-25 09:40:00") + 3;
    prefs->SetString(replay_uploads::kKey, "x " + std::to_string(settled) + " 0 0 42 0 0 0 " + localFile + "\n");
    RegisterMenuScene(game.engine());
    game.LoadScene(kMenuScene);
    game.RunFrames(1);
    Settle();
    game.Find(menu::kHistoryScreen)->GetComponent<CanvasGroup>()->Show();
    game.RunFrames(1);
  }
  std::vector<HistoryHelper*> Rows() { return game->FindObjectOfType<HistoryLoader>()->rows(); }
  static bool Shows(const HistoryHelper& row, const char* control) {
    const GameObject* o = control == std::string(menu::kHistoryWatch) ? row.watchButton.get() : row.revengeButton.get();
    return o && o->activeInHierarchy();
  }
  GameObject& Control(HistoryHelper& row, const char* control) {
    return control == std::string(menu::kHistoryWatch) ? *row.watchButton : *row.revengeButton;
  }
  std::optional<protocol::Replay>& Watched() { return game->Service<battle::ReplayWatchRequest>().replay; }
};

TEST(HistoryReplays, RowsOfferWatchWhereAReplayIsAndRevengeWhereThePlayerDefended) {
  HistoryMenu m;
  auto rows = m.Rows();
  ASSERT_EQ(rows.size(), 4u);
  struct Expect {
    bool watch, revenge;
    int replay;
    bool local;
    const char* note;  // beside "Success" / "Failed", only where the player defended
  } expect[] = {{true, false, 31, false, ""},
                {true, true, 30, false, "Defence lost"},
                {false, false, 0, false, ""},
                {true, false, 0, true, ""}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(HistoryMenu::Shows(*rows[i], menu::kHistoryWatch), expect[i].watch);
    EXPECT_EQ(HistoryMenu::Shows(*rows[i], menu::kHistoryRevenge), expect[i].revenge);
    EXPECT_EQ(rows[i]->replayId, expect[i].replay);
    EXPECT_EQ(rows[i]->localReplay == m.localFile, expect[i].local);
    EXPECT_EQ(rows[i]->defenceNote->text, expect[i].note);
  }
}

// The row's controls sit inside their row, side by side, at the smallest and the largest window (the layout test
// passes over what a scrolled list clips).
TEST(HistoryReplays, TheRowsControlsFitTheirRowAtEverySize) {
  HistoryMenu m;
  HistoryHelper& row = *m.Rows()[1];
  auto& events = m.game->Service<EventSystem>();
  for (glm::vec2 size : {glm::vec2{800, 600}, glm::vec2{3840, 2160}}) {
    SCOPED_TRACE(size.x);
    events.SetScreenSize(size);
    events.FitCanvases();
    const UIRect box = ScreenRect(*row.gameObject().GetComponent<RectTransform>());
    std::vector<UIRect> parts;
    for (const GameObject* o :
         {&row.title->gameObject(), row.watchButton.get(), row.revengeButton.get(), &row.result->gameObject()}) {
      const UIRect r = ScreenRect(*o->GetComponent<RectTransform>());
      EXPECT_TRUE(r.x >= box.x - 0.5f && r.y >= box.y - 0.5f && r.x + r.width <= box.x + box.width + 0.5f &&
                  r.y + r.height <= box.y + box.height + 0.5f)
          << o->name();
      parts.push_back(r);
    }
    for (std::size_t i = 1; i < parts.size(); ++i) EXPECT_LE(parts[i - 1].x + parts[i - 1].width, parts[i].x + 0.5f);
  }
}

TEST(HistoryReplays, WatchHandsTheFetchedReplayToTheWindow) {
  HistoryMenu m;
  auto rows = m.Rows();
  ASSERT_EQ(rows.size(), 4u);
  // The server's replay of the defended battle.
  m.Tap(m.Control(*rows[1], menu::kHistoryWatch));
  ASSERT_TRUE(m.Settle());
  ASSERT_TRUE(m.Watched().has_value());
  EXPECT_EQ(protocol::WriteReplay(*m.Watched()), protocol::WriteReplay(Served(55, kMe, 800)));
  EXPECT_EQ(m.stub.CountTo("/replays/30"), 1);
  // The device's own replay of a battle the server has none of: no request.
  m.Watched().reset();
  m.Tap(m.Control(*rows[3], menu::kHistoryWatch));
  ASSERT_TRUE(m.Settle());
  ASSERT_TRUE(m.Watched().has_value());
  EXPECT_EQ(m.Watched()->steps, 600);
  // A replay the server cannot give: the player is told, nothing is played.
  m.Watched().reset();
  m.stub.Reply("/replays/31", StubReply::Status(503));
  m.Tap(m.Control(*rows[0], menu::kHistoryWatch));
  ASSERT_TRUE(m.Settle());
  EXPECT_FALSE(m.Watched().has_value());
  EXPECT_EQ(m.Message(), kReplayUnavailableMessage);
}

TEST(HistoryReplays, RevengeAttacksTheAttackerAfterTheUsualChecks) {
  struct Case {
    const char* what;
    int coin;
    bool squad;
    std::string message;
    bool battle;
  } cases[] = {
      {"started", 50, true, "", true},
      {"too few coins", 49, true, "Not enough coin", false},
      {"nobody to send", 300, false, kEmptySquadMessage, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HistoryMenu m;  // with 50 coins or fewer at start the menu would open on the shop
    m.prefs->SetInt(keys::kPlayerCoin, c.coin);
    if (!c.squad) m.prefs->DeleteKey(keys::Card(0));
    m.prefs->SetString(keys::kGameMode, keys::kModeSchool);
    m.prefs->SetInt(keys::kLastSelectedSchoolPlayerId, 5);
    auto rows = m.Rows();
    ASSERT_EQ(rows.size(), 4u);
    m.Tap(m.Control(*rows[1], menu::kHistoryRevenge));
    m.game.RunFrames(2);
    EXPECT_EQ(m.Message(), c.message);
    EXPECT_EQ(m.game->activeSceneIndex() == 1, c.battle);
    // The attack goes through the opponent fetch of the random attack: the attacker is the opponent.
    EXPECT_EQ(m.prefs->GetString(keys::kGameMode), c.battle ? keys::kModeRandom : keys::kModeSchool);
    EXPECT_EQ(m.prefs->GetInt(keys::kLastSelectedSchoolPlayerId), c.battle ? 55 : 5);
    if (c.battle) {
      EXPECT_EQ(m.prefs->GetString(keys::kLastOpponentName), "Raja");
    }
  }
}

struct DefenceMenu : MapFixture {
  DefenceMenu() {
    SignedIn(kMe, 300);
    stub.Reply("/players/history",
               StubReply::Json(R"({"Items":[)" + HistoryRow(13, 55, "Raja", kMe, 1, "2026-12-25 10:00:00") + "]}"));
    stub.Reply("/players/getschools",
               StubReply::Json(R"({"Items":[{"id":3,"name":"Sekolah Tiga","player_id":55,"player_name":"Raja"}]})"));
    stub.Reply("/replays/30", StubReply::Json(protocol::WriteReplay(Served(55, kMe, 800))));
    RegisterMenuScene(game.engine());
  }
  DefenceNews& Start() {
    game.LoadScene(kMenuScene);
    game.RunFrames(1);
    Settle();
    auto* news = game->FindObjectOfType<DefenceNews>();
    RunUntil([&] { return news->decided(); });
    Settle();
    return *news;
  }
  bool PanelShown() { return game.Find(menu::kDefencePanel)->activeInHierarchy(); }
  std::string Text() { return game.Find(menu::kDefenceText)->GetComponent<brawl::Text>()->text; }
};

TEST(DefenceMessage, ALostDefenceIsToldOnceWithWatchAndRevenge) {
  DefenceMenu m;
  m.stub.Reply("/replays/mine", StubReply::Json(R"({"Items":[)" + Entry(30, 13, 55, kMe, 3, -50) + "]}"));
  DefenceNews& news = m.Start();
  ASSERT_TRUE(m.PanelShown());
  EXPECT_EQ(m.Text(), "Your school Sekolah Tiga was attacked by Raja, \u221250 coins");
  EXPECT_EQ(m.prefs->GetInt(keys::kDefenceTold), 13);
  // Watch plays the server's replay of that battle.
  m.Tap(*m.game.Find(menu::kDefenceWatch));
  ASSERT_TRUE(m.Settle());
  auto& watched = m.game->Service<battle::ReplayWatchRequest>().replay;
  ASSERT_TRUE(watched.has_value());
  EXPECT_EQ(protocol::WriteReplay(*watched), protocol::WriteReplay(Served(55, kMe, 800)));
  EXPECT_EQ(news.watchState(), WatchState::Watching);
  // Closed, and the next start says nothing of the same battle.
  m.Tap(*m.game.Find(menu::kDefenceClose));
  EXPECT_FALSE(m.PanelShown());
  m.Start();
  EXPECT_FALSE(m.PanelShown());
  // A newer lost defence is told at the start after it; Revenge attacks its attacker.
  m.stub.Reply("/replays/mine", StubReply::Json(R"({"Items":[)" + Entry(33, 15, 56, kMe, 0, -25) + "," +
                                                Entry(30, 13, 55, kMe, 3, -50) + "]}"));
  m.stub.Reply("/players/history", StubReply::Json(R"({"Items":[]})"));
  m.Start();
  ASSERT_TRUE(m.PanelShown());
  EXPECT_EQ(m.Text(), "Your squad was attacked by Raja, \u221225 coins");
  m.Tap(*m.game.Find(menu::kDefenceRevenge));
  m.game.RunFrames(2);
  EXPECT_EQ(m.game->activeSceneIndex(), 1);
  EXPECT_EQ(m.prefs->GetInt(keys::kLastSelectedSchoolPlayerId), 56);
  EXPECT_EQ(m.prefs->GetString(keys::kGameMode), keys::kModeRandom);
}

TEST(DefenceMessage, WithoutAReplayListTheHistoryTellsItWithoutWatch) {
  DefenceMenu m;  // "/replays/mine" answers 404, as a server without replays does
  m.Start();
  ASSERT_TRUE(m.PanelShown());
  EXPECT_EQ(m.Text(), "Your squad was attacked by Raja and lost");
  EXPECT_FALSE(m.game.Find(menu::kDefenceWatch)->activeSelf());
  EXPECT_EQ(m.prefs->GetInt(keys::kDefenceTold), 13);
  m.Start();
  EXPECT_FALSE(m.PanelShown());
}

}  // namespace
}  // namespace brawl
