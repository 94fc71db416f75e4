// On a real brawl-server, through the screens' own controls: attack a school from the map, then a random
// opponent through the confirmation panel; the history screen then lists both battles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "account/pref_keys.h"
#include "protocol/records.h"
#include "gateway/server_api.h"
#include "app/autoplay_battle.h"
#include "app/tour.h"
#include "content/map/map_scene.h"
#include "content/menu/history_screen.h"
#include "e2e/game_run.h"
#include "map/history.h"
#include "platform/net/web_request.h"
#include "platform/store/player_prefs.h"

namespace brawl {
namespace {

using testing::GameRun;
using testing::ServerProcess;

template <class T>
std::vector<T> FetchList(Engine& e, std::unique_ptr<WebRequest> request) {
  (void)request->Send(e);
  for (int i = 0; i < 20000 && !request->isDone(); ++i) app::PumpFrame(e);
  EXPECT_FALSE(ServerApi::Failed(*request)) << request->url();
  return JsonHelper::FromJson<T>(request->text());
}

TEST(MapScreens, SchoolFromTheMapThenRandomOpponentAndTheHistoryListsBoth) {
  ServerProcess server;
  ASSERT_TRUE(server.ready());
  GameRun run(server.url(), 11);
  Engine& e = run.engine();
  std::string why;
  ASSERT_TRUE(run.SignUp("Pendekar", why)) << why;
  ASSERT_TRUE(app::FillSquadIfEmpty(e, why)) << why;
  RegisterMapScene(e);
  const int me = PlayerPrefs(e).GetInt(keys::kPlayerId);
  const auto before = FetchList<School>(e, ServerApi::GetSchools(e));
  ASSERT_GE(before.size(), 10u);
  // The tour attacks the other player's school with the lowest id.
  const School target = *std::min_element(before.begin(), before.end(), [](auto& a, auto& b) { return a.id < b.id; });
  auto ownerAfter = [&] {
    for (const School& s : FetchList<School>(e, ServerApi::GetSchools(e)))
      if (s.id == target.id) return s.player_id;
    return 0;
  };

  char* printed = nullptr;
  std::size_t printedSize = 0;
  std::FILE* out = open_memstream(&printed, &printedSize);
  app::tour::Tour tour{e, out, {}};
  const bool mapOk = app::tour::VisitMap(tour);
  const std::string mapWhy = tour.why;
  const bool randomOk = mapOk && app::tour::VisitRandomAttack(tour);
  const bool historyOk = randomOk && app::tour::VisitHistory(tour);
  std::fclose(out);
  const std::string text(printed, printedSize);
  std::free(printed);
  ASSERT_TRUE(mapOk) << mapWhy << "\n" << text;
  ASSERT_TRUE(randomOk) << tour.why << "\n" << text;
  ASSERT_TRUE(historyOk) << tour.why << "\n" << text;
  // The map listed every school with its owner.
  for (const School& s : before)
    EXPECT_NE(text.find(std::to_string(s.id) + " " + s.name + " (owner " + s.player_name + ")"), std::string::npos)
        << s.name;

  // The server's history, newest first: the random battle, then the school battle against its owner.
  const auto history = FetchList<History>(e, ServerApi::History(e));
  ASSERT_GE(history.size(), 2u);
  const History& random = history[0];
  const History& school = history[1];
  EXPECT_EQ(school.penyerang_id, me);
  EXPECT_EQ(school.bertahan_id, target.player_id);
  EXPECT_EQ(random.penyerang_id, me);
  // The school changes hands on a win only.
  EXPECT_EQ(ownerAfter(), school.result == 1 ? me : target.player_id);

  // The history screen of the menu shows both battles, as the server keeps them.
  std::vector<std::pair<std::string, std::string>> rows;
  for (Transform* row : e.Find("HistoryListContent")->transform().children())
    if (auto* h = row->gameObject().GetComponent<HistoryHelper>()) rows.emplace_back(h->title->text, h->result->text);
  ASSERT_GE(rows.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(rows[i].first, HistoryTitle(history[i])) << i;
    EXPECT_EQ(rows[i].second, history[i].result == 1 ? "Success" : "Failed") << i;
  }
  EXPECT_EQ(rows[1].first, "Pendekar Attack " + target.player_name);
}

}  // namespace
}  // namespace brawl
