// A new player on a real brawl-server uses only the menu's screens, through the pointer: fills the squad from
// the chooser, drags two formation markers and saves, buys an upgrade; the next battle's attackers stand
// where the markers were saved.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/program_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "account/pref_keys.h"
#include "protocol/records.h"
#include "gateway/server_api.h"
#include "app/autoplay_battle.h"
#include "app/tour.h"
#include "battle/spawner.h"
#include "content/battle/battle_scene.h"
#include "e2e/fetch.h"
#include "e2e/game_run.h"
#include "formation/formation_markers.h"
#include "formation/game_helper.h"
#include "platform/net/web_request.h"
#include "platform/store/player_prefs.h"
#include "platform/ui/widgets.h"

namespace brawl {
namespace {

using testing::Fetch;
using testing::GameRun;
using testing::ServerProcess;

// Where the battle puts an attacker whose marker stood at `marker` in the canvas.
glm::vec3 OnTheField(glm::vec2 marker) {
  // Both coordinates pass through the same percentage helper. The marker's height then maps
  // linearly onto field depth, 11 units long from -47: 0 gives -47, 50 gives -41.5 and 100 gives
  // -36. The 7 is a fixed height, which the battle check below doesn't compare.
  return {GameHelper::GetXInGamefromPercentage(GameHelper::GetPercentageFromX(marker.x)), 7.0f,
          static_cast<float>(GameHelper::GetPercentageFromX(marker.y)) * 11.0f / 100.0f - 47.0f};
}

TEST(MenuScreensEndToEnd, SquadFormationAndUpgradeMadeOnTheScreensReachTheServerAndTheBattle) {
  ServerProcess server;
  ASSERT_TRUE(server.ready());
  GameRun run(server.url(), 11);
  std::string why;
  ASSERT_TRUE(run.SignUp("Penata", why)) << why;
  Engine& e = run.engine();
  PlayerPrefs prefs(e);
  const int me = prefs.GetInt(keys::kPlayerId);
  const int coins = prefs.GetInt(keys::kPlayerCoin);
  // The upgrade further down costs 100, so a poorer player would fail there for an unrelated
  // reason.
  ASSERT_GE(coins, 100);

  std::FILE* out = std::tmpfile();
  // The tour prints into a scratch file that is never read back; the checks go by the prefs and
  // the server's answers. It has to stay open until the last Visit call has returned.
  app::tour::Tour tour{e, out, {}};

  // The squad, slot by slot through the chooser: six different characters, on the server as well.
  ASSERT_TRUE(app::tour::VisitSquad(tour)) << tour.why;
  // The set drops duplicates, so six entries mean six different values. An empty slot reads as 0
  // and could pass as one of them (five ids and a 0 also make six), hence the separate check for
  // 0.
  std::set<int> chosen;
  for (int slot = 0; slot < 6; ++slot) chosen.insert(prefs.GetInt(keys::Card(slot)));
  EXPECT_EQ(chosen.size(), 6u);
  EXPECT_EQ(chosen.count(0), 0u);
  const Cards onServer = FromJson<Cards>(Fetch(e, ServerApi::GetCards(e, me)));
  for (int slot = 0; slot < 6; ++slot) EXPECT_EQ(CardSlot(onServer, slot), prefs.GetInt(keys::Card(slot))) << slot;

  // Two markers dragged and the formation saved.
  ASSERT_TRUE(app::tour::VisitFormation(tour)) << tour.why;
  ASSERT_EQ(prefs.GetInt(keys::kCustomPos), 1);
  std::vector<glm::vec2> markers;
  for (int slot = 0; slot < 6; ++slot) {
    // The marker on screen is compared with its saved text without a tolerance, so the text form
    // must read back to exactly the same floats.
    markers.push_back(FormationPosition(*e.Find("Marker" + std::to_string(slot))->GetComponent<RectTransform>()));
    EXPECT_EQ(GameHelper::StringToVector2(prefs.GetString(keys::CharPosition(slot))), markers.back()) << slot;
  }
  // Compared on the field, not on the canvas: a drag that ended at the default's field position
  // would let the battle check below pass even if the saved formation were ignored.
  for (int slot : {0, 1})
    EXPECT_NE(OnTheField(markers[static_cast<std::size_t>(slot)]),
              OnTheField(GameHelper::StringToVector2(GameHelper::GetDefaultPos(slot))))
        << slot;

  // One upgrade bought: the server took the price, and the client's mirror agrees.
  ASSERT_TRUE(app::tour::VisitUpgrades(tour)) << tour.why;
  EXPECT_EQ(prefs.GetInt(keys::kPlayerCoin), coins - 100);
  EXPECT_EQ(FromJson<Player>(Fetch(e, ServerApi::GetPlayer(e, me))).coin, coins - 100);
  const auto stats = JsonHelper::FromJson<CharacterStatus>(Fetch(e, ServerApi::GetCharactersAdditional(e, me)));
  ASSERT_EQ(stats.size(), 6u) << "every character's stats";
  // The list has an entry for upgraded and untouched characters alike; a nonzero id marks the
  // upgraded one.
  EXPECT_EQ(std::count_if(stats.begin(), stats.end(), [](const CharacterStatus& s) { return s.id != 0; }), 1)
      << "one of them upgraded";
  std::fclose(out);

  // The next battle: every attacker stands where its marker was saved.
  int opponent = 0;
  ASSERT_TRUE(app::PickRandomOpponent(e, opponent, why)) << why;
  e.LoadScene(kBattleScene);
  Spawner* spawner = nullptr;
  // The instance can be null until the scene is up, so it is fetched again after each frame. The
  // loop ends on the first frame that reports the spawn, and no further frame runs before the
  // positions are read.
  for (int i = 0; i < 20000 && !(spawner && spawner->spawned()); ++i) {
    app::PumpFrame(e);
    spawner = Spawner::instance(e).get();
  }
  ASSERT_TRUE(spawner && spawner->spawned());
  ASSERT_EQ(spawner->listPenyerang->size(), 6u);
  for (std::size_t i = 0; i < spawner->listPenyerang->size(); ++i) {
    // The list's order need not be the slot order, so the marker is looked up through the slot
    // recorded for the same index.
    const int slot = spawner->attackerSlots()[i];
    const glm::vec3 at = (*spawner->listPenyerang)[i]->transform().position();
    const glm::vec3 expected = OnTheField(markers[static_cast<std::size_t>(slot)]);
    EXPECT_NEAR(at.x, expected.x, 0.05f) << "slot " << slot;
    EXPECT_NEAR(at.z, expected.z, 0.05f) << "slot " << slot;
  }
}

#ifdef BRAWL_PROGRAM
testing::ProgramRun Tour(const std::string& server, int coinPort, const std::filesystem::path& data) {
  return testing::RunBrawl("--server " + server + " --coin-port " + std::to_string(coinPort) + " --data-dir " +
                           data.string() + " --name Pelancong autoplay --tour");
}

TEST(MenuScreensEndToEnd, TourVisitsEveryScreenForANewAndThenAReturningPlayer) {
  ServerProcess server;
  ASSERT_TRUE(server.ready());
  // mkdtemp writes the final name over the X's, so this must be a writable array.
  char tmpl[] = "/tmp/brawl-e2e-tour-XXXXXX";
  const std::filesystem::path data = ::mkdtemp(tmpl);
  const auto first = Tour(server.url(), server.coinPort(), data);
  EXPECT_EQ(first.status, 0) << first.output;
  for (const char* shown :
       {"main menu (signed up): Pelancong, Coins: 300", "chooser for slot 1 lists:", "chooser for slot 6 lists:",
        "saved formation (custom_pos 1):", "upgrade done:", "coins 300 -> 200", "tour: 7 of 7 screens done"})
    EXPECT_NE(first.output.find(shown), std::string::npos) << shown << "\n" << first.output;
  // The same data directory carries the account over, which makes this a returning player. The
  // first run filled the six slots with the six characters, so the chooser has none left to list.
  const auto again = Tour(server.url(), server.coinPort(), data);
  EXPECT_EQ(again.status, 0) << again.output;
  EXPECT_NE(again.output.find("main menu (returning player): Pelancong"), std::string::npos) << again.output;
  EXPECT_NE(again.output.find("chooser for slot 1 lists: 0 characters"), std::string::npos) << again.output;
  std::filesystem::remove_all(data);
}
#endif

}  // namespace
}  // namespace brawl
